/* Moving the running program and taking back a vector from a resident handler. */
#include "engines/engines.h"
#include "machine/machine.h"
#include "machine/system_ports.h"

/* MOV AX,ES; MOV SS,AX; MOV SP,BP; PUSHF; CALL FAR CS:[...] */
const uint8_t handlerSignature[10] = {0x8C, 0xC0, 0x8E, 0xD0, 0x8B, 0xE5, 0x9C, 0x2E, 0xFF, 0x1E};

enum { kSearchPositions = 256 };
enum { kImageParagraphs = 0x1000 }; /* 65,535 bytes, rounded up */
enum { kBlockParagraphs = 0x1000 }; /* the 64 KB block the program moves into */

static bool signatureAt(uint16_t segment, uint16_t offset) {
    uint16_t i;
    for (i = 0; i < sizeof(handlerSignature); ++i) {
        if (peekByte(segment, (uint16_t)(offset + i)) != handlerSignature[i])
            return false;
    }
    return true;
}

bool inTestedBaseMemory(uint16_t relocationSegment, uint16_t segment) {
    return (uint32_t)(segment) < (uint32_t)(relocationSegment) + kBlockParagraphs;
}

bool imageOverlaps(uint16_t segment, uint16_t paragraphs) {
    uint32_t image = currentCodeSegment();
    return (uint32_t)(segment) < image + kImageParagraphs && image < (uint32_t)(segment) + paragraphs;
}

void relocateProgram(int16_t displacement) {
    const uint8_t latches = checkLatchesNow();
    disableInterrupts();
    copyImageAndContinue((uint16_t)(currentCodeSegment() + (uint16_t)(displacement)));
    enableInterrupts();
    clearLatchesSetSince(latches);
}

int16_t unhookResidentHandler(uint16_t relocationSegment, uint8_t vector) {
    uint16_t slot = (uint16_t)(vector * 4);
    uint16_t handlerOffset = peekWord(0, slot);
    uint16_t handlerSegment = peekWord(0, (uint16_t)(slot + 2));
    uint16_t i;
    for (i = 0; i < kSearchPositions; ++i) {
        uint16_t p = (uint16_t)(handlerOffset + i);
        uint16_t chain, nextOffset, nextSegment;
        if (!signatureAt(handlerSegment, p))
            continue;
        chain = peekWord(handlerSegment, (uint16_t)(p + sizeof(handlerSignature)));
        nextOffset = peekWord(handlerSegment, chain);
        nextSegment = peekWord(handlerSegment, (uint16_t)(chain + 2));
        /* Handing the vector to another handler that the test overwrites
         * would only move the crash. */
        if (inTestedBaseMemory(relocationSegment, nextSegment))
            return -1;
        disableInterrupts();
        pokeWord(0, slot, nextOffset);
        pokeWord(0, (uint16_t)(slot + 2), nextSegment);
        enableInterrupts();
        return 0;
    }
    return -1;
}
