// The machine presets: one table of data rows.
#pragma once

#include <string_view>
#include <vector>

#include "vpc/machine_config.h"

namespace vpc {

const std::vector<MachineConfig>& machinePresets();
// nullptr when there is no preset of that name.
const MachineConfig* findPreset(std::string_view name);

}  // namespace vpc
