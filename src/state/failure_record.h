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
