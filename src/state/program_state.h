// Everything the program keeps: one record of records, reset as a whole.
#pragma once

#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/run_state.h"
#include "state/settings.h"

struct ProgramState {
    Settings settings;
    MachineProfile machine;  // the survey's findings
    RunState run;
    FailureRecord failure;
};
