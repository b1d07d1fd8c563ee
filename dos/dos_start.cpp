// Splits the command tail of the program segment prefix into words and
// runs the program's entry, as a C start-up would.
#include <stdint.h>

#include "machine/machine.h"
#include "shell/entry.h"

namespace {

constexpr int kMaxWords = 64;  // words beyond this are still counted
char tail[128];
const char* words[kMaxWords + 1];

typedef void (*Constructor)();
extern "C" Constructor __init_array_start[], __init_array_end[];

}  // namespace

extern "C" int dos_start() {
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c)
        (*c)();

    // PSP:0080h holds the tail's length, PSP:0081h the tail, ended by CR.
    const uint16_t psp = ::currentCodeSegment();
    uint8_t length = ::peekByte(psp, 0x80);
    if (length > 126)
        length = 126;
    for (uint8_t i = 0; i < length; ++i)
        tail[i] = char(::peekByte(psp, uint16_t(0x81 + i)));
    tail[length] = 0;

    static const char programName[] = "MEMSIFT";
    int count = 0;
    words[count++] = programName;
    int16_t total = 1;
    for (int i = 0; tail[i] != 0;) {
        while (tail[i] == ' ' || tail[i] == '\t' || tail[i] == '\r')
            tail[i++] = 0;
        if (tail[i] == 0)
            break;
        if (count < kMaxWords)
            words[count++] = &tail[i];
        ++total;
        while (tail[i] != 0 && tail[i] != ' ' && tail[i] != '\t' && tail[i] != '\r')
            ++i;
    }
    words[count] = nullptr;
    // The program's records as they load, then the program. More words than
    // we keep still make the count too large for the parser.
    resetProgram();
    return memsiftMain(total, words);
}
