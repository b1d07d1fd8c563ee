// Must not compile: the firmware's data reaching the board's implementation.
#include "vpc/board/virtual_pc_impl.h"
