#include "screen/menu_screen.h"

#include "machine/characters.h"
#include "machine/machine.h"
#include "machine/system_ports.h"
#include "screen/console.h"
#include "state/board_layouts.h"
#include "state/machine_profile.h"
#include "state/settings.h"

/* F1 without Shift, Ctrl or Alt: scan code 3Bh, no character code. */
enum { scanF1 = 0x3B };

/* Port 70h bit 7 gates the NMI on AT-class boards (CMOS index port);
 * the PC/XT mask register at A0h passes the NMI only with bit 7 set. */

static const char* onOff(uint16_t flag) {
    return flag != 0 ? "N " : "FF";
}

int16_t menuKeyFor(uint8_t scanCode, uint8_t character) {
    if (scanCode == scanF1 && character == 0)
        return menuKeyHelp;
    switch (character) {
        case kCharEsc:
            return menuKeyEsc;
        case 'C':
        case 'c':
            return menuKeyChips;
        case 'E':
        case 'e':
            return menuKeyEcho;
        case 'P':
        case 'p':
            return menuKeyParity;
        case 'Q':
        case 'q':
            return menuKeyQuit;
        case 'S':
        case 's':
            return menuKeySound;
        case 'B':
        case 'b':
            return menuKeyBoard;
        case 'M':
        case 'm':
            return menuKeyMarch;
        default:
            break;
    }
    if (character >= '1' && character <= '9')
        return (int16_t)(character - '0');
    return noMenuKey;
}

bool testEntryShown(MenuKey key, uint16_t expandedMemoryK, uint16_t extendedMemoryK) {
    const bool expanded = expandedMemoryK != 0;
    const bool extended = extendedMemoryK != 0;
    switch (key) {
        case 1:
        case 2:
            return true;
        case 3:
        case 5:
            return expanded;
        case 4:
        case 6:
            return extended;
        case 7:
        case 8:
            return expanded && extended;
        default:
            return false;
    }
}

/* Rows of the entries 2 to 8 (one row each, in key order). */
static const char* const testEntries[] = {
    "2. Base Memory",
    "3. Expanded Memory",
    "4. Extended Memory",
    "5. Base and Expanded Memory",
    "6. Base and Extended Memory",
    "7. Base, Expanded and Extended Memory",
    "8. Expanded and Extended Memory",
};
static const char* const optionEntries[] = {"C. Chips", "E. Echo", "P. Parity", "Q. Quit", "S. Sound"};

void drawMenu(const ProgramState* state) {
    uint16_t key, i;
    printAt(14, 28, "1. Set Repeat Count  ");
    if (state->settings.repeatCount == 0) {
        screenPrintf("(Continuous)");
    } else {
        screenPrintf("(%u)        ", (unsigned)(state->settings.repeatCount));
    }
    for (key = 2; key <= 8; ++key) {
        if (testEntryShown(key, state->run.expandedMemoryK, state->machine.extendedMemoryK)) {
            printAt((uint16_t)(13 + key), 28, testEntries[key - 2]);
        }
    }
    printAt(22, 26, state->run.baseMemoryTested != 0 ? "Esc. Reboot" : "Esc. Exit MEMSIFT");
    for (i = 0; i < 5; ++i)
        printAt((uint16_t)(14 + i), 67, optionEntries[i]);
}

void drawStatusLines(const ProgramState* state) {
    const BoardChoice* board = chosenBoard(state->settings.boardChoice);
    if (state->settings.parityChecking != 0)
        maskNmi(state->machine.atHardware != 0);
    printAt(8, 54, "");
    screenPrintf("Parity check O%s\n", onOff(state->settings.parityChecking));
    printAt(9, 37, "");
    screenPrintf("Sound O%s\n", onOff(state->settings.soundOnError));
    printAt(9, 54, "Errors are ");
    if (state->settings.echoPort != 0) {
        putString("echoed to ");
        putString(state->settings.echoPort < 3 ? "COM" : "LPT");
        screenPrintf("%1d.", (int)(state->settings.echoUnit + 1));
    } else {
        putString("not echoed.    ");
    }
    printAt(10, 37, "");
    if (board != NULL) {
        /* The board names the banks in place of the chip size, in 16 columns
         * and a blank: "Board XT640", or a longer code as its word, "BSIMM30:256K". */
        uint16_t length = 0;
        while (board->word[length] != '\0')
            ++length;
        if (length <= 10)
            screenPrintf("Board %-10s ", board->word);
        else
            screenPrintf("B%-15s ", board->word);
    } else {
        if (state->settings.chipSizeK != 0) {
            screenPrintf("%d", (int)(state->settings.chipSizeK));
        } else {
            putString("??");
        }
        putString("k chips   ");
        if (state->run.boardWasShown != 0)
            putString("     ");
    }
    printAt(10, 54, state->settings.quitOnError != 0 ? "Quit on Error.    " : "Continue on Error.");
    /* The march test shows where the default screen has nothing, and only
     * once it was turned on: without it the screen is as it always was. */
    if (state->settings.marchTest != 0 || state->run.marchWasShown != 0)
        printAt(8, 71, state->settings.marchTest != 0 ? "March ON" : "        ");
    noteSettings(state->settings.chipSizeK, state->settings.boardChoice, state->settings.quitOnError == 0);
}

MenuKey readMenuKey(void) {
    showCursor();
    for (;;) {
        const KeyPress key = biosReadKey();
        const int16_t code = menuKeyFor(key.scanCode, key.character);
        if (code != noMenuKey) {
            hideCursor();
            return (MenuKey)(code);
        }
        putChar(kCharBell);
    }
}
