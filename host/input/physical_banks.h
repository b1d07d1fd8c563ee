// The machine's physical memory layout: its banks of chips or SIMMs as a
// board code (--list-boards) names them, with the bank size and chips
// repeated above the layout's last bank for memory on cards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vpc/machine_config.h"

namespace host {

// The board code a machine without one takes, by its processor and memory.
std::string defaultBoard(const vpc::MachineConfig& config);
// The banks of board (any case) for the machine's memory; false with the
// reason when no layout has that code.
bool physicalBanks(std::string_view board, const vpc::MachineConfig& config,
                   std::vector<vpc::MemoryBank>& banks, std::string& why);

}  // namespace host
