/*
 * Draws the help menu and the pages its keys open, and holds each page until a key is pressed.
 * showHelp reads a key, helpPagesFor turns it into an ordered list of pages, and showPage runs the
 * drawing function for each one. A page is built from fixed lines placed by row, and many pages
 * finish their last line with a current setting or memory size. That value is printed wherever the
 * preceding text left the cursor, so the order of the print calls matters. ProgramState is only
 * read here, so a key pressed in help explains an option without changing it.
 */
#include "screen/help_pages.h"

#include "machine/characters.h"
#include "screen/console.h"
#include "state/board_layouts.h"
#include "state/machine_profile.h"
#include "state/settings.h"

// Left text column shared by the help menu and the pages; showAdditionalHelp places its lines at
// columns of its own.
enum { pageColumn = 3 };

/* Lines of a page from a first row down, one printAt each. */
static void printLines(uint16_t firstRow, const char* const* lines, uint16_t count) {
    // The caller vouches for count, since nothing here checks it against the array: adding a line
    // to a page means raising the number passed with it. The cursor ends up behind the last line,
    // where callers go on with screenPrintf.
    uint16_t i;
    // A first row of 14 and a count of 9 fill rows 14 to 22.
    for (i = 0; i < count; ++i)
        printAt((uint16_t)(firstRow + i), pageColumn, lines[i]);
}

// The instructions take rows 14 to 20 at the left, and drawMenu puts its entries from column 28
// on, so the two stand side by side.
static void drawHelpMenuView(const ProgramState* state) {
    static const char* const instructions[] = {
        "Press the number", "of the function", "you want help",    "with, <Esc> to",
        "return to the",    "menu, or F1 for", "additional help.",
    };
    // Clearing comes first because drawMenu skips the entries this machine lacks and does not
    // blank their rows; text of the previous page would otherwise remain there.
    clearHelpWindow();
    drawMenu(state);
    /* The Esc entry belongs to the menu screen, not the help screen. */
    printAt(22, 26, "                 ");
    printLines(14, instructions, 7);
    // Printed last so that the cursor rests behind the prompt when readMenuKey makes it visible.
    printAt(22, pageColumn, "Your choice: ");
}

static void showAdditionalHelp(void) {
    clearHelpWindow();
    printAt(15, 10, "For further help with MEMSIFT, or to report a problem, contact:");
    printAt(17, 21, "MemSift Technical Support");
    printAt(18, 21, "E-mail: support@memsift.example");
    printAt(19, 21, "Please quote the version shown in the banner.");
    waitForKey();
}

// The ninth line ends in "set to " with a trailing blank, and the value follows it on row 22. A
// count of 0 is shown as a word because it stands for endless repetition, not for no repetition.
static void showRepeatCountHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "Set Repeat Count is used to set the number of times each of the tests",
        "will repeat before stopping.  The Repeat Count may be set to any number",
        "from 1 to 65535.  Setting the Repeat Count to 0 causes the test to",
        "repeat continuously.  Once the test has started, pressing the <Esc> key",
        "will cause the test to stop at the end of the current cycle.  To set the",
        "Repeat Count, press 1 at the main menu prompt.  Enter the desired Repeat",
        "Count followed by <Return>.  Pressing <Return> without entering a new",
        "value will leave the Repeat Count unchanged.  The Repeat Count is",
        "currently set to ",
    };
    clearHelpWindow();
    printLines(14, lines, 9);
    if (state->settings.repeatCount == 0) {
        screenPrintf("Continuous.");
    } else {
        // The value is printed unsigned, so counts above 32767, up to the 65535 promised in the
        // text, do not come out negative.
        screenPrintf("%u.", (unsigned)(state->settings.repeatCount));
    }
    /* Why a repeat count of 2 finds every stuck bit. */
    putString("  Even cycles invert the test pattern.");
    waitForKey();
}

// Shown ahead of the separate memory pages when a key tests several kinds of memory at once. The
// text depends only on the page, so no program state is passed in.
static void showIntroduction(HelpPage page) {
    static const char* const baseExpanded[] = {
        "This function tests both Base Memory and Expanded Memory before stopping.",
        "It can only be used once.  See discussion of Expanded Memory.",
    };
    static const char* const baseExtended[] = {
        "This function tests both Base Memory and Extended Memory before stopping.",
    };
    static const char* const all[] = {
        "This function tests Base Memory, Expanded Memory, and Extended Memory",
        "before stopping.  It can only be used once.  See discussion of Expanded",
        "Memory.",
    };
    static const char* const expandedExtended[] = {
        "This function tests both Expanded Memory and Extended Memory before",
        "stopping.",
    };
    clearHelpWindow();
    switch (page) {
        case helpIntroBaseExpanded:
            printLines(17, baseExpanded, 2);
            break;
        case helpIntroBaseExtended:
            printLines(17, baseExtended, 1);
            break;
        case helpIntroAll:
            printLines(17, all, 3);
            break;
        // Stands for helpIntroExpandedExtended, the one other page that showPage sends here. A new
        // introduction page needs its own case, or it would show this text.
        default:
            printLines(17, expandedExtended, 2);
            break;
    }
    waitForKey();
}

static void showChipSizeHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "Pressing C rotates through the Chip Size options.  This allows the error",
        "messages to be more closely tailored to your system configuration.  The",
        "Chip Size is currently ",
    };
    clearHelpWindow();
    // The three lines fill rows 17 to 19 and leave row 20 for the note about B. The size must be
    // printed before that note, while the cursor still stands behind "currently ".
    printLines(17, lines, 3);
    // A size of 0 means that none has been chosen, hence the question marks instead of "0k".
    if (state->settings.chipSizeK != 0) {
        screenPrintf("%dk.", (int)(state->settings.chipSizeK));
    } else {
        screenPrintf("unknown (??k).");
    }
    printAt(20, pageColumn, "Pressing B instead names banks and chips as on a known board (help: B).");
    waitForKey();
}

static void showBoardHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "Pressing B rotates through the known boards: PC64, PC256 (IBM PC 16-64KB",
        "and 64-256KB), XT256, XT640 (IBM XT 64-256KB and 256-640KB), AT1, AT2 (IBM",
        "AT type 1 and types 2/3, with the 128KB/640KB option), CPQ2 (Compaq",
        "Portable II), SIMM30 and SIMM72 with a SIMM size (386DX and 486 banks).",
        "Reports then name the bank and the chip as the board's documents do.",
        "Choose one at start-up with the word Bcode, e.g. MEMSIFT BXT640 or",
        "MEMSIFT BSIMM30:1M.  The board is currently ",
    };
    // NULL here means that no board is chosen, so the pointer is tested before its word is used.
    const BoardChoice* board = chosenBoard(state->settings.boardChoice);
    clearHelpWindow();
    printLines(14, lines, 7);
    if (board != NULL) {
        // The stored word lacks the leading B of the command line form. Putting it back shows the
        // user exactly what to type: the word XT640 appears as BXT640.
        screenPrintf("B%s.", board->word);
    } else {
        screenPrintf("not chosen.");
    }
    waitForKey();
}

static void showEchoHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "Pressing E rotates through the echo options.  This allows you to have",
        "error messages routed to a printer.  The options are COM1, COM2, LPT1,",
        "LPT2 which specify which port the error messages are to be sent to.",
        "If COM1 or COM2 is specified, the baud rate parameters must already",
        "have been set using the MODE command provided with DOS.  Error messages",
        "are currently ",
    };
    clearHelpWindow();
    printLines(15, lines, 6);
    // An echoPort of 0 means no echo. Values 1 and 2 are the COM ports, and higher ones the LPT
    // ports. The digit comes from echoUnit, which counts from 0, so echoPort 4 with echoUnit 1
    // reads "echoed to LPT2."
    if (state->settings.echoPort != 0) {
        screenPrintf("echoed to ");
        screenPrintf("%s", state->settings.echoPort < 3 ? "COM" : "LPT");
        screenPrintf("%1d.", (int)(state->settings.echoUnit + 1));
    } else {
        screenPrintf("not echoed.");
    }
    waitForKey();
}

/* A page on a setting that is ON or OFF: its text ends in "currently O". */
static void showOnOffPage(uint16_t row, const char* const* lines, uint16_t count, bool on) {
    clearHelpWindow();
    printLines(row, lines, count);
    // Completes the "O" that ends the last line, giving "ON." or "OFF.". The last line of the
    // array must therefore end in that letter, with no blank after it.
    screenPrintf("%s.", on ? "N" : "FF");
    waitForKey();
}

// The setting is compared with 0 rather than with 1, because a flag that is on may hold another
// nonzero value.
static void showParityHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "Pressing P toggles parity checking ON and OFF.  This is useful if your",
        "computer doesn't have parity checked memory or the parity checking",
        "hardware isn't IBM compatible.  Parity checking is currently O",
    };
    showOnOffPage(17, lines, 3, state->settings.parityChecking != 0);
}

// Not built with showOnOffPage, because its two states are named "Quit" and "Continue" rather than
// ON and OFF. The eighth line is just "to ", so the state lands on row 21.
static void showQuitOnErrorHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "Pressing Q toggles the Quit on Error setting.  In the default setting,",
        "MEMSIFT quits testing the section of memory in which an error is found.",
        "In the Continue setting, testing of the failing section will continue",
        "starting with a lower address.  This address is determined from the",
        "Chip Size setting so that the number of reported failures in a given",
        "bank is minimized.  We suggest that Continue on Error be accompanied",
        "by echoing the error messages to a printer.  MEMSIFT is currently set",
        "to ",
    };
    clearHelpWindow();
    printLines(14, lines, 8);
    screenPrintf("%s", state->settings.quitOnError != 0 ? "Quit" : "Continue");
    screenPrintf(" on Error.");
    waitForKey();
}

static void showSoundHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "Pressing S toggles the sound ON and OFF.  When sound is ON, a short",
        "tune will alert you to an error.  Sound is currently O",
    };
    showOnOffPage(17, lines, 2, state->settings.soundOnError != 0);
}

static void showMarchHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "Pressing M toggles the march test: each section adds March C- over the",
        "same memory and a 60 second wait, which find coupling, parity cell and",
        "refresh faults the pattern misses.  The march test is currently O",
    };
    showOnOffPage(16, lines, 3, state->settings.marchTest != 0);
}

// Each HelpPage value has a case and there is no default, so a page added to the enum shows
// nothing until it gets a case here as well. The four introductions share one function, which
// picks its text from the page value.
static void showPage(const ProgramState* state, HelpPage page) {
    switch (page) {
        case helpAdditional:
            showAdditionalHelp();
            break;
        case helpRepeatCount:
            showRepeatCountHelp(state);
            break;
        case helpBaseMemory:
            showBaseMemoryHelp(state);
            break;
        case helpExpandedMemory:
            showExpandedMemoryHelp(state);
            break;
        case helpExtendedMemory:
            showExtendedMemoryHelp(state);
            break;
        case helpIntroBaseExpanded:
        case helpIntroBaseExtended:
        case helpIntroAll:
        case helpIntroExpandedExtended:
            showIntroduction(page);
            break;
        case helpChipSize:
            showChipSizeHelp(state);
            break;
        case helpBoard:
            showBoardHelp(state);
            break;
        case helpEcho:
            showEchoHelp(state);
            break;
        case helpParity:
            showParityHelp(state);
            break;
        case helpQuitOnError:
            showQuitOnErrorHelp(state);
            break;
        case helpSound:
            showSoundHelp(state);
            break;
        case helpMarch:
            showMarchHelp(state);
            break;
    }
}

// Fills pages from the front and leaves the entries past the returned count untouched, so the
// caller must not read those. The array needs room for four because key 7 uses all of them.
// Combined tests list their introduction first, then the page of each memory kind in the order
// base, expanded, extended. For example, key 6 with extended memory present gives three pages, and
// without it gives 0.
uint16_t helpPagesFor(MenuKey key, uint16_t expandedMemoryK, uint16_t extendedMemoryK, HelpPage pages[4]) {
    uint16_t n = 0;
    /* Test keys have a page exactly when the menu shows their entry. */
    if (key >= 1 && key <= 9 && !testEntryShown(key, expandedMemoryK, extendedMemoryK))
        return 0;
    switch (key) {
        case menuKeyHelp:
            pages[n++] = helpAdditional;
            break;
        case 1:
            pages[n++] = helpRepeatCount;
            break;
        case 2:
            pages[n++] = helpBaseMemory;
            break;
        case 3:
            pages[n++] = helpExpandedMemory;
            break;
        case 4:
            pages[n++] = helpExtendedMemory;
            break;
        case 5:
            pages[n++] = helpIntroBaseExpanded;
            pages[n++] = helpBaseMemory;
            pages[n++] = helpExpandedMemory;
            break;
        case 6:
            pages[n++] = helpIntroBaseExtended;
            pages[n++] = helpBaseMemory;
            pages[n++] = helpExtendedMemory;
            break;
        case 7:
            pages[n++] = helpIntroAll;
            pages[n++] = helpBaseMemory;
            pages[n++] = helpExpandedMemory;
            pages[n++] = helpExtendedMemory;
            break;
        case 8:
            pages[n++] = helpIntroExpandedExtended;
            pages[n++] = helpExpandedMemory;
            pages[n++] = helpExtendedMemory;
            break;
        case menuKeyChips:
            pages[n++] = helpChipSize;
            break;
        case menuKeyBoard:
            pages[n++] = helpBoard;
            break;
        case menuKeyEcho:
            pages[n++] = helpEcho;
            break;
        case menuKeyParity:
            pages[n++] = helpParity;
            break;
        case menuKeyQuit:
            pages[n++] = helpQuitOnError;
            break;
        case menuKeySound:
            pages[n++] = helpSound;
            break;
        case menuKeyMarch:
            pages[n++] = helpMarch;
            break;
        // Reached by Esc, which has no page. Key 9 never gets this far, since testEntryShown
        // refuses it above.
        default:
            break;
    }
    return n;
}

// Alternates between the help menu and the pages until Esc is pressed at the menu. The frame is
// drawn once, while the menu view is redrawn after each set of pages because those overwrite the
// window.
void showHelp(const ProgramState* state) {
    drawHelpFrame();
    for (;;) {
        HelpPage pages[4];
        uint16_t count = 0;
        uint16_t i;
        drawHelpMenuView(state);
        for (;;) {
            // readMenuKey itself beeps at keys that mean nothing to the menu, so what arrives here
            // is a valid MenuKey, though perhaps one without a page on this machine.
            const MenuKey key = readMenuKey();
            if (key == menuKeyEsc)
                return;
            // These are the same two sizes that drawMenu uses, so a test key opens pages only if
            // its entry is on the screen.
            count = helpPagesFor(key, state->run.expandedMemoryK, state->machine.extendedMemoryK, pages);
            if (count != 0)
                break;
            // Sounds for keys such as 9, or 3 on a machine without expanded memory. The inner loop
            // then reads again without redrawing the menu.
            putChar(kCharBell);
        }
        // Each page waits for its own key, so key 7 steps through four pages. waitForKey returns
        // nothing, so Esc pressed on a page does not cut the sequence short.
        for (i = 0; i < count; ++i)
            showPage(state, pages[i]);
    }
}

// Rows 14 and 18 each combine fixed text with a size and are printed separately from the line
// blocks on rows 15 to 17 and 19 to 21. Changing the length of a block means moving the rows that
// follow it.
void showBaseMemoryHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "your computer.  This is the area of memory where DOS resides and where",
        "programs execute.  MEMSIFT first tests the highest 64k block of RAM.",
        "If this area tests good, MEMSIFT relocates itself into that block and",
    };
    static const char* const tail[] = {
        "completed, MEMSIFT moves back to the area of memory where it was origin-",
        "ally located.  Once Base Memory has been tested, function 9 becomes",
        "Reboot because DOS has been written over.",
    };
    clearHelpWindow();
    printAt(14, pageColumn, "The Base Memory test is used to test the lowest ");
    screenPrintf("%uk bytes of RAM in", (unsigned)(state->machine.baseMemoryK));
    printLines(15, lines, 3);
    printAt(18, pageColumn, "then tests the lower ");
    // The lower part is what remains below the highest 64k block, which is tested first: with 640k
    // of base memory this prints 576k.
    screenPrintf("%uk bytes.  After both phases of the test have been",
                 (unsigned)((uint16_t)(state->machine.baseMemoryK - 64)));
    printLines(19, tail, 3);
    waitForKey();
    // With no testable base memory, the warning follows as a further screen after the first key
    // press. The window is cleared here because showVectorWarning does not do so itself.
    if (state->run.testableBaseK == 0) {
        clearHelpWindow();
        showVectorWarning();
    }
}

// The size comes from the run state, unlike that of the extended memory page, which comes from the
// machine profile. It is the same field that decides whether the menu offers the expanded memory
// tests.
void showExpandedMemoryHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "the Expanded Memory board(s) in your computer.  Expanded Memory is RAM",
        "which is switched in and out of the system RAM space in 16k blocks.",
        "In this way, you have access to much more RAM than the megabyte that",
        "the processor will support directly.  Access to Expanded Memory requires",
        "a software driver which is located in the lower portion of Base Memory.",
        "Once Base Memory has been tested, the driver is no longer resident and",
        "all of the Expanded Memory functions on the Test Menu are disabled.",
    };
    clearHelpWindow();
    printAt(14, pageColumn, "The Expanded Memory test is used to test the ");
    screenPrintf("%uk bytes of RAM on", (unsigned)(state->run.expandedMemoryK));
    printLines(15, lines, 7);
    waitForKey();
}

// Row 14 ends in the size and "on", and the sentence continues with the first line of the array on
// row 15, so both must be edited together.
void showExtendedMemoryHelp(const ProgramState* state) {
    static const char* const lines[] = {
        "the Extended Memory board(s) in your computer.  Extended Memory is RAM",
        "which is accessed by the 80286 in its protected mode of operation.",
        "In this mode, the processor can directly access 16 megabytes of memory.",
        "Extended Memory is only available on AT type computers.  The driver",
        "required to access Extended Memory is contained in the system ROMs of",
        "the computer and is not affected by testing Base Memory.",
    };
    clearHelpWindow();
    printAt(14, pageColumn, "The Extended Memory test is used to test the ");
    screenPrintf("%uk bytes of RAM on", (unsigned)(state->machine.extendedMemoryK));
    printLines(15, lines, 6);
    waitForKey();
}

// Draws over whatever is on the screen at rows 17 to 19 and then waits for a key. A caller coming
// from another page has to clear the window first.
void showVectorWarning(void) {
    static const char* const lines[] = {
        "Because one or more critical interrupt vectors point into base memory,",
        "you will not be able to test base memory.  To do so, reboot your system",
        "using a diskette which contains only DOS, then run MEMSIFT.",
    };
    printLines(17, lines, 3);
    waitForKey();
}
