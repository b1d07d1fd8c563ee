#include "shell/entry.h"

#include "machine/machine.h"
#include "screen/console.h"
#include "shell/command_line.h"
#include "shell/own_image.h"
#include "shell/program_state.h"
#include "shell/startup_survey.h"
#include "shell/test_cycle.h"
#include "shell/test_menu.h"

int memsiftMain(int16_t count, const char* const* entries) {
    ProgramState& state = programState();
    if (parseCommandLine(state, count, entries) != 0) {
        machine::noteUsageShown();
        machine::dosExit(0);
    }
    checkOwnImage(state);
    runStartupSurvey(state);
    runTestMenu(state);
    finishProgram(state);
}

void resetProgram() {
    programState() = ProgramState{};
    resetConsole();
}
