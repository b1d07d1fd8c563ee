// Must not compile: the program's layers never see the virtual PC.
#include "vpc/virtual_pc.h"
