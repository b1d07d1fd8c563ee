/* The board tables and the lookups over them. */

#include "state/board_layouts.h"

/* ------------------------------------------------------------ IBM 5150 (PC) */

/* minuszerodegrees.net/5150/ram/5150_ram_16_64.htm: 4 banks of 16 KB,
 * 4116 chips, bank 0 0000-3FFFh soldered, banks 1-3 socketed. */
static const BoardBank kPc64Banks[] = {
    {0, 16, "16K-bit chips, type 4116", 1, 8, 1, 0, 0},
    {16, 16, "16K-bit chips, type 4116", 1, 8, 1, 1, 0},
    {32, 16, "16K-bit chips, type 4116", 1, 8, 1, 2, 0},
    {48, 16, "16K-bit chips, type 4116", 1, 8, 1, 3, 0},
};

/* minuszerodegrees.net/5150/ram/5150_ram_64_256.htm: 4 banks of 64 KB,
 * 4164 chips, bank n at n x 64 KB (bank 0 soldered); the /RAS and /CAS
 * decoding by A19-A16 (vcfed.com "I overclocked my IBM 5150", post 1328195). */
static const BoardBank kPc256Banks[] = {
    {0, 64, "64K-bit chips, type 4164", 1, 8, 1, 0, 0},
    {64, 64, "64K-bit chips, type 4164", 1, 8, 1, 1, 0},
    {128, 64, "64K-bit chips, type 4164", 1, 8, 1, 2, 0},
    {192, 64, "64K-bit chips, type 4164", 1, 8, 1, 3, 0},
};

/* ------------------------------------------------------------ IBM 5160 (XT) */

/* minuszerodegrees.net/5160/ram/IBM 5160 - Faulty RAM in bank 0.htm: all
 * banks of the 64-256KB board are 4164; vcfed post 1328195: four banks of
 * 64K-bit chips, decoded by a ROM. Bank 0 holds address 0 (its failure
 * stops the power-on test), so bank n is n x 64 KB. */
static const BoardBank kXt256Banks[] = {
    {0, 64, "64K-bit chips, type 4164", 1, 8, 1, 0, 0},
    {64, 64, "64K-bit chips, type 4164", 1, 8, 1, 1, 0},
    {128, 64, "64K-bit chips, type 4164", 1, 8, 1, 2, 0},
    {192, 64, "64K-bit chips, type 4164", 1, 8, 1, 3, 0},
};

/* Same page: on the 256-640KB board banks 0 and 1 are 41256 (256 KB a
 * bank of 8 + parity), banks 2 and 3 are 4164 (64 KB a bank): 640 KB in
 * all, in bank order. */
static const BoardBank kXt640Banks[] = {
    {0, 256, "256K-bit chips, type 41256", 1, 8, 1, 0, 0},
    {256, 256, "256K-bit chips, type 41256", 1, 8, 1, 1, 0},
    {512, 64, "64K-bit chips, type 4164", 1, 8, 1, 2, 0},
    {576, 64, "64K-bit chips, type 4164", 1, 8, 1, 3, 0},
};

/* ------------------------------------------------------------ IBM 5170 (AT) */

/* minuszerodegrees.net/5170/motherboard/5170_motherboard_revisions.htm:
 * type 1 board, 2 banks of 256 KB, stacked 128K-bit chips of type 41128,
 * 16 data + 2 parity chips a bank; runs with bank 0 alone, so bank 0 is
 * the low 256 KB.
 * minuszerodegrees.net/5170/cards/5170_memory_board_128K_640K_switches.htm:
 * the IBM 128KB/640KB Memory Expansion Option has a 128 KB bank (its bank
 * 1), which takes base memory from the 512 KB of the board to 640 KB, and a
 * 512 KB bank (its bank 0) whose start switches 1-5 set from 1 MB in 0.5 MB
 * steps; 1 MB, the first setting, is the one that gives contiguous
 * extended memory. The card's chip types are not in the sources found. */
static const BoardBank kAt1Banks[] = {
    {0, 256, "128K-bit chips, type 41128, stacked", 1, 16, 2, 0, 0},
    {256, 256, "128K-bit chips, type 41128, stacked", 1, 16, 2, 1, 0},
    {512, 128, NULL, 1, 16, 2, 1, 1},
    {1024, 512, NULL, 1, 16, 2, 0, 1},
};

/* Same pages: types 2 (06/10/85) and 3 (11/15/85), 1 bank of 512 KB,
 * 41256 chips, 16 data + 2 parity; the same option card above it. */
static const BoardBank kAt2Banks[] = {
    {0, 512, "256K-bit chips, type 41256", 1, 16, 2, 0, 0},
    {512, 128, NULL, 1, 16, 2, 1, 1},
    {1024, 512, NULL, 1, 16, 2, 0, 1},
};

/* ------------------------------------------------- Compaq Portable II (286) */

/* vcfed.com "Compaq Portable II, Recreating the 512/1536 Kbyte System
 * Memory Board": the system board's bank 0 is eighteen 256Kx1 chips, bank
 * 1 four 64Kx4 chips and two 64Kx1 chips; Compaq Portable II
 * Specifications p. 119 (manual at 38.142.81.21:8001): 64Kx4 banks take a
 * separate 64Kx1 chip for parity. A 16-bit bank of four x4 chips: one chip
 * for each four bits, taken here as D0-D3, D4-D7, D8-D11, D12-D15. */
static const BoardBank kCompaq2Banks[] = {
    {0, 512, "256K-bit chips, 256K x 1", 1, 16, 2, 0, 0},
    {512, 128, "64K x 4 chips", 4, 16, 2, 1, 0},
};

/* ------------------------------------------------ 386DX and 486 SIMM banks */

/* 32-bit data bus: four 30-pin SIMMs (8 bits each, 9 with parity) make a
 * bank, or one 72-pin SIMM (32 bits): karbosguide.com/hardware/module2e2.htm,
 * brainbell.com/tutors/A+/Hardware/Memory_Configuration.htm. The SIMM of
 * byte lane n holds the bytes whose address is n modulo 4 (the processor's
 * byte enables BE0#-BE3#). Banks count from 0 at address 0, each of the
 * chosen size. */

const BoardLayout kBoardLayouts[] = {
    {"PC64", "IBM PC 16KB-64KB system board", NULL, "the leftmost chip of the row", boardChips, kPc64Banks,
     4},
    {"PC256", "IBM PC 64KB-256KB system board", NULL, "the leftmost chip of the row", boardChips, kPc256Banks,
     4},
    {"XT256", "IBM XT 64KB-256KB system board", NULL, "the leftmost chip of the row", boardChips, kXt256Banks,
     4},
    {"XT640", "IBM XT 256KB-640KB system board", NULL, "the leftmost chip of the row", boardChips,
     kXt640Banks, 4},
    {"AT1", "IBM AT type 1 system board", "IBM 128KB/640KB Memory Expansion Option",
     "one of the 2 parity chips", boardChips, kAt1Banks, 4},
    {"AT2", "IBM AT type 2/3 system board", "IBM 128KB/640KB Memory Expansion Option",
     "one of the 2 parity chips", boardChips, kAt2Banks, 3},
    {"CPQ2", "Compaq Portable II system board", NULL, "one of the 2 parity chips", boardChips, kCompaq2Banks,
     2},
    {"SIMM30", "30-pin SIMM layout", NULL, "the parity chip of one of the 4 SIMMs", boardSimm30, NULL, 0},
    {"SIMM72", "72-pin SIMM layout", NULL, "the parity bits of the SIMM", boardSimm72, NULL, 0},
};
MEMSIFT_STATIC_ASSERT(sizeof kBoardLayouts / sizeof kBoardLayouts[0] == kBoardLayoutCount, layoutCountHolds);

const BoardChoice kBoardChoices[] = {
    {0, 0, "PC64"},
    {1, 0, "PC256"},
    {2, 0, "XT256"},
    {3, 0, "XT640"},
    {4, 0, "AT1"},
    {5, 0, "AT2"},
    {6, 0, "CPQ2"},
    {7, 256, "SIMM30:256K"},
    {7, 1024, "SIMM30:1M"},
    {7, 2048, "SIMM30:2M"},
    {7, 4096, "SIMM30:4M"},
    {8, 1024, "SIMM72:1M"},
    {8, 2048, "SIMM72:2M"},
    {8, 4096, "SIMM72:4M"},
    {8, 8192, "SIMM72:8M"},
    {8, 16384, "SIMM72:16M"},
    {8, 32768, "SIMM72:32M"},
};
MEMSIFT_STATIC_ASSERT(sizeof kBoardChoices / sizeof kBoardChoices[0] == kBoardChoiceCount, choiceCountHolds);

const BoardBank* boardBankAt(const BoardLayout* layout, uint32_t linearK) {
    uint16_t i;
    for (i = 0; i < layout->bankCount; ++i) {
        const BoardBank* bank = &layout->banks[i];
        if (linearK >= bank->startK && linearK - bank->startK < bank->sizeK)
            return bank;
    }
    return NULL;
}

uint32_t simmBankK(const BoardChoice* choice) {
    return kBoardLayouts[choice->layout].kind == boardSimm30 ? (uint32_t)choice->simmK * 4 : choice->simmK;
}

const BoardChoice* chosenBoard(uint16_t boardChoice) {
    return boardChoice == 0 || boardChoice > kBoardChoiceCount ? NULL : &kBoardChoices[boardChoice - 1];
}
