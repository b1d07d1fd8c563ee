/* Reading the command line into Settings. */
#ifndef MEMSIFT_SHELL_COMMAND_LINE_H
#define MEMSIFT_SHELL_COMMAND_LINE_H

#include "machine/portable.h"

#include "shell/entry.h"

/* 0: accepted; else the usage text has been printed, the program must end,
 * and the result is the entry refused (maxEntries: the first beyond those taken). */
int16_t parseCommandLine(ProgramState* state, int16_t count, const char* const* entries);
void printUsage(void);

#endif
