// The bank a report names, in words and in its note's numbers: both from
// the same rules, on the edges where banks by chip size change (16 KB banks
// of 16K chips in the first 64 KB, a 16-bit bus pairing banks, the 1 MB
// line of extended memory) and on a chosen board's own banks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "program_access.h"
#include "report/report.h"
#include "report_fixture.h"
#include "state/board_layouts.h"
#include "state/failure_record.h"

using namespace report_test;

namespace {

struct Case {
    const char* name;
    uint16_t chipK;
    const char* board;  // after B, or "" none
    // For base memory high and low are segment and offset: 0x0800 and 0x0010 make 0x08010. For
    // extended memory they are the upper and lower 16 bits: 0x0030 and 0x0000 make 0x300000. For
    // expanded memory high is the page: page 9 begins at 9 x 16 KB = 0x24000.
    uint16_t busWidth, kind, high, low, found, expected;
    const char* words;                                  // the bank as the first line names it
    long long linear, bankStart, bankBytes, tableBits;  // -1: not in the note
};

// In 16 KB banks 0x08010 has index 2, the 3rd, starting at 0x8000; a 16-bit bus pairs them into 32
// KB, and the same address has index 1, the 2nd. Extended banks count from the 1 MB line:
// (0x300000 - 0x100000) / 0x200000 = 1, so the 2nd.
const Case kCases[] = {
    {"16K chips, 8-bit bus, third 16 KB bank", 16, "", 8, kindBaseMismatch, 0x0800, 0x0010, 0x0004, 0x0000,
     "the 3rd 16k bank of base RAM.", 0x08010, 0x8000, 0x4000, 0x0004},
    {"16K chips, 16-bit bus, pairs of 16 KB banks", 16, "", 16, kindBaseMismatch, 0x0800, 0x0010, 0x0400,
     0x0000, "the 2nd 32k bank of base RAM.", 0x08010, 0x8000, 0x8000, 0x0400},
    {"16K chips above 64 KB count in 64 KB banks", 16, "", 8, kindBaseMismatch, 0x2000, 0x0000, 0x0100,
     0x0000, "the 3rd 64k bank of base RAM.", 0x20000, 0x20000, 0x10000, 0x0100},
    {"256K chips, 16-bit bus: 512 KB banks", 256, "", 16, kindBaseMismatch, 0x6000, 0x0002, 0x0001, 0x0000,
     "the 1st bank of base RAM.", 0x60002, 0, 0x80000, 0x0001},
    {"an 8-bit bus shows the high byte", 64, "", 8, kindBaseMismatch, 0x1000, 0x0000, 0x8000, 0x0000,
     "the 2nd 64k bank of base RAM.", 0x10000, 0x10000, 0x10000, 0x8000},
    {"base parity names the bank without an address", 64, "", 16, kindBaseParity, 0x4000, 0x0000, 0x0080, 0,
     "the 3rd 128k bank of base RAM.", 0x40000, 0x40000, 0x20000, -1},
    {"expanded page, 64K chips", 64, "", 16, kindExpandedMismatch, 9, 0x0100, 0x0010, 0x0000,
     "the 2nd 128k bank of expanded RAM.", -1, 0x20000, 0x20000, 0x0010},
    {"extended, 1024K chips: 2 MB banks from the 1 MB line", 1024, "", 16, kindExtendedMismatch, 0x0030,
     0x0000, 0x0001, 0x0000, "the 2nd 2048k bank of extended RAM.", 0x300000, 0x300000, 0x200000, 0x0001},
    {"extended, 512 KB banks", 64, "", 16, kindExtendedMismatch, 0x0018, 0x0000, 0x2000, 0x0000,
     "the 2nd 512k bank of extended RAM.", 0x180000, 0x180000, 0x80000, 0x2000},
    {"a chosen board's row", 0, "XT640", 8, kindBaseMismatch, 0x5000, 0x0000, 0x0002, 0x0000,
     "bank 1 of the IBM XT", 0x50000, 0x40000, 0x40000, 0x0002},
    {"a chosen board's SIMM bank", 0, "SIMM30:256K", 16, kindExtendedMismatch, 0x0012, 0x0000, 0x0001, 0x0000,
     "bank 1 of the", 0x120000, 0x100000, 0x100000, 0x0001},
};

// The setting numbers the boards from 1, so the table index goes up by one and 0 is left for no
// board.
uint16_t choiceFor(const char* word) {
    for (uint16_t i = 0; i < kBoardChoiceCount; ++i) {
        if (std::strcmp(kBoardChoices[i].word, word) == 0)
            return uint16_t(i + 1);
    }
    return 0;
}

// A missing field becomes -1, the table's own mark for it, so one comparison catches both a wrong
// value and an unwanted field.
long long number(const vpc::TraceEvent& e, const char* name) {
    return hasField(e, name) ? std::stoll(fieldText(e, name)) : -1;
}

// The body handed to runOnMachine captures nothing, so it reaches its row through this pointer,
// which must be set before each run.
const Case* current = nullptr;

TEST(BankFacts, TheNoteHoldsTheBankTheWordsName) {
    for (const Case& c : kCases) {
        current = &c;
        RunOutput out = runOnMachine({"at", {2}, "", {}}, [] {
            const Case& k = *current;
            programState()->settings.chipSizeK = k.chipK;
            programState()->settings.boardChoice = choiceFor(k.board);
            // Port 3 sends the report to the output collected in portFiles[2], where the words are
            // looked for.
            programState()->settings.echoPort = 3;
            programState()->settings.soundOnError = 0;
            // One preset serves the rows of both bus widths, so the width is set by hand.
            programState()->machine.busWidth = k.busWidth;
            programState()->failure = FailureRecord{k.kind, k.high, k.low, k.found, k.expected, 0};
            reportFailure(programState());
        });
        // A run that broke off has no full report to compare, so the test stops at the first such
        // row.
        ASSERT_EQ(out.result.how, vpc::RunEnd::exit) << c.name << ": " << out.result.reason;
        EXPECT_NE(out.portFiles[2].find(c.words), std::string::npos) << c.name << ":\n" << out.portFiles[2];
        const auto notes = eventsNamed(out, "failure");
        // The first note is read next, so the count has to be right before going on.
        ASSERT_EQ(notes.size(), 1u) << c.name;
        EXPECT_EQ(number(notes[0], "linear"), c.linear) << c.name;
        EXPECT_EQ(number(notes[0], "bank-start"), c.bankStart) << c.name;
        EXPECT_EQ(number(notes[0], "bank-bytes"), c.bankBytes) << c.name;
        EXPECT_EQ(number(notes[0], "table-bits"), c.tableBits) << c.name;
        EXPECT_EQ(number(notes[0], "chip-k"), c.chipK) << c.name;
        EXPECT_EQ(number(notes[0], "board"), choiceFor(c.board)) << c.name;
    }
}

}  // namespace
