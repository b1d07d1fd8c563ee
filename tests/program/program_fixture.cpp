#include "program_fixture.h"

#include <stdexcept>

#include "shell/entry.h"
#include "vpc/presets.h"

namespace programtest {

namespace {

const std::function<void()>* currentBody = nullptr;

int bodyEntry(int16_t, const char* const*) {
    (*currentBody)();
    return 0;
}

Outcome runWith(const vpc::MachineConfig& config, int (*entry)(int16_t, const char* const*),
                const std::vector<std::string>& words, const std::vector<vpc::ScriptKey>& keys,
                const std::vector<vpc::Fault>& faults) {
    resetProgram();
    Outcome outcome;
    vpc::VirtualPc pc(config);
    for (const vpc::Fault& f : faults)
        pc.addFault(f);
    pc.setKeyScript(keys);
    pc.setTraceSink([&](const vpc::TraceEvent& e) { outcome.events.push_back(e); });
    outcome.result = pc.run(entry, words);
    outcome.screen = pc.screen();
    outcome.ticks = pc.ticks();
    return outcome;
}

}  // namespace

vpc::MachineConfig preset(const char* name) {
    const vpc::MachineConfig* config = vpc::findPreset(name);
    if (!config)
        throw std::invalid_argument("unknown preset in test");
    return *config;
}

vpc::ScriptKey key(uint8_t scanCode, uint8_t character, bool typedAhead) {
    vpc::ScriptKey k;
    k.key = {scanCode, character};
    k.typedAhead = typedAhead;
    return k;
}

std::string Outcome::row(int r) const {
    std::string text(80, ' ');
    for (int c = 0; c < 80; ++c)
        text[c] = static_cast<char>(screen.cells[r * 80 + c].character);
    return text;
}

uint8_t Outcome::attributeAt(int r, int c) const {
    return screen.cells[r * 80 + c].attribute;
}

std::vector<int> Outcome::videoModesSet() const {
    std::vector<int> modes;
    for (const vpc::TraceEvent& e : events) {
        if (e.event != "video-mode")
            continue;
        for (const auto& [name, value] : e.fields) {
            if (name == "mode")
                modes.push_back(static_cast<int>(std::get<int64_t>(value)));
        }
    }
    return modes;
}

bool Outcome::shows(const std::string& text, int first, int last) const {
    for (int r = first; r <= last; ++r) {
        if (row(r).find(text) != std::string::npos)
            return true;
    }
    return false;
}

Outcome run(const vpc::MachineConfig& config, const std::function<void()>& body,
            const std::vector<vpc::ScriptKey>& keys, const std::vector<vpc::Fault>& faults) {
    currentBody = &body;
    Outcome outcome = runWith(config, bodyEntry, {"MEMSIFT"}, keys, faults);
    currentBody = nullptr;
    return outcome;
}

Outcome runEntry(const vpc::MachineConfig& config, const std::vector<std::string>& words,
                 const std::vector<vpc::ScriptKey>& keys) {
    std::vector<std::string> all = {"MEMSIFT"};
    all.insert(all.end(), words.begin(), words.end());
    return runWith(config, memsiftMain, all, keys, {});
}

std::string rowWith(int column, const std::string& text, std::string base) {
    base.replace(static_cast<size_t>(column), text.size(), text);
    return base;
}

std::vector<std::string> bannerRows() {
    const auto framed = [](char left, char fill, char right, const std::string& inner = "", int indent = -1) {
        std::string line(43, fill);
        const size_t at = indent < 0 ? (43 - inner.size()) / 2 : static_cast<size_t>(indent);
        line.replace(at, inner.size(), inner);
        return rowWith(17, std::string(1, left) + line + std::string(1, right));
    };
    const char side = '\xBA';
    return {
        framed('\xC9', '\xCD', '\xBB'),
        framed(side, ' ', side, "MemSift Version 2.03", 1),
        framed('\xC7', '\xC4', '\xB6'),
        framed(side, ' ', side, "Memory diagnostic for PC, XT and AT"),
        framed(side, ' ', side, "base, expanded and extended memory."),
        framed(side, ' ', side, "MemSift project"),
        framed('\xC8', '\xCD', '\xBC'),
    };
}

}  // namespace programtest
