// How the run ends from deep inside a platform operation: the operation
// throws RunStop, VirtualPc::run catches it. The program's own frames hold
// nothing to unwind.
#pragma once

#include "vpc/virtual_pc.h"

namespace vpc {

struct RunStop {
    RunResult result;
};

}  // namespace vpc
