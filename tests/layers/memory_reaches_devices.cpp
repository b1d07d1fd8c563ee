// Must not compile: memory reaching a device.
#include "vpc/devices/system_control.h"
