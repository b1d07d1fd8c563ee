// The program's one state object, with the lifetime of the run. The shell
// hands the parts of it down to the layers that need them.
#pragma once

#include "state/program_state.h"

ProgramState& programState();
