#include "vpc_fixture.h"

#include <stdexcept>

namespace vpctest {

namespace {

const std::function<void(vpc::VirtualPcImpl&)>* currentBody = nullptr;

int bodyEntry(int16_t, const char* const*) {
    (*currentBody)(*vpc::VirtualPcImpl::current());
    return 0;
}

}  // namespace

std::string Outcome::row(int r) const {
    std::string out;
    for (int c = 0; c < 80; ++c)
        out += char(screen.cells[size_t(r * 80 + c)].character);
    return out;
}

std::vector<const vpc::TraceEvent*> Outcome::named(const std::string& event) const {
    std::vector<const vpc::TraceEvent*> out;
    for (const auto& e : events) {
        if (e.event == event)
            out.push_back(&e);
    }
    return out;
}

bool Outcome::crashedWith(const std::string& reasonPart) const {
    return result.how == vpc::RunEnd::crash && result.reason.find(reasonPart) != std::string::npos;
}

vpc::MachineConfig preset(const char* name) {
    const vpc::MachineConfig* c = vpc::findPreset(name);
    if (!c)
        throw std::invalid_argument(name);
    return *c;
}

Outcome runOn(const Rig& run, const std::function<void(vpc::VirtualPcImpl&)>& body) {
    Outcome o;
    vpc::VirtualPc pc(run.config);
    for (const auto& f : run.faults)
        pc.addFault(f);
    pc.setKeyScript(run.keys);
    for (const auto& k : run.pressedBefore)
        pc.pressKey(k);
    pc.setTraceSink([&](const vpc::TraceEvent& e) { o.events.push_back(e); });
    currentBody = &body;
    o.result = pc.run(bodyEntry, {"MEMSIFT"});
    currentBody = nullptr;
    o.screen = pc.screen();
    return o;
}

vpc::ScriptKey key(char c, bool typedAhead, uint32_t delayTicks) {
    return vpc::ScriptKey{vpc::Key{uint8_t(c == '\x1b' ? 0x01 : 0x10), uint8_t(c)}, typedAhead, delayTicks};
}

int64_t intField(const vpc::TraceEvent& e, const std::string& name) {
    for (const auto& [k, v] : e.fields) {
        if (k == name) {
            if (auto* i = std::get_if<int64_t>(&v))
                return *i;
            if (auto* b = std::get_if<bool>(&v))
                return *b ? 1 : 0;
        }
    }
    return -1;
}

}  // namespace vpctest
