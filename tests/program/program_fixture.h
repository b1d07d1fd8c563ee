// A fresh virtual PC running one piece of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine_run.h"
#include "vpc/machine_config.h"
#include "vpc/virtual_pc.h"

namespace programtest {

using testsupport::preset;

vpc::ScriptKey key(uint8_t scanCode, uint8_t character, bool typedAhead = false);
inline const vpc::Key escKey{0x01, 0x1B};
inline const vpc::Key enterKey{0x1C, 0x0D};

using Outcome = testsupport::RunOutcome;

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
