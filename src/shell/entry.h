/* The program's entry and its reset for a fresh run. */
#ifndef MEMSIFT_SHELL_ENTRY_H
#define MEMSIFT_SHELL_ENTRY_H

#include "machine/portable.h"

#include "state/program_state.h"

/* The program's one state object, with the lifetime of the run. The shell
 * hands the parts of it down to the layers that need them. */
ProgramState* programState(void);

/* count entries, entry 0 the program's name, entries 1..count-1 the words
 * of the command line. Returns only where the start-up code ends the
 * program itself; the normal ends leave through the platform. */
int memsiftMain(int16_t count, const char* const* entries);

/* Puts every program-wide record back to its load-time value. */
void resetProgram(void);

#endif
