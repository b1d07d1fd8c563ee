/* Reading the command line into Settings. */
#ifndef MEMSIFT_SHELL_COMMAND_LINE_H
#define MEMSIFT_SHELL_COMMAND_LINE_H

#include "machine/portable.h"

#include "shell/entry.h"

/* 0: accepted; -1: the usage text has been printed and the program must end. */
int16_t parseCommandLine(ProgramState* state, int16_t count, const char* const* entries);
void printUsage(void);

#endif
