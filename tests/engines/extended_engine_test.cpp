// The extended engine on the virtual PC's block-move service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engines/engines.h"
#include "engines/move_descriptor_table.h"
#include "machine/machine.h"
#include "program_access.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"

using namespace enginetest;

namespace {

const std::string kComplete = "Extended memory test complete.  No errors.";

struct ExtState {
    int16_t result = 99;
    FailureRecord record{};
};

vpc::MachineConfig withExtended(uint16_t extendedK) {
    vpc::MachineConfig c = preset("at");
    c.extendedK = extendedK;
    return c;
}

TEST(ExtendedEngine, CleanRunsWriteEveryBlockWithItsSeed) {
    struct Case {
        uint16_t extendedK;
    };
    const Case cases[] = {{1024}, {384}, {4}, {3}, {0}};
    for (const Case& c : cases) {
        ExtState s;
        std::vector<uint16_t> firstWords, expected;
        uint16_t bufferMarker = 0;
        Outcome o = runProgram(TestMachine{withExtended(c.extendedK), {}, 0}, [&] {
            ::pokeWord(0x9000, 0x0000, 0xBEEF);
            programState()->failure = FailureRecord{0x1234, 1, 2, 3, 4, 5};
            s.result = extendedEngine(0);
            s.record = programState()->failure;
            bufferMarker = ::peekWord(0x9000, 0x0000);
            // Read each block's first word back through the firmware.
            for (uint32_t b = 0; b < c.extendedK / 4u; b += 17) {
                moveExtended(0x100000 + b * 0x1000, 0x80000, 1);
                firstWords.push_back(::peekWord(0x8000, 0));
                expected.push_back(static_cast<uint16_t>(b + 1));
            }
        });
        ASSERT_FALSE(o.crashed()) << c.extendedK << ": " << o.result.reason;
        EXPECT_EQ(s.result, 0) << c.extendedK;
        EXPECT_EQ(s.record.kind, 0x1234) << c.extendedK << ": a pass leaves the record alone";
        EXPECT_EQ(s.record.resumeUnit, 5) << c.extendedK;
        EXPECT_TRUE(o.shows(kComplete)) << c.extendedK;
        EXPECT_EQ(firstWords, expected) << c.extendedK;
        // The staging buffer is only used when there is a block to test.
        EXPECT_EQ(bufferMarker == 0xBEEF, c.extendedK < 4) << c.extendedK;
    }
}

// A PC or XT firmware has no block move; its size answer has the top bit set.
TEST(ExtendedEngine, FirmwareWithoutTheServicePassesAtOnce) {
    ExtState s;
    uint16_t bufferMarker = 0;
    Outcome o = runProgram(on("pc"), [&] {
        ::pokeWord(0x9000, 0x0000, 0xBEEF);
        s.result = extendedEngine(0);
        bufferMarker = ::peekWord(0x9000, 0x0000);
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(bufferMarker, 0xBEEF);
}

TEST(ExtendedEngine, InjectedFaultsAndStatuses) {
    struct Case {
        const char* what;
        std::vector<vpc::Fault> faults;
        int16_t result;
        uint16_t kind;
        uint32_t address;  // 24-bit, as the record splits it
        int16_t block;
    };
    const Case cases[] = {
        {"mismatch", {extFault(0x111FFE, 0x0400)}, -1, 1, 0x111FFE, 17},
        {"mismatch in the top block",
         {extFault(0x1FF000, 0x8000, vpc::FaultMode::stuck1)},
         -1,
         1,
         0x1FF000,
         255},
        {"mismatch clears on the second read",
         {extFault(0x150000, 0x0001, vpc::FaultMode::flip, 1)},
         0,
         0,
         0,
         0},
        {"mismatch clears on the third read",
         {extFault(0x150000, 0x0001, vpc::FaultMode::flip, 2)},
         0,
         0,
         0,
         0},
        {"three mismatching reads",
         {extFault(0x150002, 0x0001, vpc::FaultMode::flip, 3)},
         -1,
         1,
         0x150002,
         80},
        {"parity status", {moveStatus(40, 0x01)}, -1, 0x0100, 0x128000, 40},
        {"exception status", {moveStatus(3, 0x02)}, -1, 0x0200, 0x103000, 3},
        {"address line 20 status", {moveStatus(255, 0x03)}, -1, 0x0300, 0x1FF000, 255},
        {"another status", {moveStatus(0, 0x05)}, -1, 0x0500, 0x100000, 0},
        {"status once", {moveStatus(9, 0x01, 1)}, 0, 0, 0, 0},
        {"status twice", {moveStatus(9, 0x01, 2)}, 0, 0, 0, 0},
        {"status in every write attempt", {moveStatus(9, 0x02, 3)}, -1, 0x0200, 0x109000, 9},
        {"parity read by the move", {parityExt(0x120345)}, -1, 0x0100, 0x120000, 32},
        {"failed writes and a mismatching read are both retried",
         {moveStatus(12, 0x01, 2), extFault(0x10C010, 0x0002, vpc::FaultMode::flip, 1)},
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        TestMachine run = on("at");
        run.faults = c.faults;
        ExtState s;
        Outcome o = runProgram(run, [&] {
            s.result = extendedEngine(0);
            s.record = programState()->failure;
        });
        ASSERT_FALSE(o.crashed()) << c.what << ": " << o.result.reason;
        EXPECT_EQ(s.result, c.result) << c.what;
        EXPECT_EQ(o.shows(kComplete), c.result == 0) << c.what;
        if (c.result == 0)
            continue;
        EXPECT_EQ(s.record.kind, c.kind) << c.what;
        EXPECT_EQ(s.record.addressHigh, c.address >> 16) << c.what;
        EXPECT_EQ(s.record.addressLow, c.address & 0xFFFF) << c.what;
        EXPECT_EQ(s.record.resumeUnit, c.block) << c.what;
        if (c.kind == 1) {
            uint16_t expected = patternWord(static_cast<uint16_t>(c.block + 1), (c.address & 0xFFF) / 2);
            const vpc::Fault& f = c.faults[0];
            uint16_t found = f.mode == vpc::FaultMode::flip     ? expected ^ f.mask
                             : f.mode == vpc::FaultMode::stuck1 ? expected | f.mask
                                                                : expected & ~f.mask;
            EXPECT_EQ(s.record.dataExpected, expected) << c.what;
            EXPECT_EQ(s.record.dataFound, found) << c.what;
        }
    }
}

// The blocks below the resume block are first spoiled through the firmware,
// so a resumed run passes only if it writes them again.
TEST(ExtendedEngine, ResumedRunsWriteAgainUnlessTheFailureWasAMismatch) {
    struct Case {
        uint16_t kindBefore;
        int16_t result;
    };
    const Case cases[] = {{1, -1}, {0x0200, 0}, {0x0100, 0}};
    for (const Case& c : cases) {
        ExtState s;
        uint16_t aboveStart = 0;
        Outcome o = runProgram(on("at"), [&] {
            s.result = extendedEngine(0);
            for (uint16_t i = 0; i < 0x800; ++i)
                ::pokeWord(0x8000, static_cast<uint16_t>(i * 2), 0);
            moveExtended(0x80000, 0x100000 + 8 * 0x1000, 0x800);
            moveExtended(0x80000, 0x100000 + 40 * 0x1000, 0x800);
            programState()->failure.kind = c.kindBefore;
            programState()->failure.resumeUnit = 8;
            s.result = extendedEngine(-1);
            s.record = programState()->failure;
            moveExtended(0x100000 + 40 * 0x1000, 0x80000, 1);
            aboveStart = ::peekWord(0x8000, 0);
        });
        ASSERT_FALSE(o.crashed()) << c.kindBefore << ": " << o.result.reason;
        EXPECT_EQ(s.result, c.result) << c.kindBefore;
        EXPECT_EQ(aboveStart, 0) << "block 40 lies above the resume block";
        if (c.result != 0) {
            EXPECT_EQ(s.record.kind, 1);
            EXPECT_EQ(s.record.resumeUnit, 8);
            EXPECT_EQ(s.record.addressHigh, 0x10);
            EXPECT_EQ(s.record.addressLow, 0x8000);
            EXPECT_EQ(s.record.dataExpected, 9);
            EXPECT_EQ(s.record.dataFound, 0);
        }
    }
}

TEST(ExtendedEngine, DescriptorTableLayoutInMemory) {
    std::vector<uint8_t> table;
    Outcome o = runProgram(TestMachine{withExtended(4), {}, 0}, [&] {
        extendedEngine(0);
        ::FarPointer at = ::programBlockAddress(::programBlockMoveDescriptorTable);
        for (uint16_t i = 0; i < sizeof(MoveDescriptorTable); ++i) {
            table.push_back(::peekByte(at.segment, static_cast<uint16_t>(at.offset + i)));
        }
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    ASSERT_EQ(table.size(), 48u);
    // After the read of block 0: source block 0 (100000h), target the buffer at 9000:0000.
    const std::vector<uint8_t> source = {0x00, 0x10, 0x00, 0x00, 0x10, 0x93, 0x00, 0x00};
    const std::vector<uint8_t> target = {0x00, 0x10, 0x00, 0x00, 0x09, 0x93, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(table.begin() + 16, table.begin() + 24), source);
    EXPECT_EQ(std::vector<uint8_t>(table.begin() + 24, table.begin() + 32), target);
    EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + 8), std::vector<uint8_t>(8, 0));
}

TEST(ExtendedEngine, ProgramInTheTopBlockIsNeverOverwritten) {
    vpc::MachineConfig c = preset("at");
    c.loadSegment = 0x9000;
    ExtState s;
    Outcome o = runProgram(TestMachine{c, {}, 0}, [&] {
        programState()->failure = FailureRecord{0x1234, 1, 2, 3, 4, 5};
        s.result = extendedEngine(0);
        s.record = programState()->failure;
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.record.kind, 0x1234);
    EXPECT_TRUE(o.shows("Extended memory not tested: MEMSIFT lies in the top 64K of base memory."));
    EXPECT_FALSE(o.shows(kComplete));
}

}  // namespace
