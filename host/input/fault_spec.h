// Fault specifications (--fault) to the faults the virtual PC injects.
#pragma once

#include <string>
#include <string_view>

#include "vpc/fault.h"
#include "vpc/machine_config.h"

namespace host {

// Parses one specification and checks it against the machine it is for
// (an address must lie in memory that machine has). On a bad specification
// returns false with a one-line reason in error.
// SPEC@TIME: the fault appears after TIME of machine time (90s, 30m, 2h
// or HH:MM:SS); with a COUNT it then heals after COUNT occurrences.
bool parseFaultSpec(std::string_view spec, const vpc::MachineConfig& machine, vpc::Fault& fault,
                    std::string& error);
// TIME of SPEC@TIME, in whole seconds from 1 to 10000 hours.
bool parseAppearTime(std::string_view text, uint32_t& seconds);

}  // namespace host
