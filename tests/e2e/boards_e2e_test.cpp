// A board chosen by the program word or the B key, through the whole
// program on the presets that build those boards.
#include <gtest/gtest.h>

#include "e2e_harness.h"

using namespace e2e;

namespace {

struct BoardRun {
    std::vector<std::string> args;
    const char* keys;
    const char* bankLine;  // the report's bank line, as the board's documents number the bank
    const char* chipLine;  // the line after the bit table
    const char* bank;      // in the failure note
};

class BoardRuns : public testing::TestWithParam<BoardRun> {};

TEST_P(BoardRuns, ReportTheDocumentedBankAndChip) {
    const BoardRun& c = GetParam();
    const MemsiftRun run = runMemsift(c.args, c.keys);
    ASSERT_EQ(run.status, 1) << run.errors;
    const std::string screen = screenText(run);
    EXPECT_NE(screen.find(c.bankLine), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.chipLine), std::string::npos) << screen;
    const auto failures = run.events("failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(traceField(failures[0], "bank"), c.bank);
}

const BoardRun kRuns[] = {
    {{"--machine", "xt", "--fault", "base:20000:0004", "--", "bxt640"},
     "2",
     "This address is in bank 0 of the IBM XT 256KB-640KB system board\n                   (256K-bit chips, "
     "type 41256).",
     "Chips to check: D2 of bank 0.",
     "0"},
    {{"--machine", "xt", "--fault", "base:50000:0004", "--", "BXT640"},
     "2",
     "This address is in bank 1 of the IBM XT 256KB-640KB system board",
     "Chips to check: D2 of bank 1.",
     "1"},
    {{"--machine", "xt", "--fault", "base:82000:0004", "--", "bxt640"},
     "2",
     "This address is in bank 2 of the IBM XT 256KB-640KB system board\n                   (64K-bit chips, "
     "type 4164).",
     "Chips to check: D2 of bank 2.",
     "2"},
    {{"--machine", "xt", "--fault", "base:92000:0004", "--", "bxt640"},
     "2",
     "This address is in bank 3 of the IBM XT 256KB-640KB system board\n                   (64K-bit chips, "
     "type 4164).",
     "Chips to check: D2 of bank 3.",
     "3"},
    {{"--machine", "at-type1", "--fault", "base:50000:0004", "--", "bat1"},
     "2",
     "This address is in bank 1 of the IBM AT type 1 system board",
     "Chips to check: D2 of bank 1.",
     "1"},
    {{"--machine", "at-type3", "--fault", "base:50000:0004", "--", "bat2"},
     "2",
     "This address is in bank 0 of the IBM AT type 2/3 system board",
     "Chips to check: D2 of bank 0.",
     "0"},
    {{"--machine", "at-type3", "--fault", "base:92000:0004", "--", "bat2"},
     "2",
     "This address is in bank 1 of the IBM 128KB/640KB Memory Expansion Option\n"
     "                   (its 128 KB bank, beside the IBM AT type 2/3 system board).",
     "Chips to check: D2 of the card's bank 1",
     "1"},
    {{"--machine", "386", "--fault", "ext:500002:0001", "--", "bsimm30:1m"},
     "4",
     "This address is in bank 1 of the 30-pin SIMM layout\n                   (four 1024 KB SIMMs, 4096 KB a "
     "bank).",
     "SIMM to check:  the 3rd SIMM (byte lane 2) of bank 1.",
     "1"},
};
INSTANTIATE_TEST_SUITE_P(DoneWhen, BoardRuns, testing::ValuesIn(kRuns));

// The B key steps through every board and back to none, from the first of
// the AT's 16-bit bus; the status line shows the board in place of the chip
// size and gives the column back.
TEST(BoardKey, StatusLineShowsTheBoardAndGivesItBack) {
    struct Step {
        const char* keys;
        const char* status;
    } steps[] = {{"", "??k chips"},
                 {"b", "Board AT1"},
                 {"bbbb", "BSIMM30:256K"},  // too long a code for "Board ": its word
                 {"bbbbbbbbbbbb", "Board SIMM72:16M"},
                 {"bbbbbbbbbbbbbb", "Board PC64"},  // round to the first
                 {"bbbbbbbbbbbbbbbbb", "Board XT640"},
                 {"bbbbbbbbbbbbbbbbbb", "??k chips"},
                 {"cbbbbbbbbbbbbbbbbbb", "16k chips"},
                 // C with a board chosen: the chip size as it was, not the next one.
                 {"cbbbbc", "16k chips"},
                 {"cbbbbcc", "64k chips"}};
    // Columns 37-53, then the quit status: nothing of a longer text left over.
    auto statusRow = [](const std::string& status) {
        return status + std::string(17 - status.size(), ' ') + "Quit on Error.";
    };
    for (const Step& s : steps) {
        const MemsiftRun run = runMemsift({}, s.keys);
        EXPECT_EQ(run.row(10).substr(37), statusRow(s.status)) << s.keys;
    }
    // A board given as a word is where the key starts from.
    EXPECT_EQ(runMemsift({"bat2"}, "b").row(10).substr(37), statusRow("Board CPQ2"));
    // The first press on an 8-bit bus, and on a 386 with memory past 16 MB.
    EXPECT_EQ(runMemsift({"--machine", "xt"}, "b").row(10).substr(37), statusRow("Board PC64"));
    EXPECT_EQ(runMemsift({"--machine", "386"}, "b").row(10).substr(37), statusRow("BSIMM30:256K"));
    // Chosen from the menu, it names the bank of the next report.
    const MemsiftRun run = runMemsift({"--machine", "xt", "--fault", "base:82000:0004"}, "bbbb2");
    EXPECT_NE(screenText(run).find("in bank 2 of the IBM XT 256KB-640KB system board"), std::string::npos)
        << screenText(run);
}

// The longest reports the boards give (every chip of a card's bank, a
// card's long name after "Base memory parity error in") stay within 79
// columns, so that none wraps onto the next row.
TEST(BoardReports, NoReportLineReachesTheLastColumn) {
    struct Case {
        std::vector<std::string> args;
        const char* keys;
    };
    const Case cases[] = {
        {{"--machine", "at-type1", "--fault", "base:80000:FFFF", "--", "bat1"}, "2"},
        {{"--machine", "at-type1", "--fault", "ext:100000:FFFF", "--", "bat1"}, "4"},
        {{"--machine", "at", "--fault", "base:04000:FFFF", "--", "bat2"}, "2"},
        {{"--machine", "at", "--fault", "base:04000:3DFF", "--", "bcpq2"}, "2"},
        {{"--machine", "at", "--fault", "latch:iochk", "--", "bat2"}, "2"},
        {{"--machine", "at", "--fault", "latch:parity", "--", "bat1"}, "2"},
        {{"--machine", "xt", "--fault", "base:80000:FFFF", "--", "bat2"}, "2"},
        {{"--machine", "at", "--fault", "base:04000:FFFF", "--", "bxt640"}, "2"},
    };
    for (const Case& c : cases) {
        const MemsiftRun run = runMemsift(c.args, c.keys);
        ASSERT_EQ(run.status, 1) << c.args[3] << run.errors;
        for (int r = 13; r < 24; ++r)
            EXPECT_LT(run.row(r).size(), 80u)
                << c.args[3] << " " << c.args[5] << " row " << r << ": " << run.row(r);
    }
}

TEST(BoardKey, HelpPageSaysWhichBoardIsChosen) {
    const MemsiftRun none = runMemsift({}, "{F1}b");
    EXPECT_NE(screenText(none).find("The board is currently not chosen."), std::string::npos)
        << screenText(none);
    const MemsiftRun chosen = runMemsift({"bsimm72:8m"}, "{F1}b");
    EXPECT_NE(screenText(chosen).find("The board is currently BSIMM72:8M."), std::string::npos);
}

}  // namespace
