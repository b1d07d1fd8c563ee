// Must not compile: the host sees the virtual PC's public headers only.
#include "vpc/board/virtual_pc_impl.h"
