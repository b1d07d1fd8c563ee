// Must not compile: the board reaching into the emulated processor.
#include "vpc/cpu/processor_engine.h"
