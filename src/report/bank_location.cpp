// Which bank of RAM chips holds the failing address (state/bank_geometry.h),
// named as an English ordinal with the bank's size.
#include "report/report.h"
#include "report/report_internal.h"
#include "state/bank_geometry.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

namespace {

// The bank the first report line names goes into the trail as printed.
void printBankOrdinal(const ProgramState& state, const BankSpan& span) {
    reportTrail().bank = static_cast<int16_t>(span.number);
    reportTrail().span = span;
    reportTrail().hasSpan = 1;
    printOrdinal(state, static_cast<int16_t>(span.number));
}

}  // namespace

void printOrdinal(const ProgramState& state, int16_t number) {
    printFormatted(state, "%d", static_cast<int>(number));
    int16_t r = number >= 20 ? static_cast<int16_t>(number % 10) : number;
    printAndEcho(state, r == 1 ? "st" : r == 2 ? "nd" : r == 3 ? "rd" : "th");
}

void printBaseBank(const ProgramState& state) {
    uint16_t segment = state.failure.addressHigh;
    uint16_t offset = state.failure.addressLow;
    if (printBoardBank(state, uint32_t(segment) * 16u + offset))
        return;
    printAndEcho(state, "the ");
    const BankSpan span = baseBankByChips(state.settings.chipSizeK, wideBus(state), segment, offset);
    printBankOrdinal(state, span);
    if (span.number == 1) {
        printAndEcho(state, " bank of base RAM.\n");
        printOffBoardNote(state);
        return;
    }
    printFormatted(state, " %dk bank of base RAM.\n", static_cast<int>(span.bytes / 1024));
    if (state.settings.chipSizeK == 16 && bankShiftRight(segment, 12) == 0) {
        printOffBoardNote(state);
        return;
    }
    // Banks four times as large, in case the chips are bigger than the user said.
    printAndEcho(state, "                      (");
    uint16_t m = bankShiftRight(segment, static_cast<uint16_t>(chipBankShift(state.settings.chipSizeK) + 12));
    if (wideBus(state))
        m = bankShiftRight(m, 1);
    printOrdinal(state, static_cast<int16_t>(m + 1));
    printFormatted(state, " %dk bank)\n", static_cast<int>(span.bytes / 1024 * 4));
    printOffBoardNote(state);
}

void printExpandedBank(const ProgramState& state) {
    uint16_t page = state.failure.addressHigh;
    const BankSpan span = expandedBankByChips(state.settings.chipSizeK, wideBus(state), page);
    printBankOrdinal(state, span);
    if (span.number == 1) {
        printAndEcho(state, " bank of expanded RAM.\n");
        printExpandedBoardNote(state);
        return;
    }
    printFormatted(state, " %dk bank of expanded RAM.\n", static_cast<int>(span.bytes / 1024));
    // The parity message is two columns wider than the read-error one.
    if (state.failure.kind == kindExpandedParity)
        printAndEcho(state, "  ");
    printAndEcho(state, "                                 (");
    uint16_t m = bankShiftRight(page, static_cast<uint16_t>(chipBankShift(state.settings.chipSizeK) + 2));
    if (wideBus(state))
        m = bankShiftRight(m, 1);
    printOrdinal(state, static_cast<int16_t>(m + 1));
    printFormatted(state, " %dk bank)\n", static_cast<int>(span.bytes / 1024 * 4));
    printExpandedBoardNote(state);
}

void printExtendedBank(const ProgramState& state) {
    uint16_t high = state.failure.addressHigh;
    uint16_t low = state.failure.addressLow;
    formatText(reportTrail().address, sizeof reportTrail().address, "%02X%04X", static_cast<unsigned>(high),
               static_cast<unsigned>(low));
    printFormatted(state, "%02X%04X\n", static_cast<unsigned>(high), static_cast<unsigned>(low));
    printAndEcho(state, "This address is in ");
    if (printBoardBank(state, uint32_t(high) << 16 | low))
        return;
    printAndEcho(state, "the ");
    const BankSpan span = extendedBankByChips(state.settings.chipSizeK, uint32_t(high) << 16 | low);
    printBankOrdinal(state, span);
    printFormatted(state, " %d", static_cast<int>(span.bytes / 1024));
    printAndEcho(state, "k bank of extended RAM.\n");
    printOffBoardNote(state);
}
