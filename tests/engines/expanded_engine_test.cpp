// The expanded engine on the virtual PC's expanded-memory manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engines/engines.h"
#include "machine/machine.h"
#include "program_access.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"

using namespace enginetest;

namespace {

const std::string kComplete = "Expanded memory test complete.  No errors.";

struct EmsState {
    int16_t result = 99;
    FailureRecord record{};
};

// Frees every handle (as the engine does), gives all pages to one new
// handle and maps logical page p into its window; returns the frame segment.
uint16_t mapForTest(uint16_t page, uint16_t& handle) {
    const ::FarPointer list{0x7000, 0};
    ::EmmHandleCount n = ::emmGetAllHandlePages(&list);
    for (uint16_t i = 0; i < (n.count & 0xFF); ++i) {
        ::emmDeallocatePages(::peekWord(list.segment, static_cast<uint16_t>(i * 4)));
    }
    ::EmmPageCounts counts = ::emmGetPageCounts();
    handle = ::emmAllocatePages(counts.totalPages).handle;
    ::emmMapPage(static_cast<uint8_t>(page & 3), page, handle);
    return ::emmGetPageFrame().segment;
}

TEST(ExpandedEngine, CleanRunsOnAtAndXt) {
    struct Case {
        const char* machine;
        uint16_t pages;
    };
    const Case cases[] = {{"at", 128}, {"xt", 64}};
    for (const Case& c : cases) {
        EmsState s;
        std::vector<uint16_t> words;
        Outcome o = runProgram(on(c.machine), [&] {
            programState()->failure = FailureRecord{0x1234, 1, 2, 3, 4, 5};
            s.result = expandedEngine(0);
            s.record = programState()->failure;
            // A second run frees the first run's handle and passes again.
            s.result = static_cast<int16_t>(s.result | expandedEngine(0));
            // What the last page holds: its pattern in the fourth window.
            uint16_t handle = 0;
            uint16_t frame = mapForTest(static_cast<uint16_t>(c.pages - 1), handle);
            words.push_back(::peekWord(frame, 0xC000));
            words.push_back(::peekWord(frame, 0xFFFE));
        });
        ASSERT_FALSE(o.crashed()) << c.machine << ": " << o.result.reason;
        EXPECT_EQ(s.result, 0) << c.machine;
        EXPECT_EQ(s.record.kind, 0x1234) << c.machine;
        EXPECT_EQ(s.record.resumeUnit, -1) << c.machine;
        EXPECT_TRUE(o.shows(kComplete)) << c.machine;
        const std::vector<uint16_t> lastPage = {c.pages, patternWord(c.pages, 0x1FFF)};
        EXPECT_EQ(words, lastPage) << c.machine;
    }
}

TEST(ExpandedEngine, ManagerWithNoPagesPasses) {
    vpc::MachineConfig config = preset("at");
    config.emsReportsZeroPages = true;
    EmsState s;
    Outcome o = runProgram(TestMachine{config, {}, 0}, [&] {
        programState()->failure = FailureRecord{0x1234, 1, 2, 3, 4, 5};
        s.result = expandedEngine(0);
        s.record = programState()->failure;
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.record.kind, 0x1234);
    EXPECT_EQ(s.record.resumeUnit, -1);
}

TEST(ExpandedEngine, InjectedFaultsAndManagerStatuses) {
    struct Case {
        const char* what;
        std::vector<vpc::Fault> faults;
        int16_t result;
        uint16_t kind;
        uint16_t page, frameOffset;
        int16_t resumeUnit;
    };
    const Case cases[] = {
        {"mismatch", {emsFault(5, 0x0010, 0x0100)}, -1, 2, 5, 0x4010, 5},
        {"mismatch in the last word", {emsFault(7, 0x3FFE, 0x0001)}, -1, 2, 7, 0xFFFE, 7},
        {"mismatch in window 0",
         {emsFault(64, 0x2000, 0xF000, vpc::FaultMode::stuck0)},
         -1,
         2,
         64,
         0x2000,
         64},
        {"parity", {parityEms(9, 0x1234)}, -1, 4, 9, 0, 9},
        {"hardware error mapping", {emmStatus(0x44, 0x81)}, static_cast<int16_t>(0x8100), 0x8100, 0, 0, 127},
        {"software error allocating",
         {emmStatus(0x43, 0x88)},
         static_cast<int16_t>(0x8800),
         0x8800,
         0,
         0,
         -1},
        {"page counts refused", {emmStatus(0x42, 0x80)}, static_cast<int16_t>(0x8000), 0x8000, 0, 0, -1},
        {"page frame refused", {emmStatus(0x41, 0x84)}, static_cast<int16_t>(0x8400), 0x8400, 0, 0, -1},
    };
    for (const Case& c : cases) {
        TestMachine run = on("at");
        run.faults = c.faults;
        EmsState s;
        Outcome o = runProgram(run, [&] {
            s.result = expandedEngine(0);
            s.record = programState()->failure;
        });
        ASSERT_FALSE(o.crashed()) << c.what << ": " << o.result.reason;
        EXPECT_EQ(s.result, c.result) << c.what;
        EXPECT_EQ(s.record.kind, c.kind) << c.what;
        EXPECT_EQ(s.record.resumeUnit, c.resumeUnit) << c.what;
        EXPECT_FALSE(o.shows(kComplete)) << c.what;
        if (c.kind == 2 || c.kind == 4) {
            EXPECT_EQ(s.record.addressHigh, c.page) << c.what;
        }
        if (c.kind == 2) {
            EXPECT_EQ(s.record.addressLow, c.frameOffset) << c.what;
            uint16_t expected = patternWord(static_cast<uint16_t>(c.page + 1), (c.frameOffset & 0x3FFF) / 2u);
            const vpc::Fault& f = c.faults[0];
            uint16_t found = f.mode == vpc::FaultMode::flip     ? expected ^ f.mask
                             : f.mode == vpc::FaultMode::stuck0 ? expected & ~f.mask
                                                                : expected | f.mask;
            EXPECT_EQ(s.record.dataExpected, expected) << c.what;
            EXPECT_EQ(s.record.dataFound, found) << c.what;
        }
    }
}

// A handle held by another program answers 86h until its context is restored.
TEST(ExpandedEngine, DeallocationRetriesAreBounded) {
    struct Case {
        uint32_t answers86;  // 0: every time
        int16_t result;
    };
    const Case cases[] = {
        {1, 0}, {15, 0}, {16, static_cast<int16_t>(0x8600)}, {0, static_cast<int16_t>(0x8600)}};
    for (const Case& c : cases) {
        vpc::MachineConfig config = preset("at");
        config.emsForeignHandles = {4};
        TestMachine run{config, {emmStatus(0x45, 0x86, c.answers86)}, 0};
        EmsState s;
        Outcome o = runProgram(run, [&] {
            s.result = expandedEngine(0);
            s.record = programState()->failure;
        });
        ASSERT_FALSE(o.crashed()) << c.answers86 << ": " << o.result.reason;
        EXPECT_EQ(s.result, c.result) << c.answers86;
        if (c.result != 0) {
            EXPECT_EQ(s.record.kind, 0x8600) << c.answers86;
            EXPECT_EQ(s.record.resumeUnit, -1) << c.answers86;
        }
    }
}

// A manager that keeps some of its pages from every handle (DOSBox's does)
// still gets the pages it can give tested, not a software error.
TEST(ExpandedEngine, PagesNoHandleCanHaveAreLeftOut) {
    vpc::MachineConfig config = preset("at");
    config.emsPages = 16;
    config.emsReservedPages = 4;
    TestMachine run{config, {emsFault(11, 0x3FFE, 0x0001)}, 0};
    EmsState s;
    Outcome o = runProgram(run, [&] {
        s.result = expandedEngine(0);
        s.record = programState()->failure;
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.record.kind, kindExpandedMismatch);
    EXPECT_EQ(s.record.addressHigh, 11) << "page 11 is the highest of the 12 pages that can be had";
    EXPECT_EQ(s.record.addressLow, 0xFFFE);
}

// Page 32 is spoiled between the runs; a resumed run passes only if it writes.
TEST(ExpandedEngine, ResumedRunsSkipTheWritePhaseAfterAMismatchOrParity) {
    struct Case {
        uint16_t kindBefore;
        int16_t result;
    };
    const Case cases[] = {{2, -1}, {4, -1}, {0x8100, 0}};
    for (const Case& c : cases) {
        EmsState first, s;
        uint16_t pageAbove = 0;
        Outcome o = runProgram(on("at"), [&] {
            first.result = expandedEngine(0);
            uint16_t handle = 0;
            uint16_t frame = mapForTest(32, handle);
            ::pokeWord(frame, 0x0000, 0x0000);
            ::emmMapPage(0, 40, handle);
            ::pokeWord(frame, 0x0000, 0x0000);
            programState()->failure.kind = c.kindBefore;
            programState()->failure.resumeUnit = 32;
            s.result = expandedEngine(-1);
            s.record = programState()->failure;
            frame = mapForTest(40, handle);
            pageAbove = ::peekWord(frame, 0);
        });
        ASSERT_FALSE(o.crashed()) << c.kindBefore << ": " << o.result.reason;
        EXPECT_EQ(first.result, 0);
        EXPECT_EQ(s.result, c.result) << c.kindBefore;
        EXPECT_EQ(pageAbove, 0) << "page 40 lies above the resume page";
        if (c.result != 0) {
            EXPECT_EQ(s.record.kind, 2) << c.kindBefore;
            EXPECT_EQ(s.record.addressHigh, 32) << c.kindBefore;
            EXPECT_EQ(s.record.addressLow, 0) << c.kindBefore;
            EXPECT_EQ(s.record.dataExpected, 33) << c.kindBefore;
            EXPECT_EQ(s.record.resumeUnit, 32) << c.kindBefore;
        }
    }
}

TEST(ExpandedEngine, ProgramInTheTopBlockIsNeverOverwritten) {
    vpc::MachineConfig c = preset("at");
    c.loadSegment = 0x9000;
    EmsState s;
    Outcome o = runProgram(TestMachine{c, {}, 0}, [&] {
        programState()->failure = FailureRecord{0x1234, 1, 2, 3, 4, 5};
        s.result = expandedEngine(0);
        s.record = programState()->failure;
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.record.kind, 0x1234);
    EXPECT_TRUE(o.shows("Expanded memory not tested: MEMSIFT lies in the top 64K of base memory."));
}

}  // namespace
