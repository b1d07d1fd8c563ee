// Must not compile: the emulated processor reaching the board past the
// interface the board implements for it.
#include "vpc/board/virtual_pc_impl.h"
