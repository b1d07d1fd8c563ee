/* What changes while the program runs: the working copies the survey
 * starts, the cycle, and the flags of the menu and the base test. */
#ifndef MEMSIFT_STATE_RUN_STATE_H
#define MEMSIFT_STATE_RUN_STATE_H

#include "machine/portable.h"

/* What the probes after a failure found of the board around the chips. */
typedef enum Diagnosis {
    diagnosisNone = 0,
    diagnosisAddressLine = 1, /* detail: the chip address line */
    diagnosisDeadBank = 2,
    diagnosisRefresh = 3, /* words in more than one unit faded while left alone */
    diagnosisDataLine = 4 /* detail: the data line, failing alike in more than one bank */
} Diagnosis;

typedef struct RunState {
    uint16_t cycleNumber;
    uint16_t baseMemoryTested;  /* flag: DOS and low memory are overwritten */
    uint16_t menuNeedsRedraw;   /* flag: the lower screen no longer shows the menu */
    uint16_t testableBaseK;     /* 0 once base memory is untestable */
    uint16_t expandedMemoryK;   /* 0 once base memory was tested */
    uint16_t relocationSegment; /* where the base test moves the program */
    uint16_t homeSegment;       /* where the program runs between tests */
    uint16_t loadSegment;       /* where DOS loaded it; left for good when its RAM fails */
    uint16_t passedUnits;       /* base units (bit = segment >> 12) verified in this section */
    uint16_t boardWasShown;     /* flag: the status line has shown a board, wider than a chip size */
    uint16_t marchWasShown;     /* flag: the status line has shown the march test */
    uint16_t testMask;          /* of the test run in progress: 1 base, 2 expanded, 4 extended */
    uint16_t diagnosis;         /* of the failure reported next: a Diagnosis */
    uint16_t diagnosisDetail;
    uint16_t lineFailedAt;        /* 1 + the data line alone in a read error's bits, 0 none yet */
    uint32_t lineBankStart;       /* the bank it first failed in */
    int16_t lineLevel;            /* the level it read there: 0 or 1 */
    uint16_t extendedMarchFailed; /* flag: the extended section stopped in its march */
} RunState;

#endif
