/* Failure records as the base passes fill them. */

#include "state/failure_record.h"

FailureRecord baseMismatchAt(uint32_t linear, uint16_t found, uint16_t expected) {
    FailureRecord failure;
    // Turns the 64 KB block into a real-mode segment: 23456h becomes 2000:3456. As resumeUnit is
    // signed, segments from 8000h up are negative there.
    const uint16_t unit = (uint16_t)((uint16_t)(linear >> 16) << 12);
    failure.kind = kindBaseMismatch;
    failure.addressHigh = unit;
    failure.addressLow = (uint16_t)(linear & 0xFFFF);
    failure.dataFound = found;
    failure.dataExpected = expected;
    failure.resumeUnit = (int16_t)unit;
    return failure;
}

FailureRecord baseParityAt(uint32_t linear, uint16_t latched) {
    // The latch value travels in dataFound; dataExpected is 0 and carries no comparison.
    FailureRecord failure = baseMismatchAt(linear, latched, 0);
    failure.kind = kindBaseParity;
    return failure;
}
