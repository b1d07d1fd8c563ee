// The cell models on a small memory: what the march references cannot
// show by themselves (which addresses alias, which lane a data line
// carries, when a row without refresh fades).
#include "vpc/memory/cell_faults.h"

#include <gtest/gtest.h>

#include <vector>

namespace vpc_mem {
namespace {

using vpc::CellFaults;
using vpc::Fault;
using vpc::FaultKind;

// Two banks of 64 KB, 64K-bit chips (8 address lines): an 8-bit bus, and a 16-bit one.
const std::vector<vpc::MemoryBank> kNarrow = {{0, 0x10000, 1, 8}, {0x10000, 0x10000, 1, 8}};
const std::vector<vpc::MemoryBank> kWide = {{0, 0x20000, 2, 8}};

struct Memory {
    std::vector<uint8_t> cells = std::vector<uint8_t>(0x20000, 0);
    CellFaults model;
    double seconds = 0;
    explicit Memory(const std::vector<vpc::MemoryBank>& banks, Fault f) : model(0, 0x20000, banks) {
        model.add(f);
    }
    uint8_t read(uint32_t a) {
        bool parity = false;
        return model.read(cells.data(), a, seconds, parity);
    }
    void write(uint32_t a, uint8_t v) { model.write(cells.data(), a, v, seconds); }
};

Fault fault(FaultKind kind) {
    Fault f;
    f.kind = kind;
    return f;
}

// Line 3 stuck at 1: the row bit (cell bit 3) and the column bit (cell bit
// 11) both read 1, so four addresses reach one cell, in bank 1 only.
TEST(CellFaults, AStuckAddressLineAliasesRowAndColumnWithinItsBank) {
    Fault f = fault(FaultKind::addressLine);
    f.bank = 1;
    f.line = 3;
    f.value = 1;
    Memory m(kNarrow, f);
    m.write(0x10000, 0xA5);
    for (uint32_t a : {0x10000u, 0x10008u, 0x10800u, 0x10808u})
        EXPECT_EQ(m.read(a), 0xA5) << std::hex << a;
    EXPECT_EQ(m.read(0x10001), 0x00);
    m.write(0x00000, 0x5A);  // bank 0 decodes as it should
    EXPECT_EQ(m.read(0x00008), 0x00);
    EXPECT_EQ(m.read(0x00000), 0x5A);
}

TEST(CellFaults, ADeadBankFloatsAndKeepsNothing) {
    Fault f = fault(FaultKind::deadBank);
    f.bank = 0;
    Memory m(kNarrow, f);
    m.write(0x1234, 0x00);
    EXPECT_EQ(m.read(0x1234), 0xFF);
    m.write(0x11234, 0x00);
    EXPECT_EQ(m.read(0x11234), 0x00);
}

// On a 16-bit bus data line 9 is bit 1 of every odd byte.
TEST(CellFaults, AStuckDataLineHoldsItsBitInItsByteLaneEverywhere) {
    Fault f = fault(FaultKind::dataLine);
    f.line = 9;
    f.value = 1;
    Memory m(kWide, f);
    for (uint32_t a : {0x0000u, 0x0001u, 0x1FFFEu, 0x1FFFFu}) {
        m.write(a, 0x00);
        EXPECT_EQ(m.read(a), (a & 1) ? 0x02 : 0x00) << std::hex << a;
    }
}

// A chip of bank 0 that keeps driving data line 2 low: bank 0 reads
// right, bank 1 reads the line at the chip's level.
TEST(CellFaults, ADrivenDataLineSparesTheDriversBank) {
    Fault f = fault(FaultKind::dataLine);
    f.line = 2;
    f.value = 0;
    f.driven = true;
    f.bank = 0;
    Memory m(kNarrow, f);
    m.write(0x1234, 0xFF);
    m.write(0x11234, 0xFF);
    EXPECT_EQ(m.read(0x1234), 0xFF);
    EXPECT_EQ(m.read(0x11234), 0xFB);
    EXPECT_EQ(m.model.foundWithin(0x4000), nullptr);
    f.bank = 1;
    Memory other(kNarrow, f);
    EXPECT_NE(other.model.foundWithin(0x4000), nullptr);
}

// Refresh stops, 10 s: a row keeps its charge while it is accessed; one
// left alone loses its first cells after 1.5 s and all of them by 10 s.
TEST(CellFaults, WithoutRefreshAnUnaccessedRowHasFadedByTheFaultsSeconds) {
    Fault f = fault(FaultKind::refreshStop);
    f.seconds = 10;
    Memory m(kNarrow, f);
    for (uint32_t column = 0; column < 256; ++column)
        m.write(0x20 + column * 256, 0xFF);
    for (int s = 1; s <= 60; ++s) {
        m.seconds = s;
        m.read(0x20);  // one access a second keeps the whole row
    }
    for (uint32_t column = 0; column < 256; ++column)
        EXPECT_EQ(m.read(0x20 + column * 256), 0xFF);
    // A row left alone: whole at 1.4 s, partly gone at 5 s, gone at 10 s.
    Memory early(kNarrow, f), late(kNarrow, f), never(kNarrow, f);
    auto bitsLeft = [](Memory& mem, double at) {
        for (uint32_t column = 0; column < 256; ++column)
            mem.write(0x10010 + column * 256, 0xFF);
        mem.seconds = at;
        int left = 0;
        for (uint32_t column = 0; column < 256; ++column) {
            // The first read fades the row; the rest of it reads the same.
            left += __builtin_popcount(mem.read(0x10010 + column * 256));
        }
        return left;
    };
    EXPECT_EQ(bitsLeft(early, 1.4), 2048);
    const int some = bitsLeft(late, 5);
    EXPECT_GT(some, 0);
    EXPECT_LT(some, 2048);
    EXPECT_EQ(bitsLeft(never, 10.01), 0);
}

// The vector table and the BIOS data stay (the firmware's own use of them
// is not modelled row by row), and so does every row of the bank the
// program runs in: its fetches reach them all within milliseconds.
TEST(CellFaults, WithoutRefreshTheFirmwareDataAndTheRunningBankStay) {
    Fault f = fault(FaultKind::refreshStop);
    f.seconds = 10;
    Memory m(kNarrow, f);
    m.model.setRunningImage(0x10000);
    for (uint32_t a : {0x0040u, 0x05FFu, 0x0600u, 0x10040u, 0x1F000u})
        m.write(a, 0xFF);
    m.seconds = 20;
    EXPECT_EQ(m.read(0x0040), 0xFF);
    EXPECT_EQ(m.read(0x05FF), 0xFF);
    EXPECT_EQ(m.read(0x0600), 0x00);
    EXPECT_EQ(m.read(0x10040), 0xFF);
    EXPECT_EQ(m.read(0x1F000), 0xFF);
}

TEST(CellFaults, ADecoderFaultSendsOneAddressToAnothersCells) {
    Fault f = fault(FaultKind::decoder);
    f.address = 0x100;
    f.other = 0x200;
    Memory m(kNarrow, f);
    m.write(0x100, 0x11);
    EXPECT_EQ(m.read(0x200), 0x11);
    m.write(0x200, 0x22);
    EXPECT_EQ(m.read(0x100), 0x22);
    EXPECT_EQ(m.cells[0x100], 0x00);  // its own cells are reached by none
}

}  // namespace
}  // namespace vpc_mem
