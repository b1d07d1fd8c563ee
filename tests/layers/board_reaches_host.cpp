// Must not compile: the board reaching the host front end.
#include "host/memsift_host.h"
