// Which bank of RAM chips holds the failing address, named as an English
// ordinal with the bank's size. On a 16-bit bus two byte-wide banks side by
// side form one bank, so bank numbers halve and sizes double.
#include "report/report.h"
#include "report/report_internal.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

namespace {

// A shift of a 16-bit value by 16 or more gives 0.
uint16_t shiftRight(uint16_t value, uint16_t by) {
    return by >= 16 ? 0 : static_cast<uint16_t>(value >> by);
}

// Bank numbers on the first report line go into the trail as printed.
void printBankOrdinal(const ProgramState& state, uint16_t bank) {
    reportTrail().bank = static_cast<int16_t>(bank);
    printOrdinal(state, static_cast<int16_t>(bank));
}

}  // namespace

void printOrdinal(const ProgramState& state, int16_t number) {
    printFormatted(state, "%d", static_cast<int>(number));
    int16_t r = number >= 20 ? static_cast<int16_t>(number % 10) : number;
    printAndEcho(state, r == 1 ? "st" : r == 2 ? "nd" : r == 3 ? "rd" : "th");
}

void printBaseBank(const ProgramState& state, uint16_t bankShift, uint16_t bankSizeK) {
    uint16_t segment = state.failure.addressHigh;
    uint16_t offset = state.failure.addressLow;
    if (printBoardBank(state, uint32_t(segment) * 16u + offset))
        return;
    printAndEcho(state, "the ");
    uint16_t sizeK = bankSizeK;
    uint16_t n;
    if (state.settings.chipSizeK == 16 && shiftRight(segment, 12) == 0) {
        // 16K chips fill the first 64 KB of a board in 16 KB banks.
        n = static_cast<uint16_t>(shiftRight(offset, 14) + shiftRight(segment, 10));
        sizeK = 16;
    } else {
        n = shiftRight(shiftRight(segment, 12), static_cast<uint16_t>(bankShift - 2));
    }
    if (wideBus(state))
        n = shiftRight(n, 1);
    n = static_cast<uint16_t>(n + 1);
    printBankOrdinal(state, n);
    if (n == 1) {
        printAndEcho(state, " bank of base RAM.\n");
        printOffBoardNote(state);
        return;
    }
    printFormatted(state, " %dk bank of base RAM.\n", static_cast<int>(wideBus(state) ? sizeK * 2 : sizeK));
    if (sizeK == 16) {
        printOffBoardNote(state);
        return;
    }
    // Banks four times as large, in case the chips are bigger than the user said.
    printAndEcho(state, "                      (");
    uint16_t m = shiftRight(segment, static_cast<uint16_t>(bankShift + 12));
    if (wideBus(state))
        m = shiftRight(m, 1);
    printOrdinal(state, static_cast<int16_t>(m + 1));
    printFormatted(state, " %dk bank)\n", static_cast<int>(wideBus(state) ? sizeK * 8 : sizeK * 4));
    printOffBoardNote(state);
}

void printExpandedBank(const ProgramState& state, uint16_t bankShift, uint16_t bankSizeK) {
    uint16_t page = state.failure.addressHigh;
    uint16_t n = shiftRight(page, bankShift);
    if (wideBus(state))
        n = shiftRight(n, 1);
    n = static_cast<uint16_t>(n + 1);
    printBankOrdinal(state, n);
    if (n == 1) {
        printAndEcho(state, " bank of expanded RAM.\n");
        printExpandedBoardNote(state);
        return;
    }
    printFormatted(state, " %dk bank of expanded RAM.\n",
                   static_cast<int>(wideBus(state) ? bankSizeK * 2 : bankSizeK));
    // The parity message is two columns wider than the read-error one.
    if (state.failure.kind == kindExpandedParity)
        printAndEcho(state, "  ");
    printAndEcho(state, "                                 (");
    uint16_t m = shiftRight(page, static_cast<uint16_t>(bankShift + 2));
    if (wideBus(state))
        m = shiftRight(m, 1);
    printOrdinal(state, static_cast<int16_t>(m + 1));
    printFormatted(state, " %dk bank)\n", static_cast<int>(wideBus(state) ? bankSizeK * 8 : bankSizeK * 4));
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
    // Banks are counted from the 1 MB line: 2 MB of 1024K chips, else 512 KB.
    uint16_t above = static_cast<uint16_t>(high - 0x10);
    if (state.settings.chipSizeK == 1024) {
        printBankOrdinal(state, static_cast<uint16_t>(shiftRight(above, 5) + 1));
        printAndEcho(state, " 2048");
    } else {
        printBankOrdinal(state, static_cast<uint16_t>(shiftRight(above, 3) + 1));
        printAndEcho(state, " 512");
    }
    printAndEcho(state, "k bank of extended RAM.\n");
    printOffBoardNote(state);
}
