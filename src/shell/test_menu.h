/* The test menu loop and the program's end. */
#ifndef MEMSIFT_SHELL_TEST_MENU_H
#define MEMSIFT_SHELL_TEST_MENU_H

#include "machine/portable.h"

#include "shell/entry.h"

#include "screen/menu_screen.h"
#include "shell/test_cycle.h"

void runTestMenu(ProgramState* state);
void editRepeatCount(ProgramState* state);
MEMSIFT_NORETURN void finishProgram(ProgramState* state);
MEMSIFT_NORETURN void rebootMachine(void);
void enableNmi(ProgramState* state);

/* ---------------------------------------------------------------- menu choices */

typedef enum MenuAction {
    menuRefuse, /* no entry on the screen for the key: bell, read the next key */
    menuHelp,
    menuEditRepeatCount,
    menuRunTest, /* with MenuChoice::mask */
    menuLeave,   /* back to the program's normal end */
    menuReboot,
    menuNextChipSize,
    menuNextBoard,
    menuNextEchoPort,
    menuToggleParity,
    menuToggleQuit,
    menuToggleSound,
    menuToggleMarch
} MenuAction;

typedef struct MenuChoice {
    MenuAction action;
    TestMask mask; /* runTest only, else 0 */
} MenuChoice;

/* What a menu key does, given the memory found and whether base memory
 * has been tested (flags: 0 off). */
MenuChoice menuChoiceFor(MenuKey key, uint16_t expandedMemoryK, uint16_t extendedMemoryK,
                         uint16_t baseTested);

/* Key C and key E. */
uint16_t nextChipSize(uint16_t chipSizeK);
/* Key B: no board, then each known board and SIMM size in turn, starting
 * from the first the machine can have (its bus width, its memory). */
uint16_t nextBoardChoice(const MachineProfile* machine, uint16_t boardChoice);
uint16_t nextEchoPort(uint16_t echoPort);
/* Keys P, Q, S and M: 0 when the flag was on, 1 when it was off. */
uint16_t toggledFlag(uint16_t flag);

/* ---------------------------------------------------------------- repeat-count dialog */

/* The digits held so far; value is them read as a decimal number. */
typedef struct RepeatEntry {
    uint16_t digitCount;
    uint16_t value;
} RepeatEntry;

typedef enum EntryAction {
    entryNone,      /* nothing to show */
    entryShowDigit, /* putChar the key's character */
    entryErase,     /* BS, blank, BS over the last digit */
    entryBell,
    entryCommit, /* set repeatCount to value, leave the dialog */
    entryKeep    /* leave the dialog, repeatCount unchanged */
} EntryAction;

typedef struct EntryStep {
    RepeatEntry entry;
    EntryAction action;
} EntryStep;

/* One key (its character code) of the dialog. A digit that would take the
 * entry above 65535 is refused with the bell like a sixth digit, so the
 * held entry always fits the 16-bit count and Enter takes what is shown. */
EntryStep repeatEntryStep(const RepeatEntry* entry, uint8_t character);

#endif
