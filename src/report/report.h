/* Failure reports, their one output path, the echo and the alarm tune. */
#ifndef MEMSIFT_REPORT_REPORT_H
#define MEMSIFT_REPORT_REPORT_H

#include "machine/portable.h"

#include "state/program_state.h"

/* ---------------------------------------------------------------- failure report */

void reportFailure(const ProgramState* state);
void printParityChipVerdict(const ProgramState* state);
void printOtherHardwareVerdict(const ProgramState* state);

/* ---------------------------------------------------------------- bank location */

void printOrdinal(const ProgramState* state, int16_t number);
void printBaseBank(const ProgramState* state);
void printExpandedBank(const ProgramState* state);
void printExtendedBank(const ProgramState* state);

/* ---------------------------------------------------------------- board location */

/* With a board chosen: the bank at a linear address in the board's own
 * words, after "This address is in "; false when no board is chosen or the
 * address is beyond its banks (nothing printed then). */
bool printBoardBank(const ProgramState* state, uint32_t linear);
void printOffBoardNote(const ProgramState* state);
void printExpandedBoardNote(const ProgramState* state);
/* After the bit table: the chips (or SIMMs) that hold the failing bits. */
void printBoardChips(const ProgramState* state, uint32_t linear);
void printBoardParityChip(const ProgramState* state, uint32_t linear);

/* ---------------------------------------------------------------- bit diagnosis */

typedef enum BitRowStyle { bitRowDigits = 0, bitRowMarks = 1 } BitRowStyle;

void printBitDiagnosis(const ProgramState* state);
void printBitRow(const ProgramState* state, uint16_t value, BitRowStyle style);

/* ---------------------------------------------------------------- output, echo, tune */

void printAndEcho(const ProgramState* state, const char* text);
void echoText(const ProgramState* state, const char* text);
void playAlarmTune(void);
void playNote(uint16_t divisor, uint16_t ticks);

typedef struct TuneEntry {
    uint16_t divisor; /* PIT channel 2 count; 0 ends the tune */
    uint16_t ticks;   /* BIOS timer ticks */
} TuneEntry;
extern const TuneEntry alarmTune[22];

#endif
