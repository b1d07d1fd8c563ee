/* The program's state as it loads. */

#include "state/program_state.h"

Settings defaultSettings(void) {
    Settings settings;
    settings.repeatCount = 1;
    settings.chipSizeK = 0;
    settings.parityChecking = 0xFFFF;
    settings.quitOnError = 0xFFFF;
    settings.soundOnError = 0xFFFF;
    settings.echoPort = 0;
    settings.echoUnit = 0;
    settings.boardChoice = 0;
    settings.marchTest = 0;
    return settings;
}

void resetProgramState(ProgramState* state) {
    // Clearing byte by byte also zeroes padding and any field added later.
    uint8_t* byte = (uint8_t*)state;
    // The 16-bit index ends the loop only while the record is at most 65535 bytes.
    uint16_t i;
    for (i = 0; i < sizeof *state; ++i)
        byte[i] = 0;
    // Must come after the clearing, which would wipe the nonzero defaults.
    state->settings = defaultSettings();
    state->run.menuNeedsRedraw = 0xFFFF;
}
