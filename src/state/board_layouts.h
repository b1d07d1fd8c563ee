/* Where the RAM banks of known system boards sit, so that a report can name
 * the row of chips (or the SIMM) the repairer can actually find. Data only:
 * the program words, the status line, the reports and the host's table all
 * read it.
 *
 * Chips are named by the data bit they hold, as IBM's power-on "xxyy 201"
 * codes name them (yy: 00 the parity chip, 01 the D0 chip, 02 D1 ... 80 D7):
 * R. C. Brenner, "IBM PC Troubleshooting & Repair Guide" (Sams), quoted in
 * comp.sys.ibm.pc, 21 May 1987 (usenet.trashworldnews.com/?thread=348279);
 * minuszerodegrees.net/5150/ram/5150_ram_16_64.htm ("Value of 'bb'").
 * The published socket numbers (U...) exist only as board diagrams, so no
 * socket is named here. */
#ifndef MEMSIFT_STATE_BOARD_LAYOUTS_H
#define MEMSIFT_STATE_BOARD_LAYOUTS_H

#include "machine/portable.h"

typedef struct BoardBank {
    uint32_t startK; /* first KB, linear */
    uint32_t sizeK;
    const char* chips; /* chip type as the documentation gives it, or NULL */
    uint8_t chipBits;  /* bits per data chip: 1, or 4 for x4 chips */
    uint8_t dataBits;  /* width of the bank: 8 or 16 */
    uint8_t parityChips;
    uint8_t number;   /* the bank's number in the documentation */
    uint8_t onOption; /* 0 the system board, 1 the board's memory option card */
} BoardBank;

typedef enum BoardKind {
    boardChips = 0,  /* rows of chips, one BoardBank each */
    boardSimm30 = 1, /* banks of four 30-pin SIMMs, one per byte lane */
    boardSimm72 = 2  /* banks of one 72-pin SIMM */
} BoardKind;

typedef struct BoardLayout {
    const char* code;       /* after B in the program word */
    const char* name;       /* the board, for "bank N of the ..." */
    const char* optionName; /* the memory option its option banks sit on, or NULL */
    const char* parityChip; /* where a bank's parity chip is, for a parity report */
    BoardKind kind;
    const BoardBank* banks;
    uint8_t bankCount;
} BoardLayout;

/* The known boards, each a row of data with its sources (board_layouts.cpp). */
enum { kBoardLayoutCount = 9 };
extern const BoardLayout kBoardLayouts[];

/* A choice of the B word and the B key: a layout, and for SIMM layouts the
 * size of one SIMM. The sizes are the ones the SIMM sources above list. */
typedef struct BoardChoice {
    uint8_t layout;   /* index into kBoardLayouts */
    uint16_t simmK;   /* SIMM size in KB; 0 for boards of chips */
    const char* word; /* as shown on the status line, after "B" */
} BoardChoice;

enum { kBoardChoiceCount = 17 };
extern const BoardChoice kBoardChoices[];

/* The bank of a board of chips that holds the KB at linearK, or NULL
 * (an address beyond the board's banks). */
const BoardBank* boardBankAt(const BoardLayout* layout, uint32_t linearK);

/* The KB of one bank of a SIMM layout: four 30-pin SIMMs, or one 72-pin. */
uint32_t simmBankK(const BoardChoice* choice);

/* The choice a Settings::boardChoice names, or NULL for none. */
const BoardChoice* chosenBoard(uint16_t boardChoice);

#endif
