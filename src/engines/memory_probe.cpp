// The probe of the end of base RAM: the survey sizes base memory with it,
// and the extended and expanded engines find their buffer block below it.
#include "engines/engines.h"
#include "machine/machine.h"
#include "machine/system_ports.h"

namespace {

constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kBiosBaseMemoryOffset = 0x0013;  // KB of base memory, as the firmware counted it
constexpr uint16_t kBaseMemoryEnd = 0xA000;
constexpr uint16_t kBlockParagraphs = 0x1000;

void invertByte(uint16_t segment) {
    machine::pokeByte(segment, 0, uint8_t(~machine::peekByte(segment, 0)));
}

}  // namespace

uint16_t probeBaseMemoryTop() {
    const uint16_t limit = uint16_t(machine::peekWord(kBiosDataSegment, kBiosBaseMemoryOffset) * 64);
    const machine::StackPosition stack = machine::currentStack();
    const uint8_t latches = machine::checkLatchesNow();
    uint16_t segment = uint16_t((stack.segment + stack.pointer / 16 + 1) & 0xF000);
    for (;;) {
        if (segment == kBaseMemoryEnd) {
            machine::clearLatchesSetSince(latches);
            return kBaseMemoryEnd;
        }
        segment = uint16_t(segment + kBlockParagraphs);
        const uint8_t inverse = uint8_t(~machine::peekByte(segment, 0));
        machine::pokeByte(segment, 0, inverse);
        const bool responds = machine::peekByte(segment, 0) == inverse;
        if (!responds && segment >= limit) {
            machine::clearLatchesSetSince(latches);
            return segment;
        }
        invertByte(segment);
    }
}
