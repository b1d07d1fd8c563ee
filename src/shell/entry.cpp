#include "shell/entry.h"

#include "machine/machine.h"
#include "machine/system_ports.h"
#include "screen/console.h"
#include "shell/command_line.h"
#include "shell/own_image.h"
#include "shell/startup_survey.h"
#include "shell/test_cycle.h"
#include "shell/test_menu.h"

ProgramState* programState(void) {
    static ProgramState state;
    return &state;
}

int memsiftMain(int16_t count, const char* const* entries) {
    const uint8_t latches = maskNmiAtEntry();
    ProgramState* state = programState();
    const int16_t refused = parseCommandLine(state, count, entries);
    if (refused != 0) {
        noteUsageShown((uint16_t)refused);
        dosExit(0);
    }
    checkOwnImage(state);
    if (state->settings.parityChecking != 0)
        checkOwnImageParity(state, latches);
    /* Without parity checking (P) the NMI is the firmware's again, as the
     * program found it, with what the image check latched reset. */
    clearLatchesSetSince(latches);
    if (state->settings.parityChecking == 0)
        unmaskNmi(atClassByModelByte());
    runStartupSurvey(state);
    runTestMenu(state);
    finishProgram(state);
    return 0; /* not reached: the program ends in finishProgram */
}

void resetProgram(void) {
    resetProgramState(programState());
    resetConsole();
}
