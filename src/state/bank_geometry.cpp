/* Banks by chip size and by board. */

#include "state/bank_geometry.h"

// C leaves a shift by the full width of the operand or more undefined, so such counts are answered
// here.
uint16_t bankShiftRight(uint16_t value, uint16_t by) {
    return by >= 16 ? 0 : (uint16_t)(value >> by);
}

// The shift counts 16 KB pages, and must agree with chipBankK: 16 KB shifted left by 2 is 64 KB,
// by 4 is 256 KB.
uint16_t chipBankShift(uint16_t chipSizeK) {
    return chipSizeK >= 256 ? 4 : 2;
}

uint16_t chipBankK(uint16_t chipSizeK) {
    return chipSizeK >= 256 ? 256 : 64;
}

static BankSpan emptySpan(void) {
    BankSpan span;
    span.number = 0;
    span.start = 0;
    span.bytes = 0;
    span.onOption = 0;
    return span;
}

BankSpan baseBankByChips(uint16_t chipSizeK, bool wide, uint16_t segment, uint16_t offset) {
    const uint16_t wideShift = wide ? 1 : 0;
    BankSpan span = emptySpan();
    uint16_t index;
    if (chipSizeK == 16 && bankShiftRight(segment, 12) == 0) {
        // Counts 16 KB steps in both parts: 0400:4000 gives 1 + 1 = 2, so bank 3 starting at 32
        // KB. The sum is exact when the segment is a multiple of 400h.
        index = (uint16_t)(bankShiftRight(offset, 14) + bankShiftRight(segment, 10));
        span.bytes = (uint32_t)16 * 1024 << wideShift;
    } else {
        // Only the segment's 64 KB block counts. Segment 9000h with 256K chips on a wide bus: 9
        // becomes 2, then 1, so bank 2 starting at 512 KB.
        index = bankShiftRight(bankShiftRight(segment, 12), (uint16_t)(chipBankShift(chipSizeK) - 2));
        span.bytes = (uint32_t)chipBankK(chipSizeK) * 1024 << wideShift;
    }
    index = bankShiftRight(index, wideShift);
    span.number = (uint16_t)(index + 1);
    span.start = (uint32_t)index * span.bytes;
    return span;
}

BankSpan expandedBankByChips(uint16_t chipSizeK, bool wide, uint16_t page) {
    const uint16_t wideShift = wide ? 1 : 0;
    BankSpan span = emptySpan();
    const uint16_t index = bankShiftRight(bankShiftRight(page, chipBankShift(chipSizeK)), wideShift);
    span.number = (uint16_t)(index + 1);
    span.bytes = (uint32_t)chipBankK(chipSizeK) * 1024 << wideShift;
    span.start = (uint32_t)index * span.bytes;
    return span;
}

BankSpan extendedBankByChips(uint16_t chipSizeK, uint32_t physical) {
    BankSpan span = emptySpan();
    // Counts 64 KB blocks above 1 MB, so the address must not lie below that line or the
    // subtraction wraps. 280000h gives 18h, and shifted by 3 that is index 3, bank 4.
    const uint16_t above = (uint16_t)((uint16_t)(physical >> 16) - 0x10);
    const uint16_t index = bankShiftRight(above, (uint16_t)(chipSizeK == 1024 ? 5 : 3));
    span.number = (uint16_t)(index + 1);
    span.bytes = chipSizeK == 1024 ? (uint32_t)2048 * 1024 : (uint32_t)512 * 1024;
    span.start = 0x100000UL + (uint32_t)index * span.bytes;
    return span;
}

bool boardBankOf(const BoardChoice* choice, uint32_t linear, BankSpan* span) {
    const BoardLayout* layout;
    const BoardBank* row;
    if (choice == NULL)
        return false;
    layout = &kBoardLayouts[choice->layout];
    if (layout->kind != boardChips) {
        const uint32_t bankBytes = simmBankK(choice) * 1024;
        const uint32_t bank = linear / bankBytes;
        // SIMM banks are numbered from 0 and have no upper limit here.
        span->number = (uint16_t)bank;
        span->start = bank * bankBytes;
        span->bytes = bankBytes;
        span->onOption = 0;
        return true;
    }
    row = boardBankAt(layout, linear / 1024);
    // Addresses in a gap between rows also end here, such as 640 KB on AT1; span is then left
    // unwritten.
    if (row == NULL)
        return false;
    span->number = row->number;
    span->start = row->startK * 1024;
    span->bytes = row->sizeK * 1024;
    span->onOption = row->onOption;
    return true;
}
