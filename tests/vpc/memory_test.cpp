// The address space: installed RAM, absent memory, wrap at 1 MB, ROM, faults.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "vpc/firmware/bios_data.h"
#include "vpc_fixture.h"

using namespace vpctest;

namespace {

// Runs short programs on virtual PCs set up for the case in hand and checks what memory gives
// back. Each program copies its readings into locals of the test, and these are compared after the
// run has ended. Where damaged memory is wanted, the helper below builds a fault that goes into
// the rig beside the machine's configuration. The fault then acts on the peeks, while the stored
// bytes can still be looked at beneath it.
vpc::Fault baseFault(uint32_t address, uint16_t mask, vpc::FaultMode mode, uint32_t count = 0) {
    vpc::Fault f;
    f.kind = vpc::FaultKind::base;
    f.address = address;
    f.mask = mask;
    f.mode = mode;
    f.count = count;
    return f;
}

TEST(Memory, OnlyInstalledRamHoldsWhatIsWritten) {
    vpc::MachineConfig c = preset("at");
    // 256 KB ends at 40000h, so 3FFF:000E (3FFFEh) is the last installed word and 4000:0000 the
    // first absent address.
    c.ramK = 256;
    // Makes a hole below the RAM limit: 2000:1234 would hold its value by size alone, yet is
    // expected not to.
    c.silentBlocks = {2};
    struct Case {
        uint16_t segment, offset;
        bool holds;
    };
    const Case cases[] = {
        {0x1000, 0x0000, true},  {0x3FFF, 0x000E, true},  {0x2000, 0x1234, false}, {0x4000, 0x0000, false},
        {0x9000, 0xFFFE, false}, {0xB800, 0x0100, true},  {0xB000, 0x0000, true},  {0xC000, 0x0000, false},
        {0xE000, 0x0000, false}, {0xF000, 0x1000, false},
    };
    for (const Case& k : cases) {
        // The earlier reading is kept because a place that ignores the write has to read the same
        // before and after it.
        uint16_t before = 0, after = 0;
        runOn(Rig{c, {}, {}, {}}, [&](vpc::VirtualPcImpl&) {
            before = ::peekWord(k.segment, k.offset);
            ::pokeWord(k.segment, k.offset, 0x5AA5);
            after = ::peekWord(k.segment, k.offset);
        });
        if (k.holds) {
            EXPECT_EQ(after, 0x5AA5) << std::hex << k.segment << ":" << k.offset;
        } else {
            EXPECT_EQ(after, before) << std::hex << k.segment << ":" << k.offset;
            // Absent memory must also read FFFFh. The ROM at F000 has contents of its own, so
            // there it is enough that the write changed nothing.
            if (k.segment < 0xF000) {
                EXPECT_EQ(after, 0xFFFF) << std::hex << k.segment << ":" << k.offset;
            }
        }
    }
}

TEST(Memory, AddressesWrapAtOneMegabyteAndWordsWithinTheirSegment) {
    uint8_t wrapped = 0;
    uint16_t segmentWrap = 0;
    runOn(on("at"), [&](vpc::VirtualPcImpl&) {
        ::pokeByte(0xFFFF, 0x0015, 0x77);  // 10_0005h is 0000:0005
        wrapped = ::peekByte(0x0000, 0x0005);
        ::pokeByte(0x2000, 0x0000, 0x34);
        ::pokeByte(0x2000, 0xFFFF, 0x12);
        // The low byte comes from offset FFFFh (12h) and the high byte from offset 0 of the same
        // segment (34h), which gives 3412h. A linear read would take the high byte from 30000h
        // instead.
        segmentWrap = ::peekWord(0x2000, 0xFFFF);
    });
    EXPECT_EQ(wrapped, 0x77);
    EXPECT_EQ(segmentWrap, 0x3412);
}

TEST(Memory, FirmwareDataIsWhereThePcKeepsIt) {
    vpc::MachineConfig c = preset("xt");
    c.biosK = 512;
    uint16_t sizeK = 0, head = 0, tail = 0, resetVectorSegment = 0;
    uint8_t resetJump = 0;
    ::FarPointer timer{};
    runOn(Rig{c, {}, {}, {}}, [&](vpc::VirtualPcImpl&) {
        sizeK = ::peekWord(0x0040, 0x0013);
        head = ::peekWord(0x0040, 0x001A);
        tail = ::peekWord(0x0040, 0x001C);
        timer = ::dosGetVector(0x08);
        // The reset entry holds a far jump: opcode EAh at offset 0, the target's offset word at 1
        // and its segment word at 3.
        resetJump = ::peekByte(0xFFFF, 0x0000);
        resetVectorSegment = ::peekWord(0xFFFF, 0x0003);
    });
    EXPECT_EQ(sizeK, 512);
    // Head and tail being equal means the keyboard buffer is empty, with both at its first slot,
    // 0040:001E.
    EXPECT_EQ(head, 0x001E);
    EXPECT_EQ(tail, 0x001E);
    EXPECT_EQ(timer.segment, 0xF000);
    EXPECT_EQ(resetJump, 0xEA);
    EXPECT_EQ(resetVectorSegment, 0xF000);
}

TEST(Memory, BaseFaultsActOnReadsOfEitherByteAndCountOccurrences) {
    struct Case {
        const char* what;
        vpc::Fault fault;
        std::vector<uint16_t> wordReads;  // of the word at 3000:0010, holding 1234h
        uint8_t highByteRead;             // then a byte read of 3000:0011
    };
    const uint32_t a = 0x30010;
    // All start from 1234h. Flip is an XOR (with 0101h: 1335h), stuck0 clears the masked bits
    // (F00Fh: 0230h) and stuck1 sets them (8001h: 9235h). With the count left at 0 the fault acts
    // on each of these reads; a count of 2 spoils two reads and the third is true again.
    const Case cases[] = {
        {"flip", baseFault(a, 0x0101, vpc::FaultMode::flip), {0x1335, 0x1335}, 0x13},
        {"stuck0", baseFault(a, 0xF00F, vpc::FaultMode::stuck0), {0x0230, 0x0230}, 0x02},
        {"stuck1", baseFault(a, 0x8001, vpc::FaultMode::stuck1), {0x9235, 0x9235}, 0x92},
        {"two occurrences", baseFault(a, 0x0001, vpc::FaultMode::flip, 2), {0x1235, 0x1235, 0x1234}, 0x12},
        {"byte read of the unmasked byte counts nothing",
         baseFault(a, 0x0001, vpc::FaultMode::flip, 1),
         {0x1235, 0x1234},
         0x12},
        {"byte read of the masked byte counts",
         baseFault(a, 0x0100, vpc::FaultMode::flip, 2),
         {0x1334},
         0x13},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> got;
        uint8_t high = 0;
        uint16_t afterByte = 0;
        runOn(Rig{preset("at"), {c.fault}, {}, {}}, [&](vpc::VirtualPcImpl&) {
            ::pokeWord(0x3000, 0x0010, 0x1234);
            for (size_t i = 0; i < c.wordReads.size(); ++i)
                got.push_back(::peekWord(0x3000, 0x0010));
            // This must follow the word reads, because it sees what they left of the count. With
            // mask 0100h and count 2, the word read uses one occurrence and this byte read the
            // other, so the next word is true.
            high = ::peekByte(0x3000, 0x0011);
            afterByte = ::peekWord(0x3000, 0x0010);
        });
        EXPECT_EQ(got, c.wordReads) << c.what;
        EXPECT_EQ(high, c.highByteRead) << c.what;
        if (std::string(c.what) == "byte read of the masked byte counts") {
            EXPECT_EQ(afterByte, 0x1234) << "the byte read used the second occurrence";
        }
    }
}

TEST(Memory, WritesAreStoredTrueAndOnlyReadsAreFaulty) {
    uint8_t raw = 0;
    runOn(Rig{preset("at"), {baseFault(0x40000, 0x00FF, vpc::FaultMode::stuck1)}, {}, {}},
          [&](vpc::VirtualPcImpl& pc) {
              ::pokeByte(0x4000, 0, 0x12);
              // Looks at the stored byte beneath the fault. A peek would give 12h OR FFh, which is
              // FFh, and could not show what the write had stored.
              raw = pc.memory().raw(0x40000);
          });
    EXPECT_EQ(raw, 0x12);
}

}  // namespace
