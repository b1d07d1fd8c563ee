#include "fake_bus.h"

namespace vpc_ports {

std::vector<vpc::TraceEvent> FakeBus::eventsNamed(const std::string& name) const {
    std::vector<vpc::TraceEvent> out;
    for (const auto& e : events)
        if (e.event == name)
            out.push_back(e);
    return out;
}

static const vpc::TraceValue* findField(const vpc::TraceEvent& e, const std::string& name) {
    for (const auto& [key, value] : e.fields)
        if (key == name)
            return &value;
    return nullptr;
}

int64_t intField(const vpc::TraceEvent& e, const std::string& name) {
    const vpc::TraceValue* v = findField(e, name);
    if (!v || !std::holds_alternative<int64_t>(*v))
        throw std::runtime_error("no integer field " + name);
    return std::get<int64_t>(*v);
}

std::string textField(const vpc::TraceEvent& e, const std::string& name) {
    const vpc::TraceValue* v = findField(e, name);
    if (!v || !std::holds_alternative<std::string>(*v))
        throw std::runtime_error("no text field " + name);
    return std::get<std::string>(*v);
}

}  // namespace vpc_ports
