/* Bank, chip and SIMM names on a chosen board's layout: what the repairer
 * finds on the board in front of them, in place of banks counted by chip
 * size. */
#include "report/report.h"
#include "report/report_internal.h"
#include "state/bank_geometry.h"
#include "state/board_layouts.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

typedef struct BoardPlace {
    const BoardLayout* layout;
    const BoardBank* row; /* NULL on SIMM layouts */
    uint32_t bank;
    uint32_t bankK;
} BoardPlace;

static bool locate(const BoardChoice* choice, uint32_t linear, BoardPlace* place) {
    const BoardLayout* layout = &kBoardLayouts[choice->layout];
    place->layout = layout;
    place->row = NULL;
    if (layout->kind != boardChips) {
        place->bankK = simmBankK(choice);
        place->bank = linear / (place->bankK * 1024);
        return true;
    }
    place->row = boardBankAt(layout, linear / 1024);
    if (place->row == NULL)
        return false;
    place->bank = place->row->number;
    place->bankK = place->row->sizeK;
    return true;
}

static const char* laneOrdinal(uint16_t lane) {
    static const char* const names[] = {"1st", "2nd", "3rd", "4th"};
    return names[lane & 3];
}

/* The chips line, kept within 79 columns: a piece that would pass them
 * goes on a line of its own, under the first chip. */
typedef struct ChipLine {
    bool first;
    uint16_t column;
} ChipLine;

enum { kChipLineWidth = 79, kChipListIndent = 16 };

static void putChipPiece(const ProgramState* state, ChipLine* line, const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0')
        ++length;
    if (line->column + length > kChipLineWidth) {
        printAndEcho(state, "\n                ");
        line->column = kChipListIndent;
        if (text[0] == ' ') {
            ++text;
            --length;
        }
    }
    printAndEcho(state, text);
    line->column = (uint16_t)(line->column + length);
}

/* Failing bits of one byte, high bit first, each chip named once: by its
 * data bit, or by the four bits of a x4 chip. */
static void printByteChips(const ProgramState* state, const BoardPlace* place, uint32_t byteAddress,
                           uint16_t bits, ChipLine* line) {
    const BoardBank* row = place->row;
    int16_t previous = -1;
    int16_t bit;
    char name[16];
    for (bit = 7; bit >= 0; --bit) {
        uint16_t data;
        if ((bits & (1u << bit)) == 0)
            continue;
        data = row->dataBits == 16 ? (uint16_t)((uint16_t)(byteAddress & 1) * 8 + (uint16_t)(bit))
                                   : (uint16_t)(bit);
        if (row->chipBits == 4)
            data = (uint16_t)(data & ~3u);
        if ((int16_t)(data) == previous)
            continue;
        previous = (int16_t)(data);
        if (!line->first)
            putChipPiece(state, line, ",");
        if (row->chipBits == 4) {
            formatText(name, sizeof name, " D%u-D%u", (unsigned)(data), (unsigned)(data + 3));
        } else {
            formatText(name, sizeof name, " D%u", (unsigned)(data));
        }
        /* The first chip follows the line's own space. */
        putChipPiece(state, line, line->first ? name + 1 : name);
        line->first = false;
    }
}

/* "the 3rd SIMM (byte lane 2)", or both lanes of a word. */
static void printSimmLanes(const ProgramState* state, const BoardPlace* place, const uint16_t* lanes,
                           uint16_t count) {
    if (place->layout->kind == boardSimm72) {
        printFormatted(state,
                       count == 1 ? "SIMM to check:  the SIMM (byte lane %u)"
                                  : "SIMM to check:  the SIMM (byte lanes %u, %u)",
                       (unsigned)(lanes[0]), (unsigned)(count == 1 ? 0 : lanes[1]));
        return;
    }
    printAndEcho(state, count == 1 ? "SIMM to check:  the " : "SIMMs to check: the ");
    printAndEcho(state, laneOrdinal(lanes[0]));
    if (count == 1) {
        printFormatted(state, " SIMM (byte lane %u)", (unsigned)(lanes[0]));
        return;
    }
    printAndEcho(state, " and ");
    printAndEcho(state, laneOrdinal(lanes[1]));
    printFormatted(state, " SIMMs (byte lanes %u, %u)", (unsigned)(lanes[0]), (unsigned)(lanes[1]));
}

bool printBoardBank(const ProgramState* state, uint32_t linear) {
    const BoardChoice* choice = chosenBoard(state->settings.boardChoice);
    BoardPlace place;
    const BoardLayout* layout;
    if (choice == NULL || !locate(choice, linear, &place))
        return false;
    reportTrail()->bank = (int16_t)(place.bank);
    reportTrail()->hasSpan = boardBankOf(choice, linear, &reportTrail()->span) ? 1 : 0;
    layout = place.layout;
    if (place.row != NULL && place.row->onOption != 0) {
        /* After "Base memory parity error in " a long card name would pass column 79. */
        const uint16_t column = state->failure.kind == kindBaseParity ? 28 : 19;
        uint16_t length = 0;
        while (layout->optionName[length] != '\0')
            ++length;
        printFormatted(state,
                       column + 14 + length > kChipLineWidth ? "bank %lu of the\n                   "
                                                             : "bank %lu of the ",
                       (unsigned long)(place.bank));
        printAndEcho(state, layout->optionName);
        printFormatted(state, "\n                   (its %lu KB bank, beside the ",
                       (unsigned long)(place.bankK));
        printAndEcho(state, layout->name);
        printAndEcho(state, ").\n");
        return true;
    }
    printFormatted(state, "bank %lu of the ", (unsigned long)(place.bank));
    printAndEcho(state, layout->name);
    printAndEcho(state, "\n                   (");
    if (place.row != NULL) {
        printAndEcho(state, place.row->chips);
    } else if (layout->kind == boardSimm30) {
        printFormatted(state, "four %u KB SIMMs, %lu KB a bank", (unsigned)(choice->simmK),
                       (unsigned long)(place.bankK));
    } else {
        printFormatted(state, "one %u KB SIMM a bank", (unsigned)(choice->simmK));
    }
    printAndEcho(state, ").\n");
    return true;
}

void printOffBoardNote(const ProgramState* state) {
    const BoardChoice* choice = chosenBoard(state->settings.boardChoice);
    if (choice == NULL)
        return;
    printAndEcho(state, "On a memory card: beyond the banks of the ");
    printAndEcho(state, kBoardLayouts[choice->layout].name);
    printAndEcho(state, ".\n");
}

void printExpandedBoardNote(const ProgramState* state) {
    if (chosenBoard(state->settings.boardChoice) == NULL)
        return;
    printAndEcho(state, "Expanded pages have no fixed place on the chosen board: banks by chip size.\n");
}

void printBoardChips(const ProgramState* state, uint32_t linear) {
    const BoardChoice* choice = chosenBoard(state->settings.boardChoice);
    const uint16_t difference = (uint16_t)(state->failure.dataFound ^ state->failure.dataExpected);
    /* The bytes the table shows, high first. */
    uint32_t addresses[2];
    uint16_t bits[2];
    uint16_t count = 0;
    BoardPlace place;
    uint16_t lanes[2];
    uint16_t laneCount = 0;
    ChipLine line;
    char suffix[32];
    uint16_t i;
    line.first = true;
    line.column = 0;
    if (choice == NULL)
        return;
    place.row = NULL;
    place.bank = 0;
    if (wideBus(state)) {
        addresses[count] = linear + 1;
        bits[count++] = (uint16_t)(difference >> 8);
        addresses[count] = linear;
        bits[count++] = (uint16_t)(difference & 0xFF);
    } else if (!narrowTableShowsHighByte(&state->failure)) {
        addresses[count] = linear;
        bits[count++] = (uint16_t)(difference & 0xFF);
    } else {
        addresses[count] = linear + 1;
        bits[count++] = (uint16_t)(difference >> 8);
    }
    for (i = 0; i < count; ++i) {
        if (bits[i] == 0 || !locate(choice, addresses[i], &place))
            continue;
        if (place.row == NULL) {
            lanes[laneCount++] = (uint16_t)(addresses[i] & 3);
            continue;
        }
        if (line.first)
            putChipPiece(state, &line,
                         place.row->chipBits == 4 ? "Chips to check: x4 chips " : "Chips to check: ");
        printByteChips(state, &place, addresses[i], bits[i], &line);
    }
    if (laneCount != 0)
        printSimmLanes(state, &place, lanes, laneCount);
    if (line.first && laneCount == 0)
        return;
    if (place.row != NULL && place.row->onOption != 0) {
        formatText(suffix, sizeof suffix, " of the card's bank %lu", (unsigned long)(place.bank));
        putChipPiece(state, &line, suffix);
        putChipPiece(state, &line, place.row->chips == NULL ? " (its chips are named by data bit)." : ".");
        printAndEcho(state, "\n");
        return;
    }
    formatText(suffix, sizeof suffix, " of bank %lu.", (unsigned long)(place.bank));
    putChipPiece(state, &line, suffix);
    printAndEcho(state, "\n");
}

void printBoardParityChip(const ProgramState* state, uint32_t linear) {
    const BoardChoice* choice = chosenBoard(state->settings.boardChoice);
    BoardPlace place;
    if (choice == NULL || !locate(choice, linear, &place))
        return;
    /* A parity sample does not tell the byte, so not the SIMM of a bank of four. */
    printAndEcho(state, "Parity chip:    ");
    printAndEcho(state, place.layout->parityChip);
    printFormatted(state, " of bank %lu.\n", (unsigned long)(place.bank));
}
