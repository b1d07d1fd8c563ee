// Must compile: a device sees the Bus, the public headers and its own folder.
#include "vpc/common/bus.h"
#include "vpc/devices/speaker.h"
#include "vpc/fault.h"
#include "vpc/trace.h"
