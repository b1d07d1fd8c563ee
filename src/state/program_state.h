/* Everything the program keeps: one record of records, reset as a whole. */
#ifndef MEMSIFT_STATE_PROGRAM_STATE_H
#define MEMSIFT_STATE_PROGRAM_STATE_H

#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/run_state.h"
#include "state/settings.h"

typedef struct ProgramState {
    Settings settings;
    MachineProfile machine; /* the survey's findings */
    RunState run;
    FailureRecord failure;
} ProgramState;

/* The settings as the program loads: one cycle, the flags on. */
Settings defaultSettings(void);

/* Everything as at load: the default settings, the rest zero but the menu,
 * which is to be drawn. */
void resetProgramState(ProgramState* state);

#endif
