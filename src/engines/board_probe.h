/* Short probes after a base memory failure for the faults a pattern cannot
 * tell from a bad chip: a chip address line that does not switch (two
 * addresses reach the same cells), and a bank that does not answer at all
 * (its /RAS or /CAS). The report then names the line or the bank's control
 * lines instead of sending the repairer to the chips. */
#ifndef MEMSIFT_ENGINES_BOARD_PROBE_H
#define MEMSIFT_ENGINES_BOARD_PROBE_H

#include "machine/portable.h"

#include "state/failure_record.h"
#include "state/run_state.h"

typedef struct BoardDiagnosis {
    uint16_t what; /* Diagnosis */
    uint16_t detail;
} BoardDiagnosis;

/* The probes at a base read error's byte, in the bank of bankBytes bytes
 * from bankStart with busBytes bytes a cell (1 or 2). They write only
 * bytes of that bank below baseMemoryK, outside the program's image and
 * the first 4 KB. */
BoardDiagnosis probeBaseFailure(const FailureRecord* failure, uint32_t bankStart, uint32_t bankBytes,
                                uint16_t busBytes, uint16_t baseMemoryK);

#endif
