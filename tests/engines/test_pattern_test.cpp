// The test pattern, the passes over one base unit, the parity sample and
// the progress display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engines/engines.h"
#include "engines/test_pattern.h"
#include "machine/machine.h"
#include "program_access.h"
#include "screen/console.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

using namespace enginetest;

namespace {

TEST(Pattern, SequencesFromTheirSeeds) {
    const std::vector<std::vector<uint16_t>> sequences = {
        {0x0001, 0x1CBA, 0x3725, 0x1CE2, 0xB435, 0xBA82},
        {0x906F, 0x14A7, 0x4557, 0xE537, 0x8DF6, 0x0CBC},
    };
    for (const auto& s : sequences) {
        for (size_t i = 1; i < s.size(); ++i)
            EXPECT_EQ(nextPatternWord(s[i - 1]), s[i]) << "after " << s[i - 1];
    }
}

TEST(Pattern, MatchesItsDefinitionAndNeverStepsToZero) {
    int zeros = 0, wrong = 0;
    for (uint32_t w = 1; w <= 0xFFFF; ++w) {
        uint16_t next = nextPatternWord(static_cast<uint16_t>(w));
        zeros += next == 0;
        wrong += next != patternWord(static_cast<uint16_t>(w), 1);
    }
    EXPECT_EQ(zeros, 0);
    EXPECT_EQ(wrong, 0);
}

TEST(Pattern, UnitLayouts) {
    struct Case {
        uint16_t runningAt, segment, firstOffset, words, seed;
    };
    const Case cases[] = {
        {0x0A00, 0x9000, 0x0000, 0x8000, 0x906F}, {0x0A00, 0x8000, 0x0000, 0x8000, 0x807F},
        {0x0A00, 0x1000, 0x0000, 0x8000, 0x10EF}, {0x9000, 0x0000, 0x1000, 0x7800, 0x906F},
        {0x8000, 0x0000, 0x1000, 0x7800, 0x807F}, {0x0A00, 0x0000, 0x1000, 0x7800, 0x0AF5},
    };
    for (const Case& c : cases) {
        BaseUnitLayout got{};
        Outcome o = runProgram(on("at"), [&] {
            uint16_t home = ::currentCodeSegment();
            if (c.runningAt != home)
                relocateProgram(static_cast<int16_t>(c.runningAt - home));
            got = baseUnitLayout(c.segment);
            if (c.runningAt != home)
                relocateProgram(static_cast<int16_t>(home - c.runningAt));
        });
        ASSERT_FALSE(o.crashed()) << o.result.reason;
        EXPECT_EQ(got.firstOffset, c.firstOffset) << std::hex << c.segment << " at " << c.runningAt;
        EXPECT_EQ(got.wordCount, c.words) << std::hex << c.segment << " at " << c.runningAt;
        EXPECT_EQ(got.seed, c.seed) << std::hex << c.segment << " at " << c.runningAt;
    }
}

TEST(Pattern, WritingSegmentZeroSparesTheVectorsAndBiosData) {
    std::vector<uint16_t> before, after;
    uint16_t firstWritten = 0, lastWritten = 0;
    Outcome o = runProgram(on("at"), [&] {
        // Segment 0 holds the program's home: write it from the top block.
        int16_t up = static_cast<int16_t>(0x9000 - ::currentCodeSegment());
        relocateProgram(up);
        ::disableInterrupts();  // the timer would move the tick count
        showProgress(0);        // so the firmware's cursor is where the write leaves it
        for (uint16_t off = 0; off < 0x1000; off += 2)
            before.push_back(::peekWord(0, off));
        const PatternPass pass = testPass();
        writeBaseUnit(&pass, 0);
        for (uint16_t off = 0; off < 0x1000; off += 2)
            after.push_back(::peekWord(0, off));
        ::enableInterrupts();
        firstWritten = ::peekWord(0, 0x1000);
        lastWritten = ::peekWord(0, 0xFFFE);
        relocateProgram(static_cast<int16_t>(-up));
        programState()->run.baseMemoryTested = 1;  // DOS was overwritten
    });
    ASSERT_FALSE(o.crashed()) << o.result.reason;
    EXPECT_EQ(before, after);
    EXPECT_EQ(firstWritten, segmentSeed(0x9000));
    EXPECT_EQ(lastWritten, patternWord(segmentSeed(0x9000), 0x77FF));
}

// One unit written and verified, with faults; what verifyBaseUnit records.
TEST(Pattern, VerifyRecordsTheFirstMismatchOrParitySample) {
    using vpc::FaultKind;
    using vpc::FaultMode;
    // Bits that the pattern holds at 0 there, so that stuck-at-1 shows.
    const uint16_t stuckMask = static_cast<uint16_t>(~patternWord(segmentSeed(0x3000), 0xFFF0 / 2));
    struct Case {
        const char* what;
        const char* machine;
        uint16_t segment;
        std::vector<vpc::Fault> faults;
        uint16_t parityChecking;
        int16_t result;
        uint16_t kind, addressLow;
    };
    const Case cases[] = {
        {"clean", "at", 0x5000, {}, 0xFFFF, 0, 0, 0},
        {"mismatch", "at", 0x5000, {baseFault(0x51234, 0x0100)}, 0xFFFF, -1, 3, 0x1234},
        {"stuck bits",
         "pc",
         0x3000,
         {baseFault(0x3FFF0, stuckMask, FaultMode::stuck1)},
         0xFFFF,
         -1,
         3,
         0xFFF0},
        {"parity at the first boundary", "at", 0x5000, {parityBase(0x50100)}, 0xFFFF, -1, 5, 0x3FFE},
        {"parity at the last boundary", "at", 0x5000, {parityBase(0x5F000)}, 0xFFFF, -1, 5, 0xFFFE},
        {"parity on a PC", "pc", 0x5000, {parityBase(0x58001)}, 0xFFFF, -1, 5, 0xBFFE},
        {"latched from power-on", "at", 0x5000, {latch(FaultKind::latchParity)}, 0xFFFF, -1, 5, 0x3FFE},
        {"channel check on a PC", "pc", 0x2000, {latch(FaultKind::latchIoCheck)}, 0xFFFF, -1, 5, 0x3FFE},
        {"segment 0 samples after 12 KB",
         "at",
         0x0000,
         {latch(FaultKind::latchParity)},
         0xFFFF,
         -1,
         5,
         0x3FFE},
        {"last word of a stretch beats parity",
         "at",
         0x5000,
         {baseFault(0x53FFE, 0x0004), latch(FaultKind::latchParity)},
         0xFFFF,
         -1,
         3,
         0x3FFE},
        {"parity checking off", "at", 0x5000, {latch(FaultKind::latchParity)}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TestMachine run = on(c.machine);
        run.faults = c.faults;
        int16_t result = 99;
        FailureRecord record{};
        uint16_t home = 0;
        Outcome o = runProgram(run, [&] {
            programState()->settings.parityChecking = c.parityChecking;
            programState()->failure = FailureRecord{0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x777};
            // Segment 0 holds the program's home: test it from the top block.
            int16_t up = c.segment == 0 ? static_cast<int16_t>(0x9000 - ::currentCodeSegment()) : 0;
            if (up != 0)
                relocateProgram(up);
            const PatternPass pass = testPass();
            writeBaseUnit(&pass, c.segment);
            result = verifyBaseUnit(&pass, c.segment, &programState()->failure);
            record = programState()->failure;
            home = ::currentCodeSegment();
            if (up != 0)
                relocateProgram(static_cast<int16_t>(-up));
            if (up != 0)
                programState()->run.baseMemoryTested = 1;  // DOS was overwritten
        });
        ASSERT_FALSE(o.crashed()) << c.what << ": " << o.result.reason;
        EXPECT_EQ(result, c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(record.kind, 0x7777) << c.what << ": a pass leaves the record alone";
            continue;
        }
        EXPECT_EQ(record.kind, c.kind) << c.what;
        EXPECT_EQ(record.addressHigh, c.segment) << c.what;
        EXPECT_EQ(record.addressLow, c.addressLow) << c.what;
        EXPECT_EQ(record.resumeUnit, 0x777) << c.what << ": the engines, not the pass, set resumeUnit";
        if (c.kind == 3) {
            uint16_t seed = c.segment == 0 ? segmentSeed(home) : segmentSeed(c.segment);
            uint16_t first = c.segment == 0 ? 0x1000 : 0;
            uint16_t expected = patternWord(seed, (c.addressLow - first) / 2u);
            EXPECT_EQ(record.dataExpected, expected) << c.what;
            uint16_t mask = c.faults[0].mask;
            uint16_t found = c.faults[0].mode == FaultMode::flip     ? expected ^ mask
                             : c.faults[0].mode == FaultMode::stuck0 ? expected & ~mask
                                                                     : expected | mask;
            EXPECT_EQ(record.dataFound, found) << c.what;
        }
    }
}

TEST(Pattern, ProgressAndCompletionText) {
    struct Case {
        uint16_t value;
        std::string row;
    };
    const Case cases[] = {
        {576, "Writing Base memory:        576k"},
        {0, "Writing Base memory:          0k"},
        {15356, "Writing Base memory:      15356k"},
    };
    for (const Case& c : cases) {
        Outcome o = runProgram(on("at"), [&] {
            putString("\rWriting Base memory:            ");
            showProgress(1234);
            showProgress(c.value);
            putString("\n");
            printSectionComplete("\rBase");
        });
        ASSERT_FALSE(o.crashed()) << o.result.reason;
        int r = 0;
        while (r < 24 && o.row(r).rfind("Writing Base", 0) != 0)
            ++r;
        EXPECT_EQ(o.row(r), c.row + std::string(80 - c.row.size(), ' '));
        EXPECT_EQ(o.row(r + 1).substr(0, 43), "Base memory test complete.  No errors.     ");
        EXPECT_EQ(o.screen.column, 0);
        EXPECT_EQ(o.screen.row, r + 2);
    }
}

}  // namespace
