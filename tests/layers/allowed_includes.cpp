// Compiles: what each of these layers may include (the probes above fail
// for their include alone, not for a broken include path).
#include "host/input/host_options.h"
#include "machine/machine.h"
#include "shell/entry.h"
#include "vpc/virtual_pc.h"
