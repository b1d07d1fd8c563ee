/* The probe of the end of base RAM: the survey sizes base memory with it,
 * and the extended and expanded engines find their buffer block below it. */
#include "engines/engines.h"
#include "machine/machine.h"
#include "machine/system_ports.h"

enum { kBiosDataSegment = 0x0040 };
enum { kBiosBaseMemoryOffset = 0x0013 }; /* KB of base memory, as the firmware counted it */
#define kBaseMemoryEnd 0xA000u
enum { kBlockParagraphs = 0x1000 };

static void invertByte(uint16_t segment) {
    pokeByte(segment, 0, (uint8_t)(~peekByte(segment, 0)));
}

uint16_t probeBaseMemoryTop(void) {
    const uint16_t limit = (uint16_t)(peekWord(kBiosDataSegment, kBiosBaseMemoryOffset) * 64);
    const StackPosition stack = currentStack();
    const uint8_t latches = checkLatchesNow();
    uint16_t segment = (uint16_t)((stack.segment + stack.pointer / 16 + 1) & 0xF000);
    for (;;) {
        uint8_t inverse;
        bool responds;
        if (segment == kBaseMemoryEnd) {
            clearLatchesSetSince(latches);
            return kBaseMemoryEnd;
        }
        segment = (uint16_t)(segment + kBlockParagraphs);
        inverse = (uint8_t)(~peekByte(segment, 0));
        pokeByte(segment, 0, inverse);
        responds = peekByte(segment, 0) == inverse;
        if (!responds && segment >= limit) {
            clearLatchesSetSince(latches);
            return segment;
        }
        invertByte(segment);
    }
}
