#include "shell/test_menu.h"

#include "machine/characters.h"
#include "machine/machine.h"
#include "machine/system_ports.h"
#include "screen/console.h"
#include "screen/help_pages.h"
#include "state/board_layouts.h"
#include "state/machine_profile.h"
#include "state/settings.h"

enum { charBackspace = 0x08 };
enum { charEnter = 0x0D };

/* Port 70h bit 7 gates the NMI on AT-class boards; the PC/XT mask
 * register at A0h passes it only with bit 7 set. */

/* Firmware reset flag at 0040:0072. 1000h (not the warm-start 1234h) makes
 * the firmware run its full power-on start with its memory test. */
enum { biosDataSegment = 0x0040 };
enum { resetFlagOffset = 0x0072 };
enum { coldStartFlag = 0x1000 };

enum { maxDigits = 5 };

/* Test keys 2-8 and the memory kinds each one tests. */
static const TestMask testMasks[] = {maskBase,
                                     maskExpanded,
                                     maskExtended,
                                     maskBase | maskExpanded,
                                     maskBase | maskExtended,
                                     maskBase | maskExpanded | maskExtended,
                                     maskExpanded | maskExtended};

static void drawMenuScreen(ProgramState* state) {
    clearLowerScreen(screenAttribute());
    printAt(12, 35, "Test Menu");
    printAt(14, 0, "F1  Help");
    drawMenu(state);
    state->run.menuNeedsRedraw = 0;
}

static MenuChoice choiceOf(MenuAction action, TestMask mask) {
    MenuChoice choice;
    choice.action = action;
    choice.mask = mask;
    return choice;
}

static EntryStep stepOf(const RepeatEntry* entry, EntryAction action) {
    EntryStep step;
    step.entry = *entry;
    step.action = action;
    return step;
}

MenuChoice menuChoiceFor(MenuKey key, uint16_t expandedMemoryK, uint16_t extendedMemoryK,
                         uint16_t baseTested) {
    switch (key) {
        case menuKeyHelp:
            return choiceOf(menuHelp, 0);
        case menuKeyEsc:
            return choiceOf(baseTested != 0 ? menuReboot : menuLeave, 0);
        case menuKeyChips:
            return choiceOf(menuNextChipSize, 0);
        case menuKeyBoard:
            return choiceOf(menuNextBoard, 0);
        case menuKeyEcho:
            return choiceOf(menuNextEchoPort, 0);
        case menuKeyParity:
            return choiceOf(menuToggleParity, 0);
        case menuKeyQuit:
            return choiceOf(menuToggleQuit, 0);
        case menuKeySound:
            return choiceOf(menuToggleSound, 0);
        case menuKeyMarch:
            return choiceOf(menuToggleMarch, 0);
        case 1:
            return choiceOf(menuEditRepeatCount, 0);
        default:
            break;
    }
    if (key >= 2 && key <= 8 && testEntryShown(key, expandedMemoryK, extendedMemoryK)) {
        return choiceOf(menuRunTest, testMasks[key - 2]);
    }
    return choiceOf(menuRefuse, 0);
}

uint16_t nextChipSize(uint16_t chipSizeK) {
    switch (chipSizeK) {
        case 0:
            return 16;
        case 16:
            return 64;
        case 64:
            return 256;
        case 256:
            return 1024;
        default:
            return 0;
    }
}

/* The first board the machine can have: of its bus width, SIMMs where
 * extended memory reaches past the 80286's 16 MB. */
static uint16_t ownFirstBoard(const MachineProfile* machine) {
    uint16_t i;
    for (i = 0; i < kBoardChoiceCount; ++i) {
        const BoardLayout* layout = &kBoardLayouts[kBoardChoices[i].layout];
        const bool simm = layout->kind != boardChips;
        if (machine->extendedMemoryK > 15360u ? simm
                                              : !simm && layout->banks[0].dataBits == machine->busWidth)
            return (uint16_t)(i + 1);
    }
    return 1;
}

uint16_t nextBoardChoice(const MachineProfile* machine, uint16_t boardChoice) {
    /* From none to the machine's own first board, on round every board, and
     * back to none before that one again. */
    const uint16_t own = ownFirstBoard(machine);
    uint16_t next;
    if (boardChoice == 0)
        return own;
    next = boardChoice >= kBoardChoiceCount ? 1 : (uint16_t)(boardChoice + 1);
    return next == own ? 0 : next;
}

uint16_t nextEchoPort(uint16_t echoPort) {
    return echoPort >= 4 ? 0 : (uint16_t)(echoPort + 1);
}

uint16_t toggledFlag(uint16_t flag) {
    return flag != 0 ? 0 : 1;
}

EntryStep repeatEntryStep(const RepeatEntry* held, uint8_t character) {
    RepeatEntry entry = *held;
    switch (character) {
        case charEnter:
            return stepOf(&entry, entry.digitCount != 0 ? entryCommit : entryKeep);
        case kCharEsc:
            return stepOf(&entry, entryKeep);
        case charBackspace:
            if (entry.digitCount == 0)
                return stepOf(&entry, entryNone);
            --entry.digitCount;
            entry.value = (uint16_t)(entry.value / 10);
            return stepOf(&entry, entryErase);
        default:
            break;
    }
    if (character >= '0' && character <= '9' && entry.digitCount < maxDigits) {
        const uint32_t value = (uint32_t)entry.value * 10u + (uint32_t)(character - '0');
        if (value <= 0xFFFFu) {
            entry.value = (uint16_t)(value);
            ++entry.digitCount;
            return stepOf(&entry, entryShowDigit);
        }
    }
    return stepOf(&entry, entryBell);
}

void enableNmi(ProgramState* state) {
    const bool at = state->machine.atHardware != 0;
    if (state->settings.parityChecking == 0)
        return;
    /* A latch left set would raise the NMI the moment the mask is lifted, and
     * the firmware would halt: whatever set it has been reported already. */
    if (readCheckLatches(at) != 0)
        clearCheckLatches(at);
    unmaskNmi(at);
}

void editRepeatCount(ProgramState* state) {
    RepeatEntry entry;
    entry.digitCount = 0;
    entry.value = 0;
    clearLowerScreen(screenAttribute());
    screenPrintf("The repeat count is currently set to %u\n\n", (unsigned)(state->settings.repeatCount));
    screenPrintf("Enter new value  (0 = continuous): ");
    for (;;) {
        uint8_t character;
        EntryStep step;
        showCursor();
        character = biosReadKey().character;
        hideCursor();
        step = repeatEntryStep(&entry, character);
        entry = step.entry;
        switch (step.action) {
            case entryNone:
                break;
            case entryShowDigit:
                putChar(character);
                break;
            case entryErase:
                putChar(charBackspace);
                putChar(' ');
                putChar(charBackspace);
                break;
            case entryBell:
                putChar(kCharBell);
                break;
            case entryCommit:
                state->settings.repeatCount = entry.value;
                return;
            case entryKeep:
                return;
        }
    }
}

void runTestMenu(ProgramState* state) {
    for (;;) {
        MenuChoice choice;
        if (state->settings.echoPort != 0)
            state->settings.echoUnit = (uint16_t)((state->settings.echoPort - 1) & 1);
        drawStatusLines(state);
        if (state->run.baseMemoryTested != 0)
            state->run.expandedMemoryK = 0;
        if (state->run.menuNeedsRedraw != 0)
            drawMenuScreen(state);
        printAt(24, 28, "Your choice: ");

        for (;;) {
            choice = menuChoiceFor(readMenuKey(), state->run.expandedMemoryK, state->machine.extendedMemoryK,
                                   state->run.baseMemoryTested);
            if (choice.action != menuRefuse)
                break;
            putChar(kCharBell);
        }

        switch (choice.action) {
            case menuRefuse:
                break;
            case menuHelp:
                showHelp(state);
                state->run.menuNeedsRedraw = 1;
                break;
            case menuEditRepeatCount:
                editRepeatCount(state);
                state->run.menuNeedsRedraw = 1;
                break;
            case menuRunTest:
                runTestCycle(state, choice.mask);
                break;
            case menuLeave:
                clearLowerScreen(screenAttribute());
                return;
            case menuReboot:
                rebootMachine();
            case menuNextChipSize:
                /* With a board chosen, C gives the chip sizes back as they were. */
                if (state->settings.boardChoice != 0)
                    state->settings.boardChoice = 0;
                else
                    state->settings.chipSizeK = nextChipSize(state->settings.chipSizeK);
                break;
            case menuNextBoard:
                state->settings.boardChoice = nextBoardChoice(&state->machine, state->settings.boardChoice);
                state->run.boardWasShown = 1;
                break;
            case menuNextEchoPort:
                state->settings.echoPort = nextEchoPort(state->settings.echoPort);
                break;
            case menuToggleParity:
                /* Give the NMI back while the flag still says it is masked. */
                enableNmi(state);
                state->settings.parityChecking = toggledFlag(state->settings.parityChecking);
                break;
            case menuToggleQuit:
                state->settings.quitOnError = toggledFlag(state->settings.quitOnError);
                break;
            case menuToggleSound:
                state->settings.soundOnError = toggledFlag(state->settings.soundOnError);
                break;
            case menuToggleMarch:
                state->settings.marchTest = toggledFlag(state->settings.marchTest);
                state->run.marchWasShown = 1;
                break;
        }
    }
}

void finishProgram(ProgramState* state) {
    printAt(22, 0, "");
    enableNmi(state);
    restoreScreen();
    dosExit(0);
}

void rebootMachine(void) {
    pokeWord(biosDataSegment, resetFlagOffset, coldStartFlag);
    jumpToResetEntry();
}
