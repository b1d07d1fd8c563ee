/* Short probes after a base memory failure for the faults a pattern cannot
 * tell from a bad chip: a chip address line that does not switch (two
 * addresses reach the same cells), a bank that does not answer at all (its
 * /RAS or /CAS), and a data line that fails in other banks too (the banks
 * share it). The report then names the line or the bank's control lines
 * instead of sending the repairer to the chips. */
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

/* The address-line probe at an extended read error's byte, in the same
 * way, through the block move; it writes only bytes of that bank in the
 * extended memory the last run tested. */
BoardDiagnosis probeExtendedFailure(const FailureRecord* failure, uint32_t bankStart, uint32_t bankBytes,
                                    uint16_t busBytes);
/* Through the extended engine's buffer: the word at an even physical
 * address, read (what it holds) or written with value (value); and the
 * end of the memory its last run tested. */
uint16_t extendedWord(uint32_t physical, uint16_t value, bool write);
uint32_t extendedProbeEnd(void);

/* The one data line of a bus busBytes wide that all of a read error's
 * failing bits lie on, the word's low byte at byteAddress; -1 when they lie
 * on more than one. */
int16_t failingDataLine(const FailureRecord* failure, uint32_t byteAddress, uint16_t busBytes);

/* The level a data line holds throughout the bank: 0 or 1 when each byte
 * probed on its lane, spread over the bank, reads the line stuck there
 * (written set and clear) and no other bit wrong; -1 when one reads it
 * right, they differ, or fewer than two bytes may be written. The bank
 * starts on a bus word. */
int16_t bankDataLineLevel(uint32_t bankStart, uint32_t bankBytes, uint16_t line, uint16_t baseMemoryK);

#endif
