/* The record an engine fills when it stops on a failure. */
#ifndef MEMSIFT_STATE_FAILURE_RECORD_H
#define MEMSIFT_STATE_FAILURE_RECORD_H

#include "machine/portable.h"

typedef enum FailureKind {
    kindExtendedMismatch = 1,
    kindExpandedMismatch = 2,
    kindBaseMismatch = 3,
    kindExpandedParity = 4,
    kindBaseParity = 5,
    kindNoRoomToRelocate = 6
    /* Larger kinds carry a firmware or manager status in the high byte. */
} FailureKind;

typedef struct FailureRecord {
    uint16_t kind;
    uint16_t addressHigh;
    uint16_t addressLow;
    uint16_t dataFound;
    uint16_t dataExpected;
    int16_t resumeUnit;
} FailureRecord;

/* A base memory read error at a linear address as a pass records it: the
 * segment of the 64 KB unit that holds it, the offset within it. */
FailureRecord baseMismatchAt(uint32_t linear, uint16_t found, uint16_t expected);

/* A base memory parity error at a linear address, the latch bits that fired
 * kept for the verdict. */
FailureRecord baseParityAt(uint32_t linear, uint16_t latched);

#endif
