/* What the report routines share among themselves: the scratch text buffer
 * for formatted pieces, the tiny formatter that fills it, and the trail of
 * values a report printed, which ends up in the machine-readable note. */
#ifndef MEMSIFT_REPORT_REPORT_INTERNAL_H
#define MEMSIFT_REPORT_REPORT_INTERNAL_H

#include <stdarg.h>
#include "machine/portable.h"

#include "state/bank_geometry.h"
#include "state/program_state.h"

/* The longest formatted piece is 29 characters.
 * The scratch buffer of the formatted pieces. */
char* reportScratch(void);
enum { kReportScratchBytes = 80 };

/* printf-style formatting of %d %u %X %x %% with an optional 0 flag,
 * width and l length (a long argument). Always NUL-terminates; truncates at
 * the capacity. Returns the length written. */
uint16_t formatText(char* buffer, uint16_t capacity, const char* format, ...) MEMSIFT_PRINTF(3, 4);
uint16_t formatTextV(char* buffer, uint16_t capacity, const char* format, va_list values);

/* Formats into reportScratch() and writes it with printAndEcho. */
void printFormatted(const ProgramState* state, const char* format, ...) MEMSIFT_PRINTF(2, 3);

/* A 16-bit bus: the bit table shows both bytes of the word. */
bool wideBus(const ProgramState* state);

/* On an 8-bit bus the table shows one byte: the one at the failing address
 * when it differs, else the one after it (the word's high byte). */
bool narrowTableShowsHighByte(const FailureRecord* failure);

typedef struct ReportTrail {
    char address[12]; /* the address as printed (8 digits at most), empty when none was */
    int16_t bank;     /* first bank ordinal printed, -1 when none was */
    char bits[48];    /* failing bits as the table marks them: "High:7,6,...,0 Low:7,...,0" at most */
    uint16_t hasBits;
    uint16_t tableBits; /* the same as a word: bits 8-15 the byte after the address */
    BankSpan span;      /* the bank the first line names */
    uint16_t hasSpan;
} ReportTrail;
/* What the report printed, for its note; filled as the pieces are written. */
ReportTrail* reportTrail(void);

#endif
