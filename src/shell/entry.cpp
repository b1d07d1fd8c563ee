#include "shell/entry.h"

#include "engines/failure_record.h"
#include "engines/test_pattern.h"
#include "machine/machine.h"
#include "screen/console.h"
#include "shell/command_line.h"
#include "shell/machine_profile.h"
#include "shell/settings.h"
#include "shell/startup_survey.h"
#include "shell/test_cycle.h"
#include "shell/test_menu.h"

int memsiftMain(int16_t count, const char* const* entries) {
    if (parseCommandLine(count, entries) != 0) {
        machine::noteUsageShown();
        machine::dosExit(0);
    }
    runStartupSurvey();
    runTestMenu();
    finishProgram();
}

void resetProgram() {
    resetSettings();
    resetMachineProfile();
    resetFailureRecord();
    resetConsole();
    cycleNumber = 0;
    setPatternCycle(1);
}
