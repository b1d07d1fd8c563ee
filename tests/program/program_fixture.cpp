#include "program_fixture.h"

#include "shell/entry.h"

namespace programtest {

vpc::ScriptKey key(uint8_t scanCode, uint8_t character, bool typedAhead) {
    vpc::ScriptKey k;
    k.key = {scanCode, character};
    k.typedAhead = typedAhead;
    return k;
}

Outcome run(const vpc::MachineConfig& config, const std::function<void()>& body,
            const std::vector<vpc::ScriptKey>& keys, const std::vector<vpc::Fault>& faults) {
    resetProgram();
    testsupport::RunSetup setup;
    setup.config = config;
    setup.faults = faults;
    setup.keys = keys;
    return testsupport::runInMachine(setup, body);
}

Outcome runEntry(const vpc::MachineConfig& config, const std::vector<std::string>& words,
                 const std::vector<vpc::ScriptKey>& keys) {
    resetProgram();
    testsupport::RunSetup setup;
    setup.config = config;
    setup.keys = keys;
    setup.entry = memsiftMain;
    setup.words.insert(setup.words.end(), words.begin(), words.end());
    return testsupport::runInMachine(setup);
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
