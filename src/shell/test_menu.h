// The test menu loop and the program's end.
#pragma once

#include <stdint.h>

#include "shell/entry.h"

#include "screen/menu_screen.h"
#include "shell/test_cycle.h"

void runTestMenu(ProgramState& state);
void editRepeatCount(ProgramState& state);
[[noreturn]] void finishProgram(ProgramState& state);
[[noreturn]] void rebootMachine();
void enableNmi(ProgramState& state);

// ---------------------------------------------------------------- menu choices

enum class MenuAction : uint8_t {
    refuse,  // no entry on the screen for the key: bell, read the next key
    help,
    editRepeatCount,
    runTest,  // with MenuChoice::mask
    leave,    // back to the program's normal end
    reboot,
    nextChipSize,
    nextBoard,
    nextEchoPort,
    toggleParity,
    toggleQuit,
    toggleSound,
};

struct MenuChoice {
    MenuAction action;
    TestMask mask;  // runTest only, else 0
};

// What a menu key does, given the memory found and whether base memory
// has been tested (flags: 0 off).
MenuChoice menuChoiceFor(MenuKey key, uint16_t expandedMemoryK, uint16_t extendedMemoryK,
                         uint16_t baseTested);

// Key C and key E.
uint16_t nextChipSize(uint16_t chipSizeK);
// Key B: no board, then each known board and SIMM size in turn.
uint16_t nextBoardChoice(uint16_t boardChoice);
uint16_t nextEchoPort(uint16_t echoPort);
// Keys P, Q, S: 0 when the flag was on, 1 when it was off.
uint16_t toggledFlag(uint16_t flag);

// ---------------------------------------------------------------- repeat-count dialog

// The digits held so far; value is them read as a decimal number.
struct RepeatEntry {
    uint16_t digitCount;
    uint16_t value;
};

enum class EntryAction : uint8_t {
    none,       // nothing to show
    showDigit,  // putChar the key's character
    erase,      // BS, blank, BS over the last digit
    bell,
    commit,  // set repeatCount to value, leave the dialog
    keep,    // leave the dialog, repeatCount unchanged
};

struct EntryStep {
    RepeatEntry entry;
    EntryAction action;
};

// One key (its character code) of the dialog. A digit that would take the
// entry above 65535 is refused with the bell like a sixth digit, so the
// held entry always fits the 16-bit count and Enter takes what is shown.
EntryStep repeatEntryStep(RepeatEntry entry, uint8_t character);
