// Which bank of RAM holds an address, as the reports count banks: by the
// chip size the user gave, or by the chosen board's own banks. The
// program's reports and the host's report page both take their banks from
// here, so that the two never disagree.
#pragma once

#include <stdint.h>

#include "state/board_layouts.h"

struct BankSpan {
    uint16_t number;  // as the report names it: the n-th bank (from 1) by chip size, the board's own number
    uint32_t start;   // its first byte: linear in base and extended memory, page x 16 KB in expanded
    uint32_t bytes;
    uint8_t onOption;  // a board's bank on its memory option card
};

// A shift of a 16-bit value by 16 or more gives 0.
inline uint16_t bankShiftRight(uint16_t value, uint16_t by) {
    return by >= 16 ? 0 : static_cast<uint16_t>(value >> by);
}

// Banks of 256K and 1024K chips are 256 KB a byte wide; smaller ones 64 KB.
// On a 16-bit bus two byte-wide banks side by side form one: the numbers
// halve and the sizes double.
inline uint16_t chipBankShift(uint16_t chipSizeK) {
    return chipSizeK >= 256 ? 4 : 2;
}
inline uint16_t chipBankK(uint16_t chipSizeK) {
    return chipSizeK >= 256 ? 256 : 64;
}

// Base memory at segment:offset by chip size. 16K chips fill the first 64 KB
// of a board in 16 KB banks.
inline BankSpan baseBankByChips(uint16_t chipSizeK, bool wide, uint16_t segment, uint16_t offset) {
    const uint16_t wideShift = wide ? 1 : 0;
    BankSpan span = {0, 0, 0, 0};
    uint16_t index;
    if (chipSizeK == 16 && bankShiftRight(segment, 12) == 0) {
        index = static_cast<uint16_t>(bankShiftRight(offset, 14) + bankShiftRight(segment, 10));
        span.bytes = uint32_t(16) * 1024 << wideShift;
    } else {
        index =
            bankShiftRight(bankShiftRight(segment, 12), static_cast<uint16_t>(chipBankShift(chipSizeK) - 2));
        span.bytes = uint32_t(chipBankK(chipSizeK)) * 1024 << wideShift;
    }
    index = bankShiftRight(index, wideShift);
    span.number = static_cast<uint16_t>(index + 1);
    span.start = uint32_t(index) * span.bytes;
    return span;
}

// Expanded memory's page by chip size, counted from its first page.
inline BankSpan expandedBankByChips(uint16_t chipSizeK, bool wide, uint16_t page) {
    const uint16_t wideShift = wide ? 1 : 0;
    BankSpan span = {0, 0, 0, 0};
    const uint16_t index = bankShiftRight(bankShiftRight(page, chipBankShift(chipSizeK)), wideShift);
    span.number = static_cast<uint16_t>(index + 1);
    span.bytes = uint32_t(chipBankK(chipSizeK)) * 1024 << wideShift;
    span.start = uint32_t(index) * span.bytes;
    return span;
}

// Extended memory at a physical address, counted from the 1 MB line: banks
// of 2 MB with 1024K chips, else 512 KB.
inline BankSpan extendedBankByChips(uint16_t chipSizeK, uint32_t physical) {
    BankSpan span = {0, 0, 0, 0};
    const uint16_t above = static_cast<uint16_t>(uint16_t(physical >> 16) - 0x10);
    const uint16_t index = bankShiftRight(above, chipSizeK == 1024 ? 5 : 3);
    span.number = static_cast<uint16_t>(index + 1);
    span.bytes = chipSizeK == 1024 ? uint32_t(2048) * 1024 : uint32_t(512) * 1024;
    span.start = 0x100000u + uint32_t(index) * span.bytes;
    return span;
}

// The chosen board's bank that holds a linear address: a row of chips, or a
// bank of SIMMs. False beyond the board's banks of chips.
inline bool boardBankOf(const BoardChoice& choice, uint32_t linear, BankSpan& span) {
    const BoardLayout& layout = kBoardLayouts[choice.layout];
    if (layout.kind != boardChips) {
        const uint32_t bankBytes = simmBankK(choice) * 1024;
        const uint32_t bank = linear / bankBytes;
        span.number = static_cast<uint16_t>(bank);
        span.start = bank * bankBytes;
        span.bytes = bankBytes;
        span.onOption = 0;
        return true;
    }
    const BoardBank* row = boardBankAt(layout, linear / 1024);
    if (row == nullptr)
        return false;
    span.number = row->number;
    span.start = row->startK * 1024;
    span.bytes = row->sizeK * 1024;
    span.onOption = row->onOption;
    return true;
}
