// Moving the running program and taking back a vector from a resident handler.
#include "engines/engines.h"
#include "machine/machine.h"
#include "machine/system_ports.h"

// MOV AX,ES; MOV SS,AX; MOV SP,BP; PUSHF; CALL FAR CS:[...]
const uint8_t handlerSignature[10] = {0x8C, 0xC0, 0x8E, 0xD0, 0x8B, 0xE5, 0x9C, 0x2E, 0xFF, 0x1E};

namespace {

constexpr uint16_t kSearchPositions = 256;
constexpr uint32_t kImageParagraphs = 0x1000;  // 65,535 bytes, rounded up
constexpr uint32_t kBlockParagraphs = 0x1000;  // the 64 KB block the program moves into

bool signatureAt(uint16_t segment, uint16_t offset) {
    for (uint16_t i = 0; i < sizeof(handlerSignature); ++i) {
        if (machine::peekByte(segment, uint16_t(offset + i)) != handlerSignature[i])
            return false;
    }
    return true;
}

}  // namespace

bool inTestedBaseMemory(uint16_t relocationSegment, uint16_t segment) {
    return uint32_t(segment) < uint32_t(relocationSegment) + kBlockParagraphs;
}

bool imageOverlaps(uint16_t segment, uint16_t paragraphs) {
    uint32_t image = machine::currentCodeSegment();
    return uint32_t(segment) < image + kImageParagraphs && image < uint32_t(segment) + paragraphs;
}

void relocateProgram(int16_t displacement) {
    const uint8_t latches = machine::checkLatchesNow();
    machine::disableInterrupts();
    uint16_t target = uint16_t(machine::currentCodeSegment() + uint16_t(displacement));
    machine::copyImageAndContinue(target);
    machine::enableInterrupts();
    machine::clearLatchesSetSince(latches);
}

int16_t unhookResidentHandler(uint16_t relocationSegment, uint8_t vector) {
    uint16_t slot = uint16_t(vector * 4);
    uint16_t handlerOffset = machine::peekWord(0, slot);
    uint16_t handlerSegment = machine::peekWord(0, uint16_t(slot + 2));
    for (uint16_t i = 0; i < kSearchPositions; ++i) {
        uint16_t p = uint16_t(handlerOffset + i);
        if (!signatureAt(handlerSegment, p))
            continue;
        uint16_t chain = machine::peekWord(handlerSegment, uint16_t(p + sizeof(handlerSignature)));
        uint16_t nextOffset = machine::peekWord(handlerSegment, chain);
        uint16_t nextSegment = machine::peekWord(handlerSegment, uint16_t(chain + 2));
        // Handing the vector to another handler that the test overwrites
        // would only move the crash.
        if (inTestedBaseMemory(relocationSegment, nextSegment))
            return -1;
        machine::disableInterrupts();
        machine::pokeWord(0, slot, nextOffset);
        machine::pokeWord(0, uint16_t(slot + 2), nextSegment);
        machine::enableInterrupts();
        return 0;
    }
    return -1;
}
