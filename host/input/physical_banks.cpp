/*
 * Works out the memory banks of a machine from its board code and memory sizes. The code is looked
 * up in the board tables; SIMM boards get equal banks from address 0 up, while boards of chips
 * take their listed banks and then repeat the last one for memory beyond them. Banks are added
 * whole, so the last may reach past the end of memory.
 */
#include "host/input/physical_banks.h"

#include <algorithm>
#include <cstdio>

#include "state/board_layouts.h"

namespace host {

namespace {

// Only a is folded to capitals, so b must be in capitals already.
bool sameCode(std::string_view a, const char* b) {
    const std::string_view w = b;
    if (a.size() != w.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 'a' + 'A') : a[i];
        if (c != w[i])
            return false;
    }
    return true;
}

// A chip's address lines: its cells are rows times columns, both 2^lines;
// a stacked pair (41128) adds one select bit above them.
uint8_t addressLinesFor(uint32_t cellsPerChip) {
    uint8_t bits = 0;
    while ((1u << (bits + 1)) <= cellsPerChip)
        ++bits;
    return uint8_t(bits / 2);
}

// A 4 MB bank on a 4-byte bus has 1048576 (2^20) cells per byte of the bus, which gives 10 address
// lines. busBytes must not be 0.
vpc::MemoryBank bankOf(uint32_t start, uint32_t bytes, uint8_t busBytes) {
    return {start, bytes, busBytes, addressLinesFor(bytes / busBytes)};
}

}  // namespace

std::string defaultBoard(const vpc::MachineConfig& config) {
    if (vpc::has32AddressLines(config.cpu))
        return "SIMM30:1M";
    if (config.cpu == vpc::Cpu::i80286)
        return "AT2";
    return config.ramK > 256 ? "XT640" : "PC256";
}

bool physicalBanks(std::string_view board, const vpc::MachineConfig& config,
                   std::vector<vpc::MemoryBank>& banks, std::string& why) {
    const BoardChoice* choice = nullptr;
    for (uint16_t i = 0; i < kBoardChoiceCount; ++i) {
        if (sameCode(board, kBoardChoices[i].word))
            choice = &kBoardChoices[i];
    }
    if (!choice) {
        // Formatted, then moved in: GCC 12 warns falsely on a std::string
        // built from a short literal at -O2.
        char text[160];
        std::snprintf(text, sizeof text,
                      "'%.*s' is not a board code of --list-boards (PC256, XT640, AT2, SIMM30:1M, ...)",
                      int(std::min<size_t>(board.size(), 40)), board.data());
        why = std::string(text);
        return false;
    }
    const uint32_t baseEnd = std::min<uint32_t>(uint32_t(config.ramK) * 1024, 0xA0000);
    // Extended memory counts from 1 MB: 640 KB with 1024 KB extended ends at 200000h.
    const uint32_t end =
        std::max(baseEnd, config.extendedK ? 0x100000u + uint32_t(config.extendedK) * 1024 : 0u);
    // Cleared after the code is found, so an unknown board leaves the caller's list as it was.
    banks.clear();
    const BoardLayout& layout = kBoardLayouts[choice->layout];
    if (layout.kind != boardChips) {
        const uint32_t bankBytes = simmBankK(choice) * 1024;
        for (uint64_t start = 0; start < end; start += bankBytes)
            banks.push_back(bankOf(uint32_t(start), bankBytes, 4));
        return true;
    }
    for (uint16_t i = 0; i < layout.bankCount; ++i) {
        const BoardBank& b = layout.banks[i];
        if (b.startK * 1024 < end)
            banks.push_back(bankOf(b.startK * 1024, b.sizeK * 1024, uint8_t(b.dataBits / 8)));
    }
    // Memory cards above the board: banks like its last one.
    const BoardBank& last = layout.banks[layout.bankCount - 1];
    for (uint64_t start = (last.startK + last.sizeK) * 1024ull; start < end; start += last.sizeK * 1024ull) {
        // No bank starts between the end of base memory and 1 MB: one due at A0000h moves to
        // 100000h.
        if (start >= baseEnd && start < 0x100000)
            start = 0x100000;
        if (start >= end)
            break;
        banks.push_back(bankOf(uint32_t(start), last.sizeK * 1024, uint8_t(last.dataBits / 8)));
    }
    return true;
}

}  // namespace host
