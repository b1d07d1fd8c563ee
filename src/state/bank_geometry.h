/* Which bank of RAM holds an address, as the reports count banks: by the
 * chip size the user gave, or by the chosen board's own banks. The
 * program's reports and the host's report page both take their banks from
 * here, so that the two never disagree. */
#ifndef MEMSIFT_STATE_BANK_GEOMETRY_H
#define MEMSIFT_STATE_BANK_GEOMETRY_H

#include "machine/portable.h"

#include "state/board_layouts.h"

typedef struct BankSpan {
    uint16_t number; /* as the report names it: the n-th bank (from 1) by chip size, the board's own number */
    uint32_t start;  /* its first byte: linear in base and extended memory, page x 16 KB in expanded */
    uint32_t bytes;
    uint8_t onOption; /* a board's bank on its memory option card */
} BankSpan;

/* A shift of a 16-bit value by 16 or more gives 0. */
uint16_t bankShiftRight(uint16_t value, uint16_t by);

/* Banks of 256K and 1024K chips are 256 KB a byte wide; smaller ones 64 KB.
 * On a 16-bit bus two byte-wide banks side by side form one: the numbers
 * halve and the sizes double. */
uint16_t chipBankShift(uint16_t chipSizeK);
uint16_t chipBankK(uint16_t chipSizeK);

/* Base memory at segment:offset by chip size. 16K chips fill the first 64 KB
 * of a board in 16 KB banks. */
BankSpan baseBankByChips(uint16_t chipSizeK, bool wide, uint16_t segment, uint16_t offset);

/* Expanded memory's page by chip size, counted from its first page. */
BankSpan expandedBankByChips(uint16_t chipSizeK, bool wide, uint16_t page);

/* Extended memory at a physical address, counted from the 1 MB line: banks
 * of 2 MB with 1024K chips, else 512 KB. */
BankSpan extendedBankByChips(uint16_t chipSizeK, uint32_t physical);

/* The chosen board's bank that holds a linear address: a row of chips, or a
 * bank of SIMMs. False beyond the board's banks of chips, or with no board. */
bool boardBankOf(const BoardChoice* choice, uint32_t linear, BankSpan* span);

#endif
