// How long one test section takes on a machine, in virtual seconds, from the
// same timing model the machine charges: for a host's estimate of the time
// left, not for the run itself.
#pragma once

#include "vpc/machine_config.h"

namespace vpc {

enum class SectionKind { base, expanded, extended };

double sectionSeconds(const MachineConfig& config, SectionKind kind);

}  // namespace vpc
