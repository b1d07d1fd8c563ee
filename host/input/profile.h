// Machines from presets, TOML profile files and --set overrides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vpc/machine_config.h"

namespace host {

// --machine NAME|FILE then every --set FIELD=VALUE in order, checked as a
// whole at the end. On a bad machine returns false with one line in error
// naming the field (or the file) and why.
bool buildMachine(std::string_view machine, const std::vector<std::string>& sets, vpc::MachineConfig& config,
                  std::string& error);

// The same with the profile's text given directly; sourceName names it in
// messages and becomes the machine's name.
bool buildMachineFromProfile(std::string_view profileText, std::string_view sourceName,
                             const std::vector<std::string>& sets, vpc::MachineConfig& config,
                             std::string& error);

// The profile fields with their ranges, one line each, for --help and the README.
const std::vector<std::string>& profileFieldSummary();

}  // namespace host
