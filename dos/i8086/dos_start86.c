/* Splits the command tail of the program segment prefix into words and
 * runs the program's entry, as a C start-up would. */
#include "machine/machine.h"
#include "shell/entry.h"

enum { kMaxWords = 64 }; /* words beyond this are still counted */
static char tail[128];
static const char* words[kMaxWords + 1];

static bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

int dosStart(void) {
    /* PSP:0080h holds the tail's length, PSP:0081h the tail, ended by CR. */
    const uint16_t psp = currentCodeSegment();
    static const char programName[] = "MEMSIFT";
    uint8_t length = peekByte(psp, 0x80);
    uint16_t i;
    int16_t count = 0, total = 1;
    if (length > 126)
        length = 126;
    for (i = 0; i < length; ++i)
        tail[i] = (char)peekByte(psp, (uint16_t)(0x81 + i));
    tail[length] = 0;
    words[count++] = programName;
    for (i = 0; tail[i] != 0;) {
        while (isBlank(tail[i]))
            tail[i++] = 0;
        if (tail[i] == 0)
            break;
        if (count < kMaxWords)
            words[count++] = &tail[i];
        ++total;
        while (tail[i] != 0 && !isBlank(tail[i]))
            ++i;
    }
    words[count] = NULL;
    /* The program's records as they load, then the program. More words than
     * we keep still make the count too large for the parser. */
    resetProgram();
    return memsiftMain(total, words);
}
