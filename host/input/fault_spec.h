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
bool parseFaultSpec(std::string_view spec, const vpc::MachineConfig& machine, vpc::Fault& fault,
                    std::string& error);

}  // namespace host
