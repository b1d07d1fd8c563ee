#include "vpc/memory/extended_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_bus.h"

namespace vpc_mem {
namespace {

using vpc::ExtendedMemory;
using vpc::Fault;
using vpc::FaultKind;
using vpc::FaultMode;

constexpr uint32_t kTable = 0x0A100;   // the program's descriptor table
constexpr uint32_t kBuffer = 0x90000;  // staging buffer in the top 64 KB block
constexpr uint16_t kWords = 0x800;     // one 4 KB block

uint32_t blockAddress(uint32_t block) {
    return ExtendedMemory::kBase + block * ExtendedMemory::kBlockBytes;
}

vpc::MachineConfig atWith(uint16_t extendedK, uint16_t ramK = 640) {
    vpc::MachineConfig config;
    config.atFirmware = true;
    config.extendedK = extendedK;
    config.ramK = ramK;
    return config;
}

struct Side {
    uint32_t base;
    uint16_t limit = 0x1000;
    uint8_t access = 0x93;
};

struct Ext {
    FakeBus bus;
    ExtendedMemory ext;
    explicit Ext(const vpc::MachineConfig& config = atWith(1024)) : ext(bus, config) {}

    void setDescriptor(uint32_t at, const Side& s) {
        for (uint32_t i = 0; i < 8; ++i)
            bus.memory[at + i] = 0;
        bus.setWord(at, s.limit);
        bus.setWord(at + 2, static_cast<uint16_t>(s.base));
        bus.memory[at + 4] = static_cast<uint8_t>(s.base >> 16);
        bus.memory[at + 5] = s.access;
        bus.memory[at + 7] = static_cast<uint8_t>(s.base >> 24);  // 386 firmware: bits 24-31
    }
    uint8_t move(const Side& source, const Side& target, uint16_t words = kWords) {
        for (uint32_t i = 0; i < 48; ++i)
            bus.memory[kTable + i] = 0;
        setDescriptor(kTable + ExtendedMemory::kSourceDescriptor, source);
        setDescriptor(kTable + ExtendedMemory::kTargetDescriptor, target);
        return ext.moveBlock(words, kTable);
    }
    uint8_t up(uint32_t physical, uint16_t words = kWords) { return move({kBuffer}, {physical}, words); }
    uint8_t down(uint32_t physical, uint16_t words = kWords) { return move({physical}, {kBuffer}, words); }

    void fillBuffer(uint16_t seed, uint32_t bytes = 2u * kWords) {
        for (uint32_t i = 0; i < bytes; i += 2)
            bus.setWord(kBuffer + i, static_cast<uint16_t>(seed * 0x9E37u + i * 0x0101u));
    }
    uint16_t extWord(uint32_t physical) const {
        return static_cast<uint16_t>(ext.peek(physical) | (ext.peek(physical + 1) << 8));
    }
};

Fault extFault(uint32_t address, uint16_t mask, FaultMode mode = FaultMode::flip, uint32_t count = 0) {
    Fault f;
    f.kind = FaultKind::extended;
    f.address = address;
    f.mask = mask;
    f.mode = mode;
    f.count = count;
    return f;
}

Fault moveFault(uint16_t block, uint8_t status, uint32_t count) {
    Fault f;
    f.kind = FaultKind::moveStatus;
    f.block = block;
    f.status = status;
    f.count = count;
    return f;
}

// ---------------------------------------------------------------- Moves

TEST(ExtendedMemoryTest, MovesABlockUpAndBackDown) {
    Ext e;
    EXPECT_EQ(e.ext.sizeK(), 1024);
    e.fillBuffer(7);
    const std::vector<uint8_t> pattern(e.bus.memory.begin() + kBuffer,
                                       e.bus.memory.begin() + kBuffer + 0x1000);
    const uint32_t top = blockAddress(255);  // the last block of 1 MB
    ASSERT_EQ(e.up(top), ExtendedMemory::kMoveOk);
    for (uint32_t i = 0; i < 0x1000; ++i)
        ASSERT_EQ(e.ext.peek(top + i), pattern[i]) << i;
    EXPECT_EQ(e.ext.peek(top - 1), 0) << "nothing beyond the block";

    std::fill(e.bus.memory.begin() + kBuffer, e.bus.memory.begin() + kBuffer + 0x1000, 0);
    const uint64_t before = e.bus.cycles;
    ASSERT_EQ(e.down(top), ExtendedMemory::kMoveOk);
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), e.bus.memory.begin() + kBuffer));
    EXPECT_GE(e.bus.cycles - before, 4u * kWords + 1000u) << "a word rate plus the mode switches";

    // The firmware took the table for its GDT and added its code segment.
    EXPECT_EQ(e.bus.word(kTable + 8), 0x002F);
    EXPECT_EQ(e.bus.word(kTable + 10), kTable & 0xFFFF);
    EXPECT_EQ(e.bus.memory[kTable + 13], 0x93);
    EXPECT_EQ(e.bus.memory[kTable + 32 + 4], 0x0F);
    EXPECT_EQ(e.bus.memory[kTable + 32 + 5], 0x9B);
}

TEST(ExtendedMemoryTest, BaseMemorySideGoesThroughTheBus) {
    Ext e;
    e.bus.writes.clear();
    ASSERT_EQ(e.down(blockAddress(3)), ExtendedMemory::kMoveOk);
    std::vector<uint32_t> bufferWrites;
    for (uint32_t a : e.bus.writes) {
        if (a >= kBuffer && a < kBuffer + 0x1000)
            bufferWrites.push_back(a);
    }
    ASSERT_EQ(bufferWrites.size(), 0x1000u);
    for (uint32_t i = 0; i < 0x1000; ++i)
        EXPECT_EQ(bufferWrites[i], kBuffer + i);

    // Base to base is a move too, both sides through the bus.
    e.bus.setWord(0x20000, 0xCAFE);
    const uint64_t reads = e.bus.reads;
    ASSERT_EQ(e.move({0x20000}, {0x30000}, 1), ExtendedMemory::kMoveOk);
    EXPECT_EQ(e.bus.word(0x30000), 0xCAFE);
    EXPECT_GE(e.bus.reads - reads, 2u);
}

TEST(ExtendedMemoryTest, OverlappingMoveUpRepeatsWordsAsRepMovsw) {
    Ext e;
    const uint32_t at = blockAddress(40);
    for (uint32_t i = 0; i < 8; ++i)
        e.ext.poke(at + i, static_cast<uint8_t>(0x11 * (i + 1)));
    ASSERT_EQ(e.move({at}, {at + 2}, 3), ExtendedMemory::kMoveOk);
    const std::vector<uint8_t> up = {0x11, 0x22, 0x11, 0x22, 0x11, 0x22, 0x11, 0x22};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(e.ext.peek(at + i), up[i]) << i;
    ASSERT_EQ(e.move({at + 2}, {at}, 3), ExtendedMemory::kMoveOk);  // downward overlap copies plainly
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(e.ext.peek(at + i), up[i]) << i;
    e.ext.poke(at + 4, 0x99);
    ASSERT_EQ(e.move({at + 2}, {at}, 2), ExtendedMemory::kMoveOk);
    EXPECT_EQ(e.ext.peek(at + 2), 0x99);
}

// Above 16 MB. 386 firmware takes byte 7 and moves where it is asked; one
// that does not wraps at 16 MB. A move meant for memory above 1 MB that
// wrapped into base memory, or one onto the vector table, ends the run: the
// engine's old 8-bit block address sent the block at 16 MB to 000000h.
TEST(ExtendedMemoryTest, DescriptorByteSevenAndTheWrapAt16M) {
    vpc::MachineConfig config = atWith(64512);
    config.cpu = vpc::Cpu::i80486;
    config.moveHighBase = true;
    Ext reaching(config);
    reaching.fillBuffer(7);
    const uint16_t first = reaching.bus.word(kBuffer);
    EXPECT_EQ(reaching.up(0x2000000), ExtendedMemory::kMoveOk);
    EXPECT_EQ(reaching.extWord(0x2000000), first);
    EXPECT_EQ(reaching.extWord(0x1000000), 0);

    config.moveHighBase = false;
    Ext wrapping(config);
    wrapping.fillBuffer(7);
    EXPECT_THROW(wrapping.up(0x1000000), std::runtime_error) << "landed on the vector table";
    // Reading through the wrap only brings low memory into the buffer.
    wrapping.bus.setWord(0x00000, 0x1234);
    EXPECT_EQ(wrapping.down(0x1000000), ExtendedMemory::kMoveOk);
    EXPECT_EQ(wrapping.bus.word(kBuffer), 0x1234);
    // Where the wrap lands in extended memory the data goes there.
    wrapping.fillBuffer(7);
    EXPECT_EQ(wrapping.up(0x1100000), ExtendedMemory::kMoveOk);
    EXPECT_EQ(wrapping.extWord(0x100000), first);

    Ext at;  // the AT: the block at 16 MB had base 000000h by the old 8-bit rule
    at.fillBuffer(1);
    try {
        at.up(0x000000);
        ADD_FAILURE() << "a move onto the vector table did not end the run";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("wrote base memory at 00000"), std::string::npos) << e.what();
    }
}

struct DescriptorCase {
    std::string name;
    uint16_t words;
    Side source;
    Side target;
    uint8_t status;
    uint32_t wordsMoved;
};

TEST(ExtendedMemoryTest, FirmwareChecksTheDescriptors) {
    const uint32_t block = blockAddress(10);
    const uint32_t end = blockAddress(256);  // first byte past 1 MB of extended memory
    const std::vector<DescriptorCase> cases = {
        {"engine's table", kWords, {kBuffer}, {block}, 0x00, kWords},
        {"no words", 0, {kBuffer}, {block}, 0x00, 0},
        {"8000h words in 64 KB segments", 0x8000, {0x80000, 0xFFFF}, {block, 0xFFFF}, 0x00, 0x8000},
        {"8001h words", 0x8001, {0x80000, 0xFFFF}, {block, 0xFFFF}, 0x02, 0},
        {"source limit one byte short", kWords, {kBuffer, 0x0FFE}, {block}, 0x02, kWords - 1},
        {"target limit exact", kWords, {kBuffer}, {block, 0x0FFF}, 0x00, kWords},
        {"target limit 0", kWords, {kBuffer}, {block, 0x0000}, 0x02, 0},
        {"source not present", kWords, {kBuffer, 0x1000, 0x13}, {block}, 0x02, 0},
        {"target read-only data", kWords, {kBuffer}, {block, 0x1000, 0x91}, 0x02, 0},
        {"target code", kWords, {kBuffer}, {block, 0x1000, 0x9B}, 0x02, 0},
        {"source readable code", kWords, {kBuffer, 0x1000, 0x9B}, {block}, 0x00, kWords},
        {"source execute-only code", kWords, {kBuffer, 0x1000, 0x99}, {block}, 0x02, 0},
        {"system descriptor", kWords, {kBuffer, 0x1000, 0x83}, {block}, 0x02, 0},
        {"not yet accessed", kWords, {kBuffer, 0x1000, 0x92}, {block, 0x1000, 0x92}, 0x00, kWords},
        {"last block", kWords, {kBuffer}, {end - 0x1000}, 0x00, kWords},
        {"past the memory fitted", kWords, {kBuffer}, {end}, 0x02, 0},
        {"across the end of the memory fitted", kWords, {kBuffer}, {end - 0x800}, 0x02, 0},
        {"from base memory with no RAM", kWords, {0x9F800}, {block}, 0x02, 0},
        {"from the adapter area", kWords, {0xC0000}, {block}, 0x00, kWords},
    };
    for (const DescriptorCase& c : cases) {
        Ext e(atWith(1024, 638));  // 638 KB: 9F800h up has no RAM
        // Never 0, so that a byte of extended memory (all 0) equals its source only once moved.
        for (uint32_t i = 0x80000; i < 0xD0000; ++i)
            e.bus.memory[i] = static_cast<uint8_t>(i % 255 + 1);
        EXPECT_EQ(e.move(c.source, c.target, c.words), c.status) << c.name;
        uint32_t moved = 0;
        while (moved < c.words &&
               e.ext.peek(c.target.base + 2 * moved) == e.bus.memory[c.source.base + 2 * moved] &&
               e.ext.peek(c.target.base + 2 * moved + 1) == e.bus.memory[c.source.base + 2 * moved + 1])
            ++moved;
        EXPECT_EQ(moved, c.wordsMoved) << c.name;
        if (c.name == "not yet accessed") {
            EXPECT_EQ(e.bus.memory[kTable + 16 + 5], 0x93)
                << "the processor marks a loaded descriptor accessed";
            EXPECT_EQ(e.bus.memory[kTable + 24 + 5], 0x93);
        }
    }
}

TEST(ExtendedMemoryTest, MachinesWithoutTheService) {
    vpc::MachineConfig xt = atWith(0);
    xt.atFirmware = false;
    Ext pc(xt);
    EXPECT_EQ(pc.ext.sizeK(), 0);
    EXPECT_EQ(pc.up(blockAddress(0)), ExtendedMemory::kNoService);

    Ext none(atWith(0));
    EXPECT_EQ(none.ext.sizeK(), 0);
    EXPECT_EQ(none.up(blockAddress(0)), ExtendedMemory::kMoveException);
    EXPECT_EQ(none.ext.peek(blockAddress(0)), 0xFF);
}

// ---------------------------------------------------------------- Injected faults

struct WordFaultCase {
    std::string name;
    Fault fault;
    std::vector<uint16_t> reads;  // the word at 150010h, stored as 5AA5h, in successive moves down
};

TEST(ExtendedMemoryTest, WordFaultsApplyToMovesThatReadThem) {
    const uint32_t at = 0x150010;
    const std::vector<WordFaultCase> cases = {
        {"flip", extFault(at, 0x0180), {0x5B25, 0x5B25}},
        {"stuck0", extFault(at, 0xF00F, FaultMode::stuck0), {0x0AA0}},
        {"stuck1", extFault(at, 0x0F0F, FaultMode::stuck1), {0x5FAF}},
        {"one move", extFault(at, 0xFFFF, FaultMode::flip, 1), {0xA55A, 0x5AA5}},
        {"two moves", extFault(at, 0x0001, FaultMode::flip, 2), {0x5AA4, 0x5AA4, 0x5AA5}},
        {"next word", extFault(at + 2, 0xFFFF), {0x5AA5}},
    };
    for (const WordFaultCase& c : cases) {
        Ext e;
        e.ext.addFault(c.fault);
        e.bus.setWord(kBuffer + 0x10, 0x5AA5);
        ASSERT_EQ(e.up(0x150000), ExtendedMemory::kMoveOk) << c.name;
        EXPECT_EQ(e.extWord(at), 0x5AA5) << c.name << ": writing is not reading";
        std::vector<uint16_t> seen;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            e.bus.setWord(kBuffer + 0x10, 0);
            EXPECT_EQ(e.down(0x150000), ExtendedMemory::kMoveOk) << c.name;
            seen.push_back(e.bus.word(kBuffer + 0x10));
        }
        EXPECT_EQ(seen, c.reads) << c.name;
    }
}

TEST(ExtendedMemoryTest, ParityFaultAnswers01hAfterMovingTheData) {
    Ext e;
    Fault f;
    f.kind = FaultKind::parityExtended;
    f.address = blockAddress(2) + 0x801;
    e.ext.addFault(f);
    e.fillBuffer(3);
    EXPECT_EQ(e.up(blockAddress(2)), ExtendedMemory::kMoveOk) << "a move that only writes the byte";
    const uint16_t stored = e.extWord(blockAddress(2) + 0x800);
    e.bus.setWord(kBuffer + 0x800, 0);
    EXPECT_EQ(e.down(blockAddress(2)), ExtendedMemory::kMoveParity);
    EXPECT_EQ(e.bus.word(kBuffer + 0x800), stored);
    EXPECT_EQ(e.down(blockAddress(2)), ExtendedMemory::kMoveParity) << "permanent";
    EXPECT_EQ(e.down(blockAddress(3)), ExtendedMemory::kMoveOk);
    EXPECT_EQ(e.bus.parityLatches, 0) << "the firmware clears the latch it found set";
}

TEST(ExtendedMemoryTest, StatusFaultFailsMovesToOrFromItsBlock) {
    Ext e;
    e.ext.addFault(moveFault(5, 0x01, 1));
    e.ext.addFault(moveFault(9, 0x03, 2));
    e.ext.addFault(moveFault(12, 0x80, 0));
    e.fillBuffer(1);
    const uint16_t first = e.bus.word(kBuffer);

    EXPECT_EQ(e.up(blockAddress(4)), 0x00) << "the neighbour below";
    EXPECT_EQ(e.up(blockAddress(5)), 0x01);
    EXPECT_EQ(e.extWord(blockAddress(5)), 0) << "a failed move copies nothing";
    EXPECT_EQ(e.up(blockAddress(5)), 0x00) << "move:5:01:1 clears on the second call";
    EXPECT_EQ(e.extWord(blockAddress(5)), first);

    EXPECT_EQ(e.up(blockAddress(9)), 0x03);
    EXPECT_EQ(e.down(blockAddress(9)), 0x03) << "moves from the block count too";
    EXPECT_EQ(e.down(blockAddress(9)), 0x00);

    // A move of two blocks that covers block 12 only with its second half.
    EXPECT_EQ(e.up(blockAddress(11), 2 * kWords), 0x80);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(e.down(blockAddress(12)), 0x80) << "permanent";
    EXPECT_EQ(e.up(blockAddress(13)), 0x00);
}

}  // namespace
}  // namespace vpc_mem
