#include "shell/command_line.h"

#include "screen/console.h"
#include "state/board_layouts.h"
#include "state/settings.h"

enum { maxEntries = 7 }; /* the name and six words */

static char upper(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}
static char lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

/* Whole texts, same length; foldCase maps a-z to A-Z on both sides. */
static bool sameText(const char* a, const char* b, bool foldCase) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if ((foldCase ? upper(*a) : *a) != (foldCase ? upper(*b) : *b))
            return false;
    }
    return *a == 0 && *b == 0;
}

static bool equalIgnoringCase(const char* a, const char* b) {
    return sameText(a, b, true);
}

/* Turns an "on" flag off; a flag already off means the option came twice. */
static bool clearFlagOnce(uint16_t* flag) {
    if (*flag == 0)
        return false;
    *flag = 0;
    return true;
}

/* Turns an "off" flag on; a flag already on means the word came twice. */
static bool setFlagOnce(uint16_t* flag) {
    if (*flag != 0)
        return false;
    *flag = 0xFFFF;
    return true;
}

static bool takeChipSize(ProgramState* state, const char* digits) {
    static const char* const names[] = {"16", "64", "256", "1024"};
    static const uint16_t sizes[] = {16, 64, 256, 1024};
    uint16_t i;
    if (state->settings.chipSizeK != 0)
        return false;
    for (i = 0; i < 4; ++i) {
        if (sameText(digits, names[i], false)) {
            state->settings.chipSizeK = sizes[i];
            return true;
        }
    }
    return false;
}

static bool takeBoard(ProgramState* state, const char* code) {
    uint16_t i;
    if (state->settings.boardChoice != 0)
        return false;
    for (i = 0; i < kBoardChoiceCount; ++i) {
        if (equalIgnoringCase(code, kBoardChoices[i].word)) {
            state->settings.boardChoice = (uint16_t)(i + 1);
            return true;
        }
    }
    return false;
}

static bool takeEchoPort(ProgramState* state, const char* word) {
    static const char* const names[] = {"com1", "com2", "lpt1", "lpt2", "com1:", "com2:", "lpt1:", "lpt2:"};
    uint16_t i;
    if (state->settings.echoPort != 0)
        return false;
    for (i = 0; i < 8; ++i) {
        if (equalIgnoringCase(word, names[i])) {
            state->settings.echoPort = (EchoPort)(i % 4 + 1);
            return true;
        }
    }
    return false;
}

static bool takeWord(ProgramState* state, const char* word) {
    if (equalIgnoringCase(word, "p"))
        return clearFlagOnce(&state->settings.parityChecking);
    if (equalIgnoringCase(word, "q"))
        return clearFlagOnce(&state->settings.quitOnError);
    if (equalIgnoringCase(word, "s"))
        return clearFlagOnce(&state->settings.soundOnError);
    if (equalIgnoringCase(word, "m"))
        return setFlagOnce(&state->settings.marchTest);
    if (lower(word[0]) == 'c' && word[1] >= '0' && word[1] <= '9')
        return takeChipSize(state, word + 1);
    if (lower(word[0]) == 'b' && word[1] != 0)
        return takeBoard(state, word + 1);
    return takeEchoPort(state, word);
}

int16_t parseCommandLine(ProgramState* state, int16_t count, const char* const* entries) {
    int16_t i;
    if (count > maxEntries) {
        printUsage();
        return maxEntries;
    }
    for (i = 1; i < count; ++i) {
        if (!takeWord(state, entries[i])) {
            printUsage();
            return i;
        }
    }
    return 0;
}

void printUsage(void) {
    static const char* const lines[] = {
        "The correct invocation is:\n\n",
        "   MEMSIFT  [Cnnnn] [P] [Q] [S] [echo]\n\n",
        "   Cnnnn  Set default RAM chip size.\n",
        "          Allowable values for nnnn are:   16, 64, 256, 1024.\n",
        "   P      Disables parity checking.\n",
        "   Q      Disables Quit on Error.\n",
        "   S      Disables Sound on Error.\n",
        "   echo   Specifies that error messages are to be echoed to the specified port.\n",
        "          Allowable values are:   COM1, COM2, LPT1, LPT2\n\n",
        "   If COM1 or COM2 is specified, the baud rate parameters must\n",
        "   already have been set using the MODE command provided with DOS.\n\n",
    };
    uint16_t i;
    setupScreen();
    for (i = 0; i < sizeof lines / sizeof lines[0]; ++i)
        screenPrintf("%s", lines[i]);
    showCursor();
}
