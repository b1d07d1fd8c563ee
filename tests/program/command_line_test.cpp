// The command line: accepted words reach Settings, every refusal shows the
// usage text and ends the run with exit code 0.
#include <gtest/gtest.h>

#include "program_access.h"
#include "program_fixture.h"
#include "shell/command_line.h"
#include "state/settings.h"
#include "tests/test_label.h"

using namespace programtest;

namespace {

struct Accepted {
    std::vector<std::string> words;
    Settings expected;  // echoUnit is never touched by the parser
};

constexpr uint16_t on = 0xFFFF;

void PrintTo(const Accepted& c, std::ostream* out) {
    *out << "MEMSIFT" << (c.words.empty() ? "" : " ") << testlabel::words(c.words);
}

class AcceptedCommandLine : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedCommandLine, FillsSettingsAndGoesOnToTheSurveyAndMenu) {
    const Accepted& c = GetParam();
    const Outcome o = runEntry(preset("at"), c.words);
    EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp) << "waits in the menu: " << o.result.reason;
    const std::vector<std::string> banner = bannerRows();
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(o.row(r), banner[r]) << "row " << r;
    EXPECT_EQ(o.row(8).substr(0, 12), "Base memory:");
    EXPECT_EQ(programState()->settings.repeatCount, c.expected.repeatCount);
    EXPECT_EQ(programState()->settings.chipSizeK, c.expected.chipSizeK);
    EXPECT_EQ(programState()->settings.parityChecking, c.expected.parityChecking);
    EXPECT_EQ(programState()->settings.quitOnError, c.expected.quitOnError);
    EXPECT_EQ(programState()->settings.soundOnError, c.expected.soundOnError);
    EXPECT_EQ(programState()->settings.echoPort, c.expected.echoPort);
    EXPECT_EQ(programState()->settings.boardChoice, c.expected.boardChoice);
    EXPECT_EQ(programState()->settings.marchTest, c.expected.marchTest);
    EXPECT_EQ(o.row(8).substr(71, 8), c.expected.marchTest != 0 ? "March ON" : "        ");
}

TEST(CommandLine, ParserLeavesEchoUnitAndTheScreenAlone) {
    const char* const entries[] = {"MEMSIFT", "lpt2"};
    int16_t result = 99;
    const Outcome o = run(preset("at"), [&] { result = parseCommandLine(programState(), 2, entries); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(programState()->settings.echoPort, 4);
    EXPECT_EQ(programState()->settings.echoUnit, 0);
    EXPECT_TRUE(o.videoModesSet().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Words, AcceptedCommandLine,
    testing::Values(Accepted{{}, {1, 0, on, on, on, 0, 0, 0, 0}},
                    Accepted{{"p", "Q", "s", "C256", "LPT2:"}, {1, 256, 0, 0, 0, 4, 0, 0, 0}},
                    Accepted{{"C16"}, {1, 16, on, on, on, 0, 0, 0, 0}},
                    Accepted{{"c16"}, {1, 16, on, on, on, 0, 0, 0, 0}},
                    Accepted{{"c64"}, {1, 64, on, on, on, 0, 0, 0, 0}},
                    Accepted{{"C1024"}, {1, 1024, on, on, on, 0, 0, 0, 0}},
                    Accepted{{"COM2:"}, {1, 0, on, on, on, 2, 0, 0, 0}},
                    Accepted{{"com2"}, {1, 0, on, on, on, 2, 0, 0, 0}},
                    Accepted{{"Com1"}, {1, 0, on, on, on, 1, 0, 0, 0}},
                    Accepted{{"lpt1:"}, {1, 0, on, on, on, 3, 0, 0, 0}},
                    Accepted{{"S", "lPt2"}, {1, 0, on, on, 0, 4, 0, 0, 0}},
                    // B and a board code, any case; SIMM codes carry their size.
                    Accepted{{"bxt640"}, {1, 0, on, on, on, 0, 0, 4, 0}},
                    Accepted{{"BPC64"}, {1, 0, on, on, on, 0, 0, 1, 0}},
                    Accepted{{"BSimm30:1m", "c256"}, {1, 256, on, on, on, 0, 0, 9, 0}},
                    Accepted{{"p", "q", "s", "c16", "com1", "bat2"}, {1, 16, 0, 0, 0, 1, 0, 6, 0}},
                    // M adds the march test; its status shows where the default screen is blank.
                    Accepted{{"m"}, {1, 0, on, on, on, 0, 0, 0, on}},
                    Accepted{{"P", "M", "c64"}, {1, 64, 0, on, on, 0, 0, 0, on}}));

// The usage text from row 8 under the banner.
std::vector<std::string> usageScreen() {
    std::vector<std::string> rows = bannerRows();
    const std::vector<std::string> text = {
        "",
        "The correct invocation is:",
        "",
        "   MEMSIFT  [Cnnnn] [P] [Q] [S] [echo]",
        "",
        "   Cnnnn  Set default RAM chip size.",
        "          Allowable values for nnnn are:   16, 64, 256, 1024.",
        "   P      Disables parity checking.",
        "   Q      Disables Quit on Error.",
        "   S      Disables Sound on Error.",
        "   echo   Specifies that error messages are to be echoed to the specified port.",
        "          Allowable values are:   COM1, COM2, LPT1, LPT2",
        "",
        "   If COM1 or COM2 is specified, the baud rate parameters must",
        "   already have been set using the MODE command provided with DOS.",
        "",
        "",
        "",
    };
    for (const std::string& line : text)
        rows.push_back(rowWith(0, line));
    return rows;
}

class RefusedCommandLine : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RefusedCommandLine, ShowsUsageAndExitsZero) {
    const Outcome o = runEntry(preset("at"), GetParam());
    EXPECT_EQ(o.result.how, vpc::RunEnd::usage);
    EXPECT_EQ(o.result.exitCode, 0);
    const std::vector<std::string> expected = usageScreen();
    ASSERT_EQ(expected.size(), 25u);
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(o.row(r), expected[r]) << "row " << r;
    EXPECT_EQ(o.screen.row, 23);
    EXPECT_EQ(o.screen.column, 0);
    EXPECT_TRUE(o.screen.cursorVisible);
    EXPECT_EQ(o.videoModesSet(), std::vector<int>{3}) << "set up once, never given back";
}

INSTANTIATE_TEST_SUITE_P(
    Words, RefusedCommandLine,
    testing::Values(std::vector<std::string>{"p", "q", "s", "c16", "com1", "c64"},          // six words
                    std::vector<std::string>{"p", "q", "s", "c16", "com1", "bxt640", "x"},  // seven
                    std::vector<std::string>{"bxt640", "bat1"}, std::vector<std::string>{"b"},
                    std::vector<std::string>{"bxt"}, std::vector<std::string>{"bsimm30"},
                    std::vector<std::string>{"bsimm30:3M"}, std::vector<std::string>{"bxt640x"},
                    std::vector<std::string>{"p", "P"}, std::vector<std::string>{"q", "Q"},
                    std::vector<std::string>{"s", "S"}, std::vector<std::string>{"m", "M"},
                    std::vector<std::string>{"c16", "c64"}, std::vector<std::string>{"com1", "lpt1"},
                    std::vector<std::string>{"com1", "com1:"}, std::vector<std::string>{"c016"},
                    std::vector<std::string>{"C16K"}, std::vector<std::string>{"C32"},
                    std::vector<std::string>{"c1"}, std::vector<std::string>{"c"},
                    std::vector<std::string>{"cx"}, std::vector<std::string>{"com3"},
                    std::vector<std::string>{"com2:x"}, std::vector<std::string>{"c999"},
                    std::vector<std::string>{"pp"}, std::vector<std::string>{"--x"},
                    std::vector<std::string>{"lpt1", "c16", "x"}));

}  // namespace
