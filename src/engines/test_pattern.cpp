/*
 * Fills memory with a word pattern chained from a seed and reads it back, giving the first wrong
 * word or a latched parity error. A PatternPass carries the polarity and the parity settings; the
 * writing and comparing functions pack its complement with a region into the span the machine
 * layer's loops take. A base unit is written by writeBaseUnit and then checked by verifyBaseUnit
 * with the same polarity, since both work out offset, length and seed afresh from the segment.
 * Nothing is remembered here between calls.
 */
#include "engines/test_pattern.h"

#include "machine/machine.h"
#include "machine/system_ports.h"
#include "screen/console.h"
#include "state/failure_record.h"

/* The first 4 KB of segment 0 hold the vector table and the BIOS data area. */
enum { kSegmentZeroFirstOffset = 0x1000 };
// Lengths count words because the 65,536 bytes of a full unit do not fit in 16 bits. Segment 0 has
// 7800h words, F000h bytes, so from 1000h it too ends at the segment's end.
#define kUnitWords 0x8000u
enum { kSegmentZeroWords = 0x7800 };

/* Parity is sampled each time the offset crosses a 16 KB boundary. */
enum { kParityStretchMask = 0x3FFF };

// The low byte is the complement of the high one: segment 2000h gives 20DFh.
static uint16_t seedForSegment(uint16_t segment) {
    uint16_t high = (uint16_t)(segment >> 8);
    return (uint16_t)((high << 8) | (~high & 0xFF));
}

uint16_t patternComplementOf(uint16_t cycle) {
    return (cycle & 1) == 0 ? (uint16_t)(0xFFFF) : (uint16_t)(0);
}

PatternPass patternPassOf(const EngineContext* c) {
    PatternPass pass;
    pass.complement = patternComplementOf(c->run->cycleNumber);
    pass.parityChecking = c->settings->parityChecking;
    pass.atHardware = c->machine->atHardware;
    return pass;
}

// XOR undoes itself, so the same call turns a stored word back into its pattern word.
uint16_t storedPatternWord(const PatternPass* pass, uint16_t word) {
    return (uint16_t)(word ^ pass->complement);
}

static PatternSpan spanOf(const PatternPass* pass, uint16_t segment, uint16_t offset, uint16_t words,
                          uint16_t seed) {
    PatternSpan span;
    span.segment = segment;
    span.offset = offset;
    span.words = words;
    span.seed = seed;
    span.complement = pass->complement;
    return span;
}

void writePattern(const PatternPass* pass, uint16_t segment, uint16_t offset, uint16_t words, uint16_t seed) {
    const PatternSpan span = spanOf(pass, segment, offset, words, seed);
    fillPattern(&span);
}

// Offset 0 can be a real mismatch, so callers must test found, not offset.
PatternMismatch findPatternMismatch(const PatternPass* pass, uint16_t segment, uint16_t offset,
                                    uint16_t words, uint16_t seed) {
    const PatternSpan span = spanOf(pass, segment, offset, words, seed);
    const PatternComparison c = comparePattern(&span);
    PatternMismatch mismatch;
    mismatch.found = c.differs;
    mismatch.offset = c.differs ? c.offset : 0;
    mismatch.dataFound = c.differs ? c.found : 0;
    mismatch.dataExpected = c.differs ? c.expected : 0;
    return mismatch;
}

BaseUnitLayout baseUnitLayout(uint16_t segment) {
    BaseUnitLayout layout;
    if (segment == 0) {
        /* Segment 0 shares its seed with the block the program runs in. */
        layout.firstOffset = kSegmentZeroFirstOffset;
        layout.wordCount = kSegmentZeroWords;
        // The seed follows the program's current segment, so a move to another 64 KB block between
        // writing and verifying segment 0 would make good memory mismatch.
        layout.seed = seedForSegment(currentCodeSegment());
    } else {
        layout.firstOffset = 0;
        layout.wordCount = kUnitWords;
        layout.seed = seedForSegment(segment);
    }
    return layout;
}

void writeBaseUnit(const PatternPass* pass, uint16_t segment) {
    BaseUnitLayout layout;
    showProgress((uint16_t)(segment >> 6));
    layout = baseUnitLayout(segment);
    writePattern(pass, segment, layout.firstOffset, layout.wordCount, layout.seed);
}

int16_t verifyBaseUnit(const PatternPass* pass, uint16_t segment, FailureRecord* failure) {
    BaseUnitLayout layout;
    uint16_t seed, offset, left;
    showProgress((uint16_t)(segment >> 6));
    layout = baseUnitLayout(segment);
    seed = layout.seed;
    offset = layout.firstOffset;
    left = layout.wordCount;
    while (left != 0) {
        /* One stretch runs up to the next 16 KB boundary, where parity is sampled. */
        uint16_t words = (uint16_t)((kParityStretchMask + 1UL - (offset & kParityStretchMask)) / 2);
        PatternSpan span;
        PatternComparison c;
        if (words > left)
            words = left;
        span = spanOf(pass, segment, offset, words, seed);
        c = comparePattern(&span);
        if (c.differs) {
            failure->kind = kindBaseMismatch;
            failure->addressHigh = segment;
            failure->addressLow = c.offset;
            failure->dataFound = c.found;
            failure->dataExpected = c.expected;
            return -1;
        }
        // After the last stretch this wraps, C000h + 4000h = 0, which still counts as a boundary
        // and gets its sample; left, not offset, ends the loop.
        offset = (uint16_t)(offset + 2 * words);
        left = (uint16_t)(left - words);
        // The unit was written as one chain, so the next stretch must go on from here, not from
        // the layout's seed.
        seed = c.nextSeed;
        /* The stretch is compared before the sample, so a mismatch in its
         * last word wins over a latched parity error. */
        if ((offset & kParityStretchMask) == 0) {
            const uint8_t latched = parityErrorLatched(pass);
            if (latched != 0) {
                failure->dataFound = latched; /* which check fired, for the verdict */
                failure->kind = kindBaseParity;
                failure->addressHigh = segment;
                // The latches give no address, so the last word compared stands for the whole
                // stretch: FFFEh once offset has wrapped to 0. dataExpected is not set for this
                // kind.
                failure->addressLow = (uint16_t)(offset - 2);
                return -1;
            }
        }
    }
    return 0;
}

uint8_t parityErrorLatched(const PatternPass* pass) {
    if (pass->parityChecking == 0)
        return 0;
    return readCheckLatches(pass->atHardware != 0);
}

// Six backspaces match the five digits and the k, so six characters must already stand before the
// cursor.
void showProgress(uint16_t value) {
    /* Unsigned: 32 MB and more of extended memory count past 32767k. */
    screenPrintf("\b\b\b\b\b\b%5uk", (unsigned)(value));
}

void printSectionComplete(const char* label) {
    putString(label);
    putString(" memory test complete.  No errors.\n");
}
