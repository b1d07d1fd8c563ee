// The record an engine fills when it stops on a failure.
#pragma once

#include <stdint.h>

enum FailureKind : uint16_t {
    kindExtendedMismatch = 1,
    kindExpandedMismatch = 2,
    kindBaseMismatch = 3,
    kindExpandedParity = 4,
    kindBaseParity = 5,
    kindNoRoomToRelocate = 6,
    // Larger kinds carry a firmware or manager status in the high byte.
};

struct FailureRecord {
    uint16_t kind = 0;
    uint16_t addressHigh = 0;
    uint16_t addressLow = 0;
    uint16_t dataFound = 0;
    uint16_t dataExpected = 0;
    int16_t resumeUnit = 0;
};

// A base memory read error at a linear address as a pass records it: the
// segment of the 64 KB unit that holds it, the offset within it.
inline FailureRecord baseMismatchAt(uint32_t linear, uint16_t found, uint16_t expected) {
    const uint16_t unit = uint16_t((linear >> 16) << 12);
    return FailureRecord{kindBaseMismatch, unit, uint16_t(linear & 0xFFFF), found, expected, int16_t(unit)};
}

// A base memory parity error at a linear address, the latch bits that fired
// kept for the verdict.
inline FailureRecord baseParityAt(uint32_t linear, uint16_t latched) {
    FailureRecord failure = baseMismatchAt(linear, latched, 0);
    failure.kind = kindBaseParity;
    return failure;
}
