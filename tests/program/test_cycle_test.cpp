// The test cycle driver: the continue-on-error steps, the header, the Esc
// poll, and whole cycles over the real engines with injected faults.
#include <gtest/gtest.h>

#include <ostream>

#include "machine/machine.h"
#include "program_access.h"
#include "program_fixture.h"
#include "screen/console.h"
#include "shell/startup_survey.h"
#include "shell/test_cycle.h"
#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/settings.h"

using namespace programtest;

namespace {

struct StepRow {
    uint16_t chipSizeK, busWidth;
    uint32_t extended, expanded, base;
};

TEST(TestCycle, ContinueStepIsOneBank) {
    const std::vector<StepRow> table = {
        {0, 16, 128, 8, 0x2000},     {0, 8, 64, 4, 0x1000},     {16, 16, 8, 2, 0x800},
        {16, 8, 4, 1, 0x400},        {64, 16, 32, 8, 0x2000},   {64, 8, 16, 4, 0x1000},
        {256, 16, 128, 32, 0x8000},  {256, 8, 64, 16, 0x4000},  {1024, 16, 512, 128, 0x20000},
        {1024, 8, 256, 64, 0x10000}, {256, 32, 64, 16, 0x4000},  // any width but 16 counts as 8
        {64, 0, 16, 4, 0x1000},
    };
    for (const StepRow& r : table) {
        SCOPED_TRACE(testing::Message() << "chip " << r.chipSizeK << "K bus " << r.busWidth);
        EXPECT_EQ(continueStep(sectionMemoryExtended, r.chipSizeK, r.busWidth), r.extended);
        EXPECT_EQ(continueStep(sectionMemoryExpanded, r.chipSizeK, r.busWidth), r.expanded);
        EXPECT_EQ(continueStep(sectionMemoryBase, r.chipSizeK, r.busWidth), r.base);
    }
}

struct HeaderCase {
    uint16_t repeatCount, cycle;
    std::string shown;
};

TEST(TestCycle, HeaderNamesTheCycle) {
    const std::vector<HeaderCase> cases = {
        {5, 2, "Test 2 of 5"},
        {0, 17, "Continuous testing:  Test 17"},
        {1, 1, "Test 1 of 1"},
        {65535, 65535, "Test 65535 of 65535"},
    };
    for (const HeaderCase& c : cases) {
        ::CursorState cursor{};
        const Outcome o = run(preset("at"), [&] {
            setupScreen();
            printAt(20, 0, "old text");
            programState()->settings.repeatCount = c.repeatCount;
            programState()->run.cycleNumber = c.cycle;
            programState()->run.menuNeedsRedraw = 0;
            drawCycleHeader(programState());
            cursor = ::biosReadCursor(0);
        });
        EXPECT_EQ(o.row(12), rowWith(0, c.shown)) << c.shown;
        EXPECT_EQ(o.row(20), std::string(80, ' ')) << "lower screen cleared";
        EXPECT_EQ(cursor.row, 14);
        EXPECT_EQ(cursor.column, 0);
        EXPECT_NE(programState()->run.menuNeedsRedraw, 0);
    }
}

TEST(TestCycle, StopRequestedTakesOneWaitingKey) {
    std::vector<uint16_t> answers;
    run(preset("at"),
        [&] {
            setupScreen();
            answers.push_back(stopRequested());  // nothing typed yet
            ::biosReadKey();                     // lets the typed-ahead keys in
            for (int i = 0; i < 3; ++i)
                answers.push_back(stopRequested());
        },
        {key(0x1C, 0x0D), key(0x2D, 'x', true), key(0x01, 0x1B, true)});
    EXPECT_EQ(answers, (std::vector<uint16_t>{0, 0, 0xFFFF, 0}));
}

}  // namespace

namespace {

vpc::Fault baseFault(uint32_t address) {
    vpc::Fault f;
    f.kind = vpc::FaultKind::base;
    f.address = address;
    f.mask = 0x0001;
    return f;
}

vpc::Fault extendedFault(uint32_t block) {
    vpc::Fault f;
    f.kind = vpc::FaultKind::extended;
    f.address = 0x100000 + block * 0x1000;
    f.mask = 0x0100;
    return f;
}

vpc::Fault expandedFault(uint16_t page) {
    vpc::Fault f;
    f.kind = vpc::FaultKind::expanded;
    f.page = page;
    f.mask = 0x0001;
    return f;
}

// One failure report as the trace names it.
struct Seen {
    std::string memory;
    std::string address;  // "" when the report prints none
    int64_t cycle;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{" << s.memory << " " << s.address << " cycle " << s.cycle << "}";
}

std::vector<Seen> failuresOf(const Outcome& o) {
    std::vector<Seen> seen;
    for (const vpc::TraceEvent& e : o.events) {
        if (e.event != "failure")
            continue;
        Seen s{"", "", -1};
        for (const auto& [name, value] : e.fields) {
            if (name == "memory")
                s.memory = std::get<std::string>(value);
            if (name == "address" && std::holds_alternative<std::string>(value))
                s.address = std::get<std::string>(value);
            if (name == "cycle")
                s.cycle = std::get<int64_t>(value);
        }
        seen.push_back(s);
    }
    return seen;
}

const vpc::ScriptKey enter = key(0x1C, 0x0D);
const vpc::ScriptKey esc = key(0x01, 0x1B);

struct FlowCase {
    const char* name;
    const char* presetName;
    uint16_t extendedK;  // 0: as the preset has it
    TestMask mask;
    uint16_t repeatCount;
    bool quitOnError;
    EchoPort echoPort;
    uint16_t chipSizeK;
    std::vector<vpc::Fault> faults;
    std::vector<vpc::ScriptKey> keys;  // for the prompts on the way, not the final one
    std::vector<Seen> failures;
    bool finalPrompt;
};

void PrintTo(const FlowCase& c, std::ostream* out) {
    *out << c.name;
}

class CycleFlow : public testing::TestWithParam<FlowCase> {};

TEST_P(CycleFlow, ReportsAndEndsAsTheSettingsSay) {
    const FlowCase& c = GetParam();
    vpc::MachineConfig config = preset(c.presetName);
    if (c.extendedK != 0)
        config.extendedK = c.extendedK;
    bool returned = false;
    const Outcome o = run(
        config,
        [&] {
            runStartupSurvey(programState());
            programState()->settings.repeatCount = c.repeatCount;
            programState()->settings.quitOnError = c.quitOnError ? 0xFFFF : 0;
            programState()->settings.echoPort = c.echoPort;
            programState()->settings.echoUnit = c.echoPort == 0 ? 0 : uint16_t((c.echoPort - 1) & 1);
            programState()->settings.chipSizeK = c.chipSizeK;
            programState()->settings.soundOnError = 0;
            runTestCycle(programState(), c.mask);
            returned = true;
            ::jumpToResetEntry();  // DOS may be gone: leave as the menu would
        },
        c.keys, c.faults);
    EXPECT_EQ(failuresOf(o), c.failures);
    if (c.finalPrompt) {
        EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp) << "waits at the final prompt: " << o.result.reason;
        EXPECT_FALSE(returned);
        EXPECT_EQ(o.row(24), rowWith(28, "Press any key to continue: "));
    } else {
        EXPECT_TRUE(returned) << "returns without the final prompt: " << o.result.reason;
        EXPECT_EQ(o.result.how, vpc::RunEnd::reboot) << o.result.reason;
    }
}

const uint16_t quit = true, cont = false;
constexpr EchoPort noEcho = 0, lpt1 = 3;

INSTANTIATE_TEST_SUITE_P(
    Settings, CycleFlow,
    testing::Values(
        FlowCase{"QuitNoEchoEndsTheRun",
                 "at",
                 2048,
                 7,
                 2,
                 quit,
                 noEcho,
                 0,
                 {extendedFault(300), baseFault(0x51234)},
                 {},
                 {{"extended", "22C000", 1}},
                 true},
        FlowCase{"QuitWithEchoEndsOnlyTheSection",
                 "at",
                 2048,
                 5,
                 2,
                 quit,
                 lpt1,
                 0,
                 {extendedFault(300), baseFault(0x51234)},
                 {},
                 {{"extended", "22C000", 1},
                  {"base", "51234", 1},
                  {"extended", "22C000", 2},
                  {"base", "51234", 2}},
                 true},
        FlowCase{"ContinueExtendedOneBankLower",
                 "at",
                 2048,
                 4,
                 1,
                 cont,
                 lpt1,
                 256,
                 {extendedFault(300), extendedFault(173), extendedFault(172), extendedFault(44),
                  extendedFault(10)},
                 {},
                 {{"extended", "22C000", 1}, {"extended", "1AC000", 1}, {"extended", "12C000", 1}},
                 false},
        FlowCase{"ContinuePromptsAfterEachReport",
                 "at",
                 2048,
                 4,
                 1,
                 cont,
                 noEcho,
                 256,
                 {extendedFault(300), extendedFault(172), extendedFault(44)},
                 {enter, enter, enter},
                 {{"extended", "22C000", 1}, {"extended", "1AC000", 1}, {"extended", "12C000", 1}},
                 false},
        FlowCase{"EscAtTheContinuePromptEndsAtOnce",
                 "at",
                 2048,
                 5,
                 1,
                 cont,
                 noEcho,
                 256,
                 {extendedFault(300), extendedFault(172), baseFault(0x51234)},
                 {enter, esc},
                 {{"extended", "22C000", 1}, {"extended", "1AC000", 1}},
                 false},
        FlowCase{"ContinueBaseOneBankLower",
                 "at",
                 0,
                 1,
                 1,
                 cont,
                 lpt1,
                 0,
                 {baseFault(0x81234), baseFault(0x71234), baseFault(0x61234)},
                 {},
                 {{"base", "81234", 1}, {"base", "61234", 1}},
                 false},
        FlowCase{"ContinueBaseWithHugeBanksEndsTheSection",
                 "at",
                 0,
                 1,
                 1,
                 cont,
                 lpt1,
                 1024,
                 {baseFault(0x81234), baseFault(0x61234)},
                 {},
                 {{"base", "81234", 1}},
                 false},
        FlowCase{"ExpandedSkippedAfterTheBaseTest",
                 "at",
                 0,
                 3,
                 2,
                 quit,
                 lpt1,
                 0,
                 {expandedFault(5), baseFault(0x51234)},
                 {},
                 {{"expanded", "", 1}, {"base", "51234", 1}, {"base", "51234", 2}},
                 true},
        FlowCase{"NoRoomToMoveEndsTheBaseSection",
                 "tiny",
                 0,
                 1,
                 1,
                 cont,
                 noEcho,
                 0,
                 {},
                 {},
                 {{"base", "", 1}},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TestCycle, TypedAheadKeysAreTakenOnePerPoll) {
    struct Case {
        std::vector<vpc::ScriptKey> typed;
        bool baseRan;
    };
    // x then Esc: the poll after the extended section takes x, the one after
    // the expanded section takes Esc, and base memory is never tested.
    const std::vector<Case> cases = {{{key(0x2D, 'x', true), key(0x01, 0x1B, true)}, false},
                                     {{key(0x2D, 'x', true)}, true}};
    for (const Case& c : cases) {
        const Outcome o = run(
            preset("at"),
            [] {
                runStartupSurvey(programState());
                programState()->settings.soundOnError = 0;
                runTestCycle(programState(), 7);
            },
            c.typed);
        EXPECT_EQ(programState()->run.baseMemoryTested != 0, c.baseRan);
        EXPECT_EQ(o.shows("Expanded memory test complete.  No errors.", 14, 23), !c.baseRan);
        EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp) << "final prompt";
    }
}

TEST(TestCycle, ContinuousTestingCountsCyclesUntilEsc) {
    const auto body = [] {
        runStartupSurvey(programState());
        programState()->settings.repeatCount = 1;
        runTestCycle(programState(), maskExtended);
    };
    const Outcome surveyOnly = run(preset("at"), [] { runStartupSurvey(programState()); });
    const Outcome oneCycle = run(preset("at"), body);
    const uint64_t cycleTicks = oneCycle.ticks - surveyOnly.ticks;
    ASSERT_GT(cycleTicks, 0u);

    vpc::ScriptKey lateEsc = key(0x01, 0x1B, true);
    lateEsc.delayTicks = static_cast<uint32_t>(cycleTicks * 5 / 2);
    const Outcome o = run(preset("at"),
                          [] {
                              runStartupSurvey(programState());
                              programState()->settings.repeatCount = 0;
                              runTestCycle(programState(), maskExtended);
                          },
                          {lateEsc});
    EXPECT_GE(programState()->run.cycleNumber, 3);
    EXPECT_LE(programState()->run.cycleNumber, 4);
    EXPECT_EQ(o.row(12),
              rowWith(0, "Continuous testing:  Test " + std::to_string(programState()->run.cycleNumber)));
    EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp) << "final prompt after Esc";
}

TEST(TestCycle, UntestableBaseIsDroppedFromTheMask) {
    struct Case {
        uint16_t repeatCount;
        bool finalPrompt;
    };
    for (const Case& c : {Case{1, false}, Case{2, true}}) {
        const Outcome o = run(preset("at-locked"),
                              [&] {
                                  runStartupSurvey(programState());
                                  programState()->settings.repeatCount = c.repeatCount;
                                  runTestCycle(programState(), 7);
                              },
                              {enter});  // the base engine's note waits for one key
        EXPECT_EQ(programState()->run.testableBaseK, 0);
        EXPECT_EQ(programState()->run.cycleNumber, c.repeatCount);
        EXPECT_EQ(o.result.how, c.finalPrompt ? vpc::RunEnd::keysUsedUp : vpc::RunEnd::exit) << c.repeatCount;
    }
}

TEST(TestCycle, LaterCallWaitsForAKeyBeforeTheUntestableBase) {
    const Outcome o = run(preset("at-locked"),
                          [] {
                              runStartupSurvey(programState());
                              runTestCycle(programState(), 7);  // finds base memory untestable
                              runTestCycle(programState(), 7);
                          },
                          {enter});
    EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp) << o.result.reason;
    EXPECT_EQ(o.row(12), rowWith(0, "Test 1 of 1")) << "the expanded section's header, none for base";
    EXPECT_TRUE(o.shows("Expanded memory test complete.  No errors.", 14, 22));
    EXPECT_EQ(o.row(23), rowWith(25, "Press any key to continue: "));
    EXPECT_EQ(o.screen.row, 23);
    EXPECT_EQ(o.screen.column, 52);
}

}  // namespace

namespace {

// The extended test keeps interrupts off for seconds and the timer ticks
// meanwhile are lost; afterwards the tick count DOS keeps time by is set
// from the AT's real-time clock again (one second resolution).
TEST(TestCycle, TheTimeOfDayComesFromTheClockAfterTheExtendedTest) {
    uint32_t biosTicks = 0;
    uint64_t ticksBeforeTest = 0;
    const Outcome o = run(preset("at"),
                          [&] {
                              runStartupSurvey(programState());
                              ticksBeforeTest = ::biosTickCount();
                              programState()->settings.repeatCount = 1;
                              runTestCycle(programState(), maskExtended);
                              biosTicks = ::biosTickCount();
                          },
                          {key(0x1C, 0x0D)});
    ASSERT_GT(o.ticks, ticksBeforeTest + 40)
        << "the test must outlast the clock's resolution to show anything";
    EXPECT_LE(biosTicks, o.ticks);
    EXPECT_GE(biosTicks + 19, o.ticks) << "BIOS " << biosTicks << " against " << o.ticks << " ticks elapsed";
}

}  // namespace
