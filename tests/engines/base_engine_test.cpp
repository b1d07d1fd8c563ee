// The base engine end to end on the virtual PC: clean runs, resident
// handlers, no room, injected faults, resumed calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engines/engines.h"
#include "machine/machine.h"
#include "program_access.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

using namespace enginetest;

namespace {

const std::string kComplete = "Base memory test complete.  No errors.";

// What the tests need to know after one engine call. The result of 99 marks a snapshot that was
// never taken.
struct BaseState {
    int16_t result = 99;
    FailureRecord record{};
    uint16_t csAfter = 0, home = 0, relocation = 0, testableK = 0, tested = 0;
};

// Must be called inside the run, straight after the engine, since it copies live program state
// that the next call changes. In snapshot(baseEngine(0)) the engine runs first, as the argument.
BaseState snapshot(int16_t result) {
    BaseState s;
    s.result = result;
    s.record = programState()->failure;
    // Compared with home by the tests, to show that the program runs in its home segment again
    // after its move.
    s.csAfter = ::currentCodeSegment();
    s.home = programState()->run.homeSegment;
    s.relocation = programState()->run.relocationSegment;
    s.testableK = programState()->run.testableBaseK;
    s.tested = programState()->run.baseMemoryTested;
    return s;
}

// The pattern starts at offset 1000h in segment 0 and at offset 0 in the other units. The first
// word of a pattern equals its seed, so this tells which seed a unit was filled with.
uint16_t firstWord(uint16_t segment) {
    return ::peekWord(segment, segment == 0 ? 0x1000 : 0);
}

vpc::MachineConfig withRam(const char* name, uint16_t ramK) {
    vpc::MachineConfig c = preset(name);
    // Both sizes are set together so that they agree on the smaller memory.
    c.ramK = c.biosK = ramK;
    return c;
}

TEST(BaseEngine, CleanRunsTestEveryUnitAndComeHome) {
    struct Case {
        const char* what;
        vpc::MachineConfig config;
        // Segment of the highest 64 KB block: 9000h with 640 KB, 7000h with 512 KB.
        uint16_t top;
    };
    const Case cases[] = {
        {"at", preset("at"), 0x9000}, {"pc", preset("pc"), 0x9000}, {"512 KB", withRam("at", 512), 0x7000}};
    for (const Case& c : cases) {
        BaseState s;
        std::vector<uint16_t> firstWords;  // units 2000h up to the one below the top block, and segment 0
        std::vector<uint16_t> lastWords;
        Outcome o = runProgram(TestMachine{c.config, {}, 0}, [&] {
            int16_t r = baseEngine(0);
            s = snapshot(r);
            firstWords.push_back(firstWord(0));
            // Unit 1000h is left out because the image that comes home to 0A00h covers linear
            // A000h to 19FFFh and so overwrites part of it. The top block is left out because the
            // program itself ran there.
            for (uint16_t seg = 0x2000; seg < c.top; seg += 0x1000) {
                firstWords.push_back(firstWord(seg));
                // Offset FFFEh is word 7FFFh, the last of the unit, so a fill that stops short
                // shows up here.
                lastWords.push_back(::peekWord(seg, 0xFFFE));
            }
        });
        ASSERT_FALSE(o.crashed()) << c.what << ": " << o.result.reason;
        EXPECT_EQ(s.result, 0) << c.what;
        EXPECT_NE(s.tested, 0) << c.what;
        EXPECT_EQ(s.csAfter, s.home) << c.what;
        EXPECT_EQ(s.relocation, c.top) << c.what;
        EXPECT_TRUE(o.shows(kComplete)) << c.what;
        // Segment 0 carries the seed of the block the program ran in.
        std::vector<uint16_t> expectFirst = {segmentSeed(c.top)}, expectLast;
        for (uint16_t seg = 0x2000; seg < c.top; seg += 0x1000) {
            expectFirst.push_back(segmentSeed(seg));
            expectLast.push_back(patternWord(segmentSeed(seg), 0x7FFF));
        }
        EXPECT_EQ(firstWords, expectFirst) << c.what;
        EXPECT_EQ(lastWords, expectLast) << c.what;
    }
}

TEST(BaseEngine, ResidentTimerAndKeyboardHandlersAreUnhooked) {
    BaseState s;
    uint16_t before08 = 0, after08 = 0, after09 = 0;
    Outcome o = runProgram(on("at-tsr"), [&] {
        // A vector is four bytes in the table at segment 0, offset first. Adding 2 reads the
        // segment of the handler, at 22h for interrupt 8.
        before08 = ::peekWord(0, 0x08 * 4 + 2);
        int16_t r = baseEngine(0);
        s = snapshot(r);
        after08 = ::peekWord(0, 0x08 * 4 + 2);
        after09 = ::peekWord(0, 0x09 * 4 + 2);
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    // Confirms the set-up: the timer handler really starts out in base memory, below A000h. After
    // the call both vectors must lead to F000h, or the next tick or key would jump into memory
    // filled with the pattern.
    EXPECT_LT(before08, 0xA000);
    EXPECT_EQ(after08, 0xF000);
    EXPECT_EQ(after09, 0xF000);
    EXPECT_EQ(s.result, 0);
    EXPECT_NE(s.tested, 0);
    EXPECT_TRUE(o.shows(kComplete));
}

TEST(BaseEngine, LockedVectorShowsTheWarningAndTouchesNothing) {
    // Without a key the run stops at the warning's wait, so the screen shows it.
    Outcome waiting = runProgram(on("at-locked"), [&] { baseEngine(0); });
    EXPECT_EQ(waiting.result.how, vpc::RunEnd::keysUsedUp) << waiting.result.reason;
    EXPECT_TRUE(waiting.shows("Because one or more critical interrupt vectors point into base memory,"));
    EXPECT_TRUE(waiting.shows("using a diskette which contains only DOS, then run MEMSIFT."));

    TestMachine run = on("at-locked");
    // Two keys for two calls, one for the wait at the warning in each.
    run.enterKeys = 2;
    BaseState first, second;
    uint64_t before = 0, after = 0;
    Outcome o = runProgram(run, [&] {
        before = baseSample();
        first = snapshot(baseEngine(0));
        second = snapshot(baseEngine(0));
        after = baseSample();
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    EXPECT_EQ(first.result, 0);
    // Result 0 also stands for a clean pass. The zero testable size, the cleared tested flag and
    // the missing completion line are what tell a refusal from it.
    EXPECT_EQ(first.testableK, 0);
    EXPECT_EQ(first.tested, 0);
    EXPECT_EQ(second.result, 0);
    // Equal samples around both calls show that the engine stopped before it wrote its pattern.
    EXPECT_EQ(before, after);
    EXPECT_FALSE(o.shows(kComplete));
}

TEST(BaseEngine, NoRoomToRelocate) {
    struct Case {
        const char* what;
        const char* machine;
        // Counted in 16-byte paragraphs, so 1000h is 64 KB and 0F00h is 60 KB. Both must be
        // refused: a gap of exactly 64 KB is still too small.
        int32_t relocationAboveHome;  // -1: as the survey found it
    };
    const Case cases[] = {
        {"tiny", "tiny", -1}, {"exactly 64 KB above", "at", 0x1000}, {"just below", "at", 0x0F00}};
    for (const Case& c : cases) {
        BaseState s;
        uint64_t before = 0, after = 0;
        Outcome o = runProgram(on(c.machine), [&] {
            if (c.relocationAboveHome >= 0) {
                programState()->run.relocationSegment =
                    static_cast<uint16_t>(programState()->run.homeSegment + c.relocationAboveHome);
            }
            // Marker values. The engine must set kind to 6, while the markers checked below, in
            // addressHigh and resumeUnit, must survive the refusal.
            programState()->failure = FailureRecord{0, 0x1111, 0x2222, 0x3333, 0x4444, 0x555};
            before = baseSample();
            s = snapshot(baseEngine(0));
            after = baseSample();
        });
        ASSERT_FALSE(o.crashed()) << c.what << ": " << o.result.reason;
        EXPECT_EQ(s.result, -3) << c.what;
        EXPECT_EQ(s.record.kind, 6) << c.what;
        EXPECT_EQ(s.record.addressHigh, 0x1111) << c.what;
        EXPECT_EQ(s.record.resumeUnit, 0x555) << c.what;
        // The refusal has to come before any pattern is written.
        EXPECT_EQ(before, after) << c.what;
        EXPECT_EQ(s.tested, 0) << c.what;
        EXPECT_EQ(s.csAfter, s.home) << c.what;
    }
}

TEST(BaseEngine, InjectedFaultsAreRecordedWhereTheyAre) {
    struct Case {
        const char* what;
        const char* machine;
        std::vector<vpc::Fault> faults;
        int16_t result;
        uint16_t kind, segment, offset;
    };
    // Linear addresses: 90010h is 9000:0010, and 37FFEh is 3000:7FFE, the last word of a 16 KB
    // stretch.
    const uint32_t topBlockWord = 0x90010, belowWord = 0x51234, segmentZeroWord = 0x02000,
                   stretchEnd = 0x37FFE;
    // A mismatch is kind 3 and names the exact word. Parity is kind 5 and names the last word of
    // the 16 KB stretch it occurred in: a fault at 60002h is reported at 6000:3FFE, one at 9C000h
    // at 9000:FFFE. When both hit the same word the mismatch is reported.
    const Case cases[] = {
        {"top block", "at", {baseFault(topBlockWord, 0x0001)}, -1, 3, 0x9000, 0x0010},
        {"unit below", "at", {baseFault(belowWord, 0xFF00, vpc::FaultMode::flip)}, -2, 3, 0x5000, 0x1234},
        {"segment 0", "at", {baseFault(segmentZeroWord, 0x8000)}, -2, 3, 0x0000, 0x2000},
        {"8-bit machine", "pc", {baseFault(0x2ABCE, 0x0F0F)}, -2, 3, 0x2000, 0xABCE},
        {"mismatch beats parity",
         "at",
         {baseFault(stretchEnd, 0x0010), parityBase(stretchEnd)},
         -2,
         3,
         0x3000,
         0x7FFE},
        {"parity alone", "at", {parityBase(stretchEnd)}, -2, 5, 0x3000, 0x7FFE},
        {"parity, first boundary", "at", {parityBase(0x60002)}, -2, 5, 0x6000, 0x3FFE},
        {"parity, last boundary", "at", {parityBase(0x6FFFF)}, -2, 5, 0x6000, 0xFFFE},
        {"parity in the top block", "pc", {parityBase(0x9C000)}, -1, 5, 0x9000, 0xFFFE},
    };
    for (const Case& c : cases) {
        TestMachine run = on(c.machine);
        run.faults = c.faults;
        BaseState s;
        Outcome o = runProgram(run, [&] { s = snapshot(baseEngine(0)); });
        ASSERT_FALSE(o.crashed()) << c.what << ": " << o.result.reason;
        EXPECT_EQ(s.result, c.result) << c.what;
        EXPECT_EQ(s.record.kind, c.kind) << c.what;
        EXPECT_EQ(s.record.addressHigh, c.segment) << c.what;
        EXPECT_EQ(s.record.addressLow, c.offset) << c.what;
        // The field is signed, so 9000h is stored as -28672; the cast lets the two sides compare
        // equal.
        EXPECT_EQ(s.record.resumeUnit, static_cast<int16_t>(c.segment)) << c.what;
        EXPECT_EQ(s.csAfter, s.home) << c.what;
        // A failure in the top block leaves the tested flag at 0, while one further down comes
        // after the flag is set.
        EXPECT_EQ(s.tested != 0, c.result == -2) << c.what;
        EXPECT_FALSE(o.shows(kComplete)) << c.what;
        if (c.kind == 3) {
            uint16_t seed = segmentSeed(c.segment == 0 ? 0x9000 : c.segment);
            // For the segment 0 case, offset 2000h gives word (2000h - 1000h) / 2 = 800h.
            uint16_t index = static_cast<uint16_t>((c.offset - (c.segment == 0 ? 0x1000 : 0)) / 2);
            uint16_t expected = patternWord(seed, index);
            EXPECT_EQ(s.record.dataExpected, expected) << c.what;
            // Faults built without a mode have to flip their bits for this to hold. The first
            // fault in the list is the one that carries the mask.
            EXPECT_EQ(s.record.dataFound, expected ^ c.faults[0].mask) << c.what;
        }
    }
}

// RAM under the program's home image that cannot hold both values of every
// bit: the program settles in a block that has just passed (not the top
// block, where the extended engine's buffer lies), and every later section
// finds the fault again, in its own cycle's polarity. A stuck bit that
// matches today's image would still break the data and stack that change
// after the move.
TEST(BaseEngine, FaultUnderTheHomeImageIsFoundAgainInEverySection) {
    const uint32_t homeWord = 0x0B000;  // 0000:B000, inside the image loaded at 0A00h
    // Word 5000h of the segment 0 pattern, which starts at offset 1000h.
    const uint16_t index = (0xB000 - 0x1000) / 2;
    const uint16_t firstPattern = patternWord(segmentSeed(0x9000), index);
    struct Case {
        const char* what;
        vpc::Fault fault;
    };
    const Case cases[] = {
        {"flipping bits", baseFault(homeWord, 0x0040)},
        {"stuck bits", baseFault(homeWord, static_cast<uint16_t>(~firstPattern), vpc::FaultMode::stuck1)},
    };
    for (const Case& c : cases) {
        TestMachine run = on("at");
        run.faults = {c.fault};
        std::vector<BaseState> sections;
        int16_t extended = 99;
        Outcome o = runProgram(run, [&] {
            // All cycles share one program run, because the later ones depend on where the first
            // one left the program.
            for (uint16_t cycle = 1; cycle <= 3; ++cycle) {
                programState()->run.cycleNumber = cycle;
                // Start each section from the top block again, whatever segment the previous one
                // left here.
                programState()->run.relocationSegment = programState()->machine.topBlockSegment;
                sections.push_back(snapshot(baseEngine(0)));
            }
            extended = extendedEngine(0);
        });
        ASSERT_FALSE(o.crashed()) << c.what << ": " << o.result.reason;
        ASSERT_EQ(sections.size(), 3u) << c.what;
        for (uint16_t cycle = 1; cycle <= 3; ++cycle) {
            const BaseState& s = sections[cycle - 1];
            // Segment 0 takes the seed of the block the program runs in.
            const uint16_t runsIn = cycle == 1 ? 0x9000 : 0x8000;
            uint16_t expected = patternWord(segmentSeed(runsIn), index);
            // Even cycles use the complement of the pattern.
            if (cycle % 2 == 0)
                expected = static_cast<uint16_t>(~expected);
            // Flipped bits differ from the pattern in either polarity, whereas bits stuck at 1
            // show just where the pattern has a 0.
            const uint16_t found = c.fault.mode == vpc::FaultMode::flip
                                       ? static_cast<uint16_t>(expected ^ c.fault.mask)
                                       : static_cast<uint16_t>(expected | c.fault.mask);
            EXPECT_EQ(s.result, -2) << c.what << " cycle " << cycle;
            EXPECT_EQ(s.record.kind, 3) << c.what << " cycle " << cycle;
            EXPECT_EQ(s.record.addressHigh, 0) << c.what << " cycle " << cycle;
            EXPECT_EQ(s.record.addressLow, 0xB000) << c.what << " cycle " << cycle;
            EXPECT_EQ(s.record.dataExpected, expected) << c.what << " cycle " << cycle;
            EXPECT_EQ(s.record.dataFound, found) << c.what << " cycle " << cycle;
            EXPECT_NE(s.tested, 0) << c.what;
            // Holds in cycle 1 too: the program does not go back to 0A00h over the bad word, and
            // its recorded home moves along with it.
            EXPECT_EQ(s.csAfter, 0x8000) << c.what << " cycle " << cycle;
            EXPECT_EQ(s.home, 0x8000) << c.what << " cycle " << cycle;
        }
        EXPECT_FALSE(o.shows("Insufficient Base memory")) << c.what;
        // The extended engine must still find room for its buffer with the program living in
        // 8000h.
        EXPECT_EQ(extended, 0) << c.what;
        EXPECT_FALSE(o.shows("Extended memory not tested")) << c.what;
    }
}

// The program's own block, once it lives away from home, is tested from a
// block that has just passed; a fault there moves it out for good.
TEST(BaseEngine, TheBlockTheProgramLivesInIsTestedFromAnother) {
    TestMachine run = on("at");
    // 18000h lies under the home image, which spans A000h to 19FFFh; 81234h lies in the block the
    // program would otherwise settle in.
    run.faults = {baseFault(0x18000, 0x0040), baseFault(0x81234, 0x0100)};
    std::vector<BaseState> sections;
    Outcome o = runProgram(run, [&] {
        programState()->settings.quitOnError = 0;
        for (uint16_t cycle = 1; cycle <= 2; ++cycle) {
            programState()->run.cycleNumber = cycle;
            programState()->run.relocationSegment = programState()->machine.topBlockSegment;
            // The engine's argument is the result of the call before: 0 starts a section, a
            // negative value resumes after that kind of failure.
            int16_t previous = 0;
            for (;;) {  // as the driver resumes with continue on error
                const BaseState s = snapshot(baseEngine(previous));
                sections.push_back(s);
                // Made unsigned because units from 8000h up are negative in the signed field and
                // would look smaller than 1000h.
                const uint16_t unit = static_cast<uint16_t>(s.record.resumeUnit);
                // A clean result ends the section. So does a failure in segment 0, since there is
                // no lower unit and the subtraction below would wrap.
                if (s.result == 0 || unit < 0x1000)
                    break;
                // Go on one 64 KB unit further down: after a failure in 8000h the next call starts
                // at 7000h.
                programState()->failure.resumeUnit = static_cast<int16_t>(unit - 0x1000);
                previous = s.result;
            }
        }
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    std::vector<uint32_t> reported;
    for (const BaseState& s : sections) {
        // Keeps the failing calls and turns segment and offset into a linear address: 8000h * 16 +
        // 1234h = 81234h.
        if (s.result != 0)
            reported.push_back(uint32_t(s.record.addressHigh) * 16 + s.record.addressLow);
    }
    // Cycle 1: 81234h below the top block, then 18000h under the home; the
    // program tests the top block from 7000h (8000h failed) and stays there.
    // Cycle 2 finds both again and tests 7000h from 6000h.
    EXPECT_EQ(reported, (std::vector<uint32_t>{0x81234, 0x18000, 0x81234, 0x18000}));
    EXPECT_EQ(sections.back().csAfter, 0x7000);
    EXPECT_EQ(sections.back().home, 0x7000);
}

TEST(BaseEngine, ResumeBelowTheTopBlockStartsAtTheLoweredUnit) {
    TestMachine run = on("at");
    run.faults = {baseFault(0x51234, 0x0002)};
    BaseState first, second;
    uint8_t topTail = 0;
    uint16_t above = 0, resumed = 0, segmentZero = 0;
    Outcome o = runProgram(run, [&] {
        first = snapshot(baseEngine(0));
        // Bytes the resumed call must not write: the top block's last byte
        // lies outside the 65,535-byte image copy, and a unit above the start.
        ::pokeByte(0x9000, 0xFFFF, 0xA5);
        ::pokeWord(0x6000, 0x0000, 0x1234);
        // One unit below the failure in 5000h, as a caller that continues after an error would set
        // it.
        programState()->failure.resumeUnit = 0x4000;
        // Passing -2 says the earlier failure was below the top block, so that block needs no
        // second test.
        second = snapshot(baseEngine(-2));
        topTail = ::peekByte(0x9000, 0xFFFF);
        above = ::peekWord(0x6000, 0);
        resumed = firstWord(0x4000);
        segmentZero = firstWord(0);
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    EXPECT_EQ(first.result, -2);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(topTail, 0xA5) << "the top block was tested again";
    EXPECT_EQ(above, 0x1234);
    // The seed at the start of 4000h shows that the resumed call really filled that unit.
    EXPECT_EQ(resumed, segmentSeed(0x4000));
    // Although the top block is not tested again, the program still runs from it, so segment 0
    // gets the seed of 9000h.
    EXPECT_EQ(segmentZero, segmentSeed(0x9000));
    EXPECT_EQ(second.csAfter, second.home);
}

TEST(BaseEngine, ResumeAfterATopBlockFailureMovesTheTargetDownOneBank) {
    struct Case {
        uint16_t chipSizeK;
        int16_t result;
        uint16_t relocation;
        uint16_t failingOffset;  // second call, when it fails again
    };
    // The target drops by the chip size, in paragraphs: 256 KB is 4000h, so 9000h becomes 5000h;
    // 16 KB is 400h and gives 8C00h. Size 0 acts like 64. The block at 8C00h still contains the
    // bad word 90010h, at offset 90010h - 8C000h = 4010h, so that case fails again.
    const Case cases[] = {
        {0, 0, 0x8000, 0}, {64, 0, 0x8000, 0}, {256, 0, 0x5000, 0}, {16, -1, 0x8C00, 0x4010}};
    for (const Case& c : cases) {
        TestMachine run = on("at");
        run.faults = {baseFault(0x90010, 0x0100)};
        BaseState first, second;
        uint16_t segmentZero = 0, oldTop = 0;
        Outcome o = runProgram(run, [&] {
            programState()->settings.chipSizeK = c.chipSizeK;
            first = snapshot(baseEngine(0));
            ::pokeWord(0x9000, 0x8000, 0x4321);
            // The caller lowers the unit by 64 KB whatever the chip size; the engine works out the
            // new target itself.
            programState()->failure.resumeUnit =
                static_cast<int16_t>(programState()->failure.resumeUnit - 0x1000);
            second = snapshot(baseEngine(-1));
            segmentZero = firstWord(0);
            oldTop = ::peekWord(0x9000, 0x8000);
        });
        ASSERT_FALSE(o.crashed()) << c.chipSizeK << ": " << o.result.reason;
        EXPECT_EQ(first.result, -1) << c.chipSizeK;
        EXPECT_EQ(second.result, c.result) << c.chipSizeK;
        EXPECT_EQ(second.relocation, c.relocation) << c.chipSizeK;
        EXPECT_EQ(second.csAfter, second.home) << c.chipSizeK;
        if (c.result == 0) {
            EXPECT_EQ(segmentZero, segmentSeed(c.relocation)) << c.chipSizeK;
            // The marker at 9000:8000 must survive when the new block ends below it. With 16 KB
            // chips the new block reaches 9BFFFh and covers the marker, so it is not checked
            // there.
            EXPECT_EQ(oldTop, 0x4321) << c.chipSizeK;
        } else {
            EXPECT_EQ(second.record.addressHigh, c.relocation) << c.chipSizeK;
            EXPECT_EQ(second.record.addressLow, c.failingOffset) << c.chipSizeK;
            EXPECT_EQ(second.tested, 0) << c.chipSizeK;
        }
    }
}

TEST(BaseEngine, StaleSnapshotAfterAnUnhookMakesTheResumedCallUntestable) {
    TestMachine run = on("at-tsr");
    run.faults = {baseFault(0x90010, 0x0100)};
    // One key is enough: the first call gets as far as testing the top block, and just the second
    // stops at the warning.
    run.enterKeys = 1;
    BaseState first, second;
    Outcome o = runProgram(run, [&] {
        first = snapshot(baseEngine(0));
        second = snapshot(baseEngine(-1));
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    EXPECT_EQ(first.result, -1);
    EXPECT_EQ(second.result, 0);
    // The first call took the resident handlers out of the live vectors, but the segments recorded
    // earlier do not follow that change. The second call therefore gives up, with result 0 and
    // nothing tested.
    EXPECT_EQ(second.testableK, 0);
    EXPECT_EQ(second.tested, 0);
}

// Handlers the recorded segments place in the memory the test overwrites,
// including inside the top block itself.
TEST(BaseEngine, HandlersInTestedMemoryMakeBaseMemoryUntestable) {
    struct Case {
        VectorSlot slot;
        uint16_t segment;
        bool untestable;
    };
    // Covers both ends of the range: 0A00h is the home segment and 9FFFh the last segment below
    // A000h, while C000h and F000h lie above base memory.
    const Case cases[] = {
        {slotInt10, 0x9000, true},  {slotInt10, 0x9800, true},  {slotInt16, 0x9FFF, true},
        {slotInt08, 0x9800, true},  {slotInt09, 0x0A00, true},  {slotInt10, 0xC000, false},
        {slotInt16, 0xF000, false}, {slotInt14, 0x0800, false},
    };
    for (const Case& c : cases) {
        TestMachine run = on("at");
        run.enterKeys = 1;
        BaseState s;
        Outcome o = runProgram(run, [&] {
            // Changes the recorded segment alone. The live vector keeps its handler, so interrupts
            // go on working during the run.
            programState()->machine.vectorSegments[c.slot] = c.segment;
            s = snapshot(baseEngine(0));
        });
        ASSERT_FALSE(o.crashed()) << int(c.slot) << " " << c.segment << ": " << o.result.reason;
        EXPECT_EQ(s.result, 0);
        // The result is 0 either way, so the testable size and the tested flag have to carry the
        // difference.
        EXPECT_EQ(s.testableK == 0, c.untestable) << int(c.slot) << " " << std::hex << c.segment;
        EXPECT_EQ(s.tested != 0, !c.untestable) << int(c.slot) << " " << std::hex << c.segment;
    }
}

TEST(BaseEngine, UnhookFindsTheSignatureAndChecksWhereItLeads) {
    struct Case {
        const char* what;
        uint16_t signatureAt;  // from the handler's entry
        uint16_t signatureBytes;
        ::FarPointer next;
        int16_t result;
    };
    // The search covers 256 starting positions, 0 to 255, and needs all ten signature bytes. The
    // handler found must also lead somewhere outside base memory: F000h and C800h are accepted,
    // 3000h and 9400h refused.
    const Case cases[] = {
        {"at the entry", 0, 10, {0xF000, 0x1234}, 0},
        {"at the 256th position", 255, 10, {0xF000, 0xE987}, 0},
        {"at the 257th position", 256, 10, {0xF000, 0x1234}, -1},
        {"incomplete", 0, 9, {0xF000, 0x1234}, -1},
        {"leads into an option ROM", 40, 10, {0xC800, 0x0003}, 0},
        {"leads into low memory", 0, 10, {0x3000, 0x0000}, -1},
        {"leads into the top block", 7, 10, {0x9400, 0x0000}, -1},
    };
    const uint8_t vector = 0x60;  // no interrupt arrives through it
    // The saved pointer at 0400h lies beyond the filler, which ends at 02FFh, so neither
    // overwrites the other.
    const uint16_t seg = 0x2000, entry = 0x0100, chain = 0x0400;
    for (const Case& c : cases) {
        int16_t result = 99;
        ::FarPointer after{};
        Outcome o = runProgram(on("at"), [&] {
            // Fills the handler with one byte value so that leftover memory cannot form a
            // signature. The 200h bytes also cover the farthest case, which ends at position 256 +
            // 11.
            for (uint16_t i = 0; i < 0x200; ++i)
                ::pokeByte(seg, static_cast<uint16_t>(entry + i), 0x90);
            // Layout being built: ten signature bytes, then a word with the offset of the saved
            // pointer in the handler's own segment, and at that place the next handler as offset
            // and segment.
            uint16_t at = static_cast<uint16_t>(entry + c.signatureAt);
            for (uint16_t i = 0; i < c.signatureBytes; ++i) {
                ::pokeByte(seg, static_cast<uint16_t>(at + i), handlerSignature[i]);
            }
            ::pokeWord(seg, static_cast<uint16_t>(at + 10), chain);
            ::pokeWord(seg, chain, c.next.offset);
            ::pokeWord(seg, chain + 2, c.next.segment);
            ::pokeWord(0, vector * 4, entry);
            ::pokeWord(0, vector * 4 + 2, seg);
            result = unhookResidentHandler(programState()->run.relocationSegment, vector);
            // The segment comes first in FarPointer, but second in the vector table.
            after = {::peekWord(0, vector * 4 + 2), ::peekWord(0, vector * 4)};
        });
        ASSERT_FALSE(o.crashed()) << c.what << ": " << o.result.reason;
        EXPECT_EQ(result, c.result) << c.what;
        ::FarPointer expected = c.result == 0 ? c.next : ::FarPointer{seg, entry};
        // On success the vector holds the saved pointer; on refusal it must still point at the
        // handler's entry, unchanged.
        EXPECT_EQ(after.segment, expected.segment) << c.what;
        EXPECT_EQ(after.offset, expected.offset) << c.what;
    }
}

}  // namespace
