// A fresh virtual PC running one piece of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vpc/machine_config.h"
#include "vpc/virtual_pc.h"

namespace programtest {

// The named preset, for tests to adjust.
vpc::MachineConfig preset(const char* name);

vpc::ScriptKey key(uint8_t scanCode, uint8_t character, bool typedAhead = false);
inline const vpc::Key escKey{0x01, 0x1B};
inline const vpc::Key enterKey{0x1C, 0x0D};

struct Outcome {
    vpc::RunResult result;
    vpc::Screen screen;
    std::vector<vpc::TraceEvent> events;
    uint64_t ticks = 0;  // BIOS ticks of virtual time at the end

    std::string row(int row) const;  // the 80 characters of a row
    uint8_t attributeAt(int row, int column) const;
    std::vector<int> videoModesSet() const;
    // Whether the final screen shows text anywhere in rows first..last.
    bool shows(const std::string& text, int first = 0, int last = 24) const;
};

// Runs body on a machine whose program records were just reset. Faults
// and keys as given.
Outcome run(const vpc::MachineConfig& config, const std::function<void()>& body,
            const std::vector<vpc::ScriptKey>& keys = {}, const std::vector<vpc::Fault>& faults = {});

// Runs the program's own entry with the words (entry 0 is added).
Outcome runEntry(const vpc::MachineConfig& config, const std::vector<std::string>& words,
                 const std::vector<vpc::ScriptKey>& keys = {});

// An 80-column row with text placed at column.
std::string rowWith(int column, const std::string& text, std::string base = std::string(80, ' '));

// The banner as the console draws it: the box rule and the texts.
std::vector<std::string> bannerRows();

}  // namespace programtest
