// Must not compile: the engines take their state as parameters and never
// reach up into the shell that owns it.
#include "shell/entry.h"
