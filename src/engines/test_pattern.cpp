#include "engines/test_pattern.h"

#include "machine/machine.h"
#include "machine/system_ports.h"
#include "screen/console.h"
#include "state/failure_record.h"

namespace {

// The first 4 KB of segment 0 hold the vector table and the BIOS data area.
constexpr uint16_t kSegmentZeroFirstOffset = 0x1000;
constexpr uint16_t kUnitWords = 0x8000;
constexpr uint16_t kSegmentZeroWords = 0x7800;

// Parity is sampled each time the offset crosses a 16 KB boundary.
constexpr uint16_t kParityStretchMask = 0x3FFF;

uint16_t seedForSegment(uint16_t segment) {
    uint16_t high = segment >> 8;
    return uint16_t((high << 8) | (~high & 0xFF));
}

}  // namespace

uint16_t patternComplementOf(uint16_t cycle) {
    return (cycle & 1) == 0 ? uint16_t(0xFFFF) : uint16_t(0);
}

PatternPass patternPassOf(const EngineContext& c) {
    return PatternPass{patternComplementOf(c.run.cycleNumber), c.settings.parityChecking,
                       c.machine.atHardware};
}

void writePattern(const PatternPass& pass, uint16_t segment, uint16_t offset, uint16_t words, uint16_t seed) {
    machine::fillPattern(machine::PatternSpan{segment, offset, words, seed, pass.complement});
}

PatternMismatch findPatternMismatch(const PatternPass& pass, uint16_t segment, uint16_t offset,
                                    uint16_t words, uint16_t seed) {
    const machine::PatternComparison c =
        machine::comparePattern(machine::PatternSpan{segment, offset, words, seed, pass.complement});
    if (c.differs)
        return PatternMismatch{true, c.offset, c.found, c.expected};
    return PatternMismatch{false, 0, 0, 0};
}

BaseUnitLayout baseUnitLayout(uint16_t segment) {
    if (segment == 0) {
        // Segment 0 shares its seed with the block the program runs in.
        return BaseUnitLayout{kSegmentZeroFirstOffset, kSegmentZeroWords,
                              seedForSegment(machine::currentCodeSegment())};
    }
    return BaseUnitLayout{0, kUnitWords, seedForSegment(segment)};
}

void writeBaseUnit(const PatternPass& pass, uint16_t segment) {
    showProgress(segment >> 6);
    BaseUnitLayout layout = baseUnitLayout(segment);
    writePattern(pass, segment, layout.firstOffset, layout.wordCount, layout.seed);
}

int16_t verifyBaseUnit(const PatternPass& pass, uint16_t segment, FailureRecord& failure) {
    showProgress(segment >> 6);
    BaseUnitLayout layout = baseUnitLayout(segment);
    uint16_t seed = layout.seed;
    uint16_t offset = layout.firstOffset;
    uint16_t left = layout.wordCount;
    while (left != 0) {
        // One stretch runs up to the next 16 KB boundary, where parity is sampled.
        uint16_t words = uint16_t((kParityStretchMask + 1u - (offset & kParityStretchMask)) / 2);
        if (words > left)
            words = left;
        const machine::PatternComparison c =
            machine::comparePattern(machine::PatternSpan{segment, offset, words, seed, pass.complement});
        if (c.differs) {
            failure.kind = kindBaseMismatch;
            failure.addressHigh = segment;
            failure.addressLow = c.offset;
            failure.dataFound = c.found;
            failure.dataExpected = c.expected;
            return -1;
        }
        offset = uint16_t(offset + 2 * words);
        left = uint16_t(left - words);
        seed = c.nextSeed;
        // The stretch is compared before the sample, so a mismatch in its
        // last word wins over a latched parity error.
        if ((offset & kParityStretchMask) == 0) {
            const uint8_t latched = parityErrorLatched(pass);
            if (latched != 0) {
                failure.dataFound = latched;  // which check fired, for the verdict
                failure.kind = kindBaseParity;
                failure.addressHigh = segment;
                failure.addressLow = uint16_t(offset - 2);
                return -1;
            }
        }
    }
    return 0;
}

uint8_t parityErrorLatched(const PatternPass& pass) {
    if (pass.parityChecking == 0)
        return 0;
    return machine::readCheckLatches(pass.atHardware != 0);
}

void showProgress(uint16_t value) {
    // Unsigned: 32 MB and more of extended memory count past 32767k.
    screenPrintf("\b\b\b\b\b\b%5uk", unsigned(value));
}

void printSectionComplete(const char* label) {
    putString(label);
    putString(" memory test complete.  No errors.\n");
}
