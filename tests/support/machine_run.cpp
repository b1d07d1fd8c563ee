#include "machine_run.h"

#include <algorithm>
#include <stdexcept>

#include "vpc/presets.h"

namespace testsupport {

namespace {

const std::function<void()>* currentBody = nullptr;

int bodyEntry(int16_t, const char* const*) {
    (*currentBody)();
    return 0;
}

}  // namespace

vpc::MachineConfig preset(const char* name) {
    const vpc::MachineConfig* config = vpc::findPreset(name);
    if (!config)
        throw std::invalid_argument(std::string("unknown preset in test: ") + name);
    return *config;
}

RunOutcome runInMachine(const RunSetup& setup, const std::function<void()>& body) {
    RunOutcome outcome;
    vpc::VirtualPc pc(setup.config);
    for (const vpc::Fault& f : setup.faults)
        pc.addFault(f);
    pc.setKeyScript(setup.keys);
    for (const vpc::Key& k : setup.pressedBefore)
        pc.pressKey(k);
    pc.setTraceSink([&](const vpc::TraceEvent& e) { outcome.events.push_back(e); });
    if (setup.prepare)
        setup.prepare(pc);
    const std::function<void()>* previous = currentBody;
    currentBody = &body;
    outcome.result = setup.entry ? pc.run(setup.entry, setup.words) : pc.run(bodyEntry, setup.words);
    currentBody = previous;
    outcome.screen = pc.screen();
    outcome.ticks = pc.ticks();
    return outcome;
}

std::string RunOutcome::row(int r) const {
    std::string text(80, ' ');
    for (int c = 0; c < 80; ++c)
        text[static_cast<size_t>(c)] =
            static_cast<char>(screen.cells[static_cast<size_t>(r * 80 + c)].character);
    return text;
}

uint8_t RunOutcome::attributeAt(int r, int c) const {
    return screen.cells[static_cast<size_t>(r * 80 + c)].attribute;
}

bool RunOutcome::shows(const std::string& text, int first, int last) const {
    for (int r = first; r <= last; ++r) {
        if (row(r).find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::vector<const vpc::TraceEvent*> RunOutcome::named(const std::string& event) const {
    std::vector<const vpc::TraceEvent*> out;
    for (const vpc::TraceEvent& e : events) {
        if (e.event == event)
            out.push_back(&e);
    }
    return out;
}

bool RunOutcome::crashedWith(const std::string& reasonPart) const {
    return crashed() && result.reason.find(reasonPart) != std::string::npos;
}

int RunOutcome::bells() const {
    return static_cast<int>(named("bell").size());
}

std::vector<int> RunOutcome::videoModesSet() const {
    std::vector<int> modes;
    for (const vpc::TraceEvent* e : named("video-mode"))
        modes.push_back(static_cast<int>(intField(*e, "mode")));
    return modes;
}

std::vector<std::pair<int, int>> RunOutcome::portWrites(const std::vector<int>& ports) const {
    std::vector<std::pair<int, int>> out;
    for (const vpc::TraceEvent* e : named("port")) {
        const int port = static_cast<int>(intField(*e, "port"));
        if (std::find(ports.begin(), ports.end(), port) != ports.end())
            out.emplace_back(port, static_cast<int>(intField(*e, "value")));
    }
    return out;
}

int64_t intField(const vpc::TraceEvent& e, const std::string& name) {
    for (const auto& [key, value] : e.fields) {
        if (key != name)
            continue;
        if (const auto* i = std::get_if<int64_t>(&value))
            return *i;
        if (const auto* b = std::get_if<bool>(&value))
            return *b ? 1 : 0;
    }
    return -1;
}

std::string textField(const vpc::TraceEvent& e, const std::string& name) {
    for (const auto& [key, value] : e.fields) {
        if (key != name)
            continue;
        if (const auto* text = std::get_if<std::string>(&value))
            return *text;
    }
    return "";
}

}  // namespace testsupport
