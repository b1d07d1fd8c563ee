// Must not compile: a device of the board reaching the processor.
#include "vpc/processor/cpu_timing.h"
