/* Which bank of RAM chips holds the failing address (state/bank_geometry.h),
 * named as an English ordinal with the bank's size. */
#include "report/report.h"
#include "report/report_internal.h"
#include "state/bank_geometry.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

/* The bank the first report line names goes into the trail as printed. */
static void printBankOrdinal(const ProgramState* state, const BankSpan* span) {
    // Filled before the number is printed, so the trail holds the same bank and span as the text.
    reportTrail()->bank = (int16_t)(span->number);
    reportTrail()->span = *span;
    reportTrail()->hasSpan = 1;
    printOrdinal(state, (int16_t)(span->number));
}

void printOrdinal(const ProgramState* state, int16_t number) {
    // Numbers under 20 are taken whole, so 11 to 13 end in "th". From 20 on the last digit
    // decides: 22 gives r = 2 and "22nd".
    const int16_t r = number >= 20 ? (int16_t)(number % 10) : number;
    printFormatted(state, "%d", (int)(number));
    printAndEcho(state, r == 1 ? "st" : r == 2 ? "nd" : r == 3 ? "rd" : "th");
}

// A chosen board's layout answers first. When printBoardBank returns false it has printed nothing,
// and the bank is counted by the chip size setting instead.
void printBaseBank(const ProgramState* state) {
    const uint16_t segment = state->failure.addressHigh;
    const uint16_t offset = state->failure.addressLow;
    BankSpan span;
    uint16_t m;
    // The cast keeps the product in 32 bits: segment 9000h becomes 90000h, which 16 bits cannot
    // hold.
    if (printBoardBank(state, (uint32_t)(segment)*16u + offset))
        return;
    printAndEcho(state, "the ");
    span = baseBankByChips(state->settings.chipSizeK, wideBus(state), segment, offset);
    printBankOrdinal(state, &span);
    if (span.number == 1) {
        printAndEcho(state, " bank of base RAM.\n");
        printOffBoardNote(state);
        return;
    }
    printFormatted(state, " %dk bank of base RAM.\n", (int)(span.bytes / 1024));
    // This test and the larger bank's number below go by the segment alone; the offset is not
    // added in.
    if (state->settings.chipSizeK == 16 && bankShiftRight(segment, 12) == 0) {
        printOffBoardNote(state);
        return;
    }
    /* Banks four times as large, in case the chips are bigger than the user said. */
    printAndEcho(state, "                      (");
    // A shift of 12 counts a segment in 64K steps (1000h paragraphs), and the chip size adds its
    // own shift to that. A 16-bit bus takes one more bit off, as its banks are twice as large.
    m = bankShiftRight(segment, (uint16_t)(chipBankShift(state->settings.chipSizeK) + 12));
    if (wideBus(state))
        m = bankShiftRight(m, 1);
    // m counts from 0, the printed ordinals from 1.
    printOrdinal(state, (int16_t)(m + 1));
    printFormatted(state, " %dk bank)\n", (int)(span.bytes / 1024 * 4));
    printOffBoardNote(state);
}

// Here addressHigh is a page number, not a segment. The board layout is not asked for a bank; the
// chip size setting decides alone, and the span of the first guess goes into the trail.
void printExpandedBank(const ProgramState* state) {
    const uint16_t page = state->failure.addressHigh;
    const BankSpan span = expandedBankByChips(state->settings.chipSizeK, wideBus(state), page);
    uint16_t m;
    printBankOrdinal(state, &span);
    if (span.number == 1) {
        printAndEcho(state, " bank of expanded RAM.\n");
        printExpandedBoardNote(state);
        return;
    }
    printFormatted(state, " %dk bank of expanded RAM.\n", (int)(span.bytes / 1024));
    /* The parity message is two columns wider than the read-error one. */
    if (state->failure.kind == kindExpandedParity)
        printAndEcho(state, "  ");
    printAndEcho(state, "                                 (");
    // The shift starts at 2 where base RAM has 12: four 16K pages make the same 64K step.
    m = bankShiftRight(page, (uint16_t)(chipBankShift(state->settings.chipSizeK) + 2));
    if (wideBus(state))
        m = bankShiftRight(m, 1);
    printOrdinal(state, (int16_t)(m + 1));
    printFormatted(state, " %dk bank)\n", (int)(span.bytes / 1024 * 4));
    printExpandedBoardNote(state);
}

// The address is linear here: addressHigh holds the bits from 16 up, so 12h and 3456h print as
// 123456 and stand for 123456h. The trail gets the same digits as the screen.
void printExtendedBank(const ProgramState* state) {
    const uint16_t high = state->failure.addressHigh;
    const uint16_t low = state->failure.addressLow;
    BankSpan span;
    formatText(reportTrail()->address, sizeof reportTrail()->address, "%02X%04X", (unsigned)(high),
               (unsigned)(low));
    printFormatted(state, "%02X%04X\n", (unsigned)(high), (unsigned)(low));
    printAndEcho(state, "This address is in ");
    if (printBoardBank(state, (uint32_t)(high) << 16 | low))
        return;
    printAndEcho(state, "the ");
    span = extendedBankByChips(state->settings.chipSizeK, (uint32_t)(high) << 16 | low);
    printBankOrdinal(state, &span);
    printFormatted(state, " %d", (int)(span.bytes / 1024));
    printAndEcho(state, "k bank of extended RAM.\n");
    printOffBoardNote(state);
}
