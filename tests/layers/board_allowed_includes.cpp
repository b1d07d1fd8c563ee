// Must compile: what the board may include of the emulated processor.
#include "vpc/board/virtual_pc_impl.h"
#include "vpc/cpu/emulated_processor.h"
#include "vpc/cpu/processor_board.h"
