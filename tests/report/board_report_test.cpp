// Reports on a chosen board: the bank, chip and SIMM names written out from
// the boards' documented layouts (bank n of a PC/XT board is 64 KB or 256 KB
// from 0; an AT bank is 16 data + 2 parity chips; a 30-pin SIMM bank is four
// SIMMs, one per byte lane), not from the layout table.
#include <gtest/gtest.h>

#include <cstring>

#include "program_access.h"
#include "report/report.h"
#include "report_fixture.h"
#include "state/board_layouts.h"
#include "state/failure_record.h"

using namespace report_test;

namespace {

struct Case {
    const char* name;
    const char* board;  // as after B in the program word
    uint16_t busWidth;
    uint16_t kind, high, low, found, expected;
    const char* bankLines;  // from "This address is in " (or the parity lead's "in ") on
    const char* chipLine;   // the line after the bit table or the verdict; "" none
    int bank;               // in the note
};

uint16_t choiceFor(const char* word) {
    for (uint16_t i = 0; i < kBoardChoiceCount; ++i) {
        if (std::strcmp(kBoardChoices[i].word, word) == 0)
            return uint16_t(i + 1);
    }
    ADD_FAILURE() << "no board " << word;
    return 0;
}

const Case* current = nullptr;

std::string reportOf(const Case& c, int& bank) {
    current = &c;
    RunOutput out = runOnMachine({"at", {2}, "", {}}, [] {
        const Case& k = *current;
        programState()->settings.boardChoice = choiceFor(k.board);
        programState()->settings.echoPort = 3;
        programState()->settings.soundOnError = 0;
        programState()->machine.busWidth = k.busWidth;
        programState()->failure = FailureRecord{k.kind, k.high, k.low, k.found, k.expected, 0};
        reportFailure(programState());
    });
    EXPECT_EQ(out.result.how, vpc::RunEnd::exit) << out.result.reason;
    auto notes = eventsNamed(out, "failure");
    bank = notes.size() == 1 ? std::stoi(fieldText(notes[0], "bank")) : -2;
    std::string text;
    for (char ch : out.portFiles[2])
        if (ch != '\r')
            text += ch;
    return text;
}

class BoardReport : public testing::TestWithParam<Case> {};

TEST_P(BoardReport, NamesTheBankAndTheChip) {
    const Case& c = GetParam();
    int bank = -2;
    const std::string text = reportOf(c, bank);
    EXPECT_NE(text.find(c.bankLines), std::string::npos) << text;
    if (*c.chipLine != '\0') {
        EXPECT_NE(text.find(std::string("\n") + c.chipLine + "\n"), std::string::npos) << text;
    } else {
        EXPECT_EQ(text.find("to check:"), std::string::npos) << text;
    }
    EXPECT_EQ(bank, c.bank);
}

std::string name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// IBM XT 256KB-640KB: banks 0 and 1 of 41256 (256 KB each), 2 and 3 of 4164 (64 KB each).
const Case kXt640[] = {
    {"bank0", "XT640", 8, 3, 0x2000, 0, 0x00FB, 0x00FF, "bank 0 of the IBM XT 256KB-640KB system board\n",
     "Chips to check: D2 of bank 0.", 0},
    {"bank0_last_byte", "XT640", 8, 3, 0x3000, 0xFFFE, 0x7F00, 0xFF00, "bank 0 of the IBM XT",
     "Chips to check: D7 of bank 0.", 0},
    {"bank1_first", "XT640", 8, 3, 0x4000, 0, 0x0001, 0x0000,
     "bank 1 of the IBM XT 256KB-640KB system board\n                   (256K-bit chips, type 41256).\n",
     "Chips to check: D0 of bank 1.", 1},
    {"bank1", "XT640", 8, 3, 0x5000, 0, 0x0094, 0x0090, "bank 1 of the IBM XT",
     "Chips to check: D2 of bank 1.", 1},
    {"bank2_at_512k", "XT640", 8, 3, 0x8000, 0, 0x0081, 0x0080,
     "bank 2 of the IBM XT 256KB-640KB system board\n                   (64K-bit chips, type 4164).\n",
     "Chips to check: D0 of bank 2.", 2},
    {"bank2", "XT640", 8, 3, 0x8000, 0x2000, 0x00C5, 0x0005, "bank 2 of the IBM XT",
     "Chips to check: D7, D6 of bank 2.", 2},
    {"bank3_at_576k", "XT640", 8, 3, 0x9000, 0, 0x0010, 0x0000, "bank 3 of the IBM XT",
     "Chips to check: D4 of bank 3.", 3},
    {"bank3", "XT640", 8, 3, 0x9000, 0x2000, 0x1800, 0x1C00, "bank 3 of the IBM XT",
     "Chips to check: D2 of bank 3.", 3},
    {"parity", "XT640", 8, 5, 0x8000, 0x0010, 0x80, 0,
     "parity error in bank 2 of the IBM XT 256KB-640KB system board\n",
     "Parity chip:    the leftmost chip of the row of bank 2.", 2},
};
INSTANTIATE_TEST_SUITE_P(Xt640, BoardReport, testing::ValuesIn(kXt640), name);

// IBM PC 16KB-64KB: four 16 KB banks of 4116 below 64 KB; above them a card.
const Case kPc64[] = {
    {"bank0", "PC64", 8, 3, 0x0000, 0x2000, 0x0004, 0,
     "bank 0 of the IBM PC 16KB-64KB system board\n                   (16K-bit chips, type 4116).\n",
     "Chips to check: D2 of bank 0.", 0},
    {"bank1_first", "PC64", 8, 3, 0x0000, 0x4000, 0x0004, 0, "bank 1 of the IBM PC 16KB-64KB",
     "Chips to check: D2 of bank 1.", 1},
    {"bank3_last", "PC64", 8, 3, 0x0000, 0xFFFE, 0x0400, 0, "bank 3 of the IBM PC 16KB-64KB",
     "Chips to check: D2 of bank 3.", 3},
    {"card_at_64k", "PC64", 8, 3, 0x1000, 0x0000, 0x0004, 0,
     "This address is in the 2nd 64k bank of base RAM.\n                      (1st 256k bank)\n"
     "On a memory card: beyond the banks of the IBM PC 16KB-64KB system board.\n",
     "", 2},
};
INSTANTIATE_TEST_SUITE_P(Pc64, BoardReport, testing::ValuesIn(kPc64), name);

// IBM PC and XT 64KB-256KB: four 64 KB banks of 4164; 256 KB and up a card.
const Case kPc256[] = {
    {"pc_bank1", "PC256", 8, 3, 0x1000, 0, 0x0020, 0,
     "bank 1 of the IBM PC 64KB-256KB system board\n                   (64K-bit chips, type 4164).\n",
     "Chips to check: D5 of bank 1.", 1},
    {"pc_bank3_last", "PC256", 8, 3, 0x3000, 0xFFFE, 0x0001, 0, "bank 3 of the IBM PC 64KB-256KB",
     "Chips to check: D0 of bank 3.", 3},
    {"pc_card", "PC256", 8, 3, 0x4000, 0, 0x0001, 0,
     "On a memory card: beyond the banks of the IBM PC 64KB-256KB system board.\n", "", 5},
    {"xt_bank2", "XT256", 8, 3, 0x2000, 0x0100, 0x0008, 0,
     "bank 2 of the IBM XT 64KB-256KB system board\n                   (64K-bit chips, type 4164).\n",
     "Chips to check: D3 of bank 2.", 2},
    {"xt_parity", "XT256", 8, 5, 0x3000, 0x0010, 0x80, 0, "in bank 3 of the IBM XT 64KB-256KB",
     "Parity chip:    the leftmost chip of the row of bank 3.", 3},
};
INSTANTIATE_TEST_SUITE_P(Pc256Xt256, BoardReport, testing::ValuesIn(kPc256), name);

// IBM AT: 16 data chips a bank (D0-D15), 2 parity; type 1 two 256 KB banks,
// types 2/3 one 512 KB bank; the 128KB/640KB option's 128 KB bank (its bank 1)
// above 512 KB and its 512 KB bank (its bank 0) at 1 MB.
const Case kAt[] = {
    {"type1_bank0", "AT1", 16, 3, 0x3000, 0xFFFE, 0x8000, 0,
     "bank 0 of the IBM AT type 1 system board\n                   (128K-bit chips, type 41128, stacked).\n",
     "Chips to check: D15 of bank 0.", 0},
    {"type1_bank1_at_256k", "AT1", 16, 3, 0x4000, 0, 0x0100, 0, "bank 1 of the IBM AT type 1 system board\n",
     "Chips to check: D8 of bank 1.", 1},
    {"type1_50000", "AT1", 16, 3, 0x5000, 0, 0x0004, 0, "bank 1 of the IBM AT type 1 system board\n",
     "Chips to check: D2 of bank 1.", 1},
    {"type2_50000", "AT2", 16, 3, 0x5000, 0, 0x0104, 0,
     "bank 0 of the IBM AT type 2/3 system board\n                   (256K-bit chips, type 41256).\n",
     "Chips to check: D8, D2 of bank 0.", 0},
    {"type2_last_board_word", "AT2", 16, 3, 0x7000, 0xFFFE, 0x0001, 0, "bank 0 of the IBM AT type 2/3",
     "Chips to check: D0 of bank 0.", 0},
    {"type2_option_128k", "AT2", 16, 3, 0x9000, 0x2000, 0x0004, 0,
     "This address is in bank 1 of the IBM 128KB/640KB Memory Expansion Option\n                   (its 128 "
     "KB bank, beside the IBM AT type 2/3 system board).\n",
     "Chips to check: D2 of the card's bank 1 (its chips are named by data bit).", 1},
    {"type2_option_512k_extended", "AT2", 16, 1, 0x12, 0x0000, 0x8000, 0,
     "This address is in bank 0 of the IBM 128KB/640KB Memory Expansion Option\n                   (its 512 "
     "KB bank,",
     "Chips to check: D15 of the card's bank 0 (its chips are named by data bit).", 0},
    {"type2_beyond_option", "AT2", 16, 1, 0x18, 0x0000, 0x8000, 0,
     "This address is in the 2nd 512k bank of extended RAM.\nOn a memory card: beyond the banks of the IBM "
     "AT type 2/3 system board.\n",
     "", 2},
    {"type1_parity", "AT1", 16, 5, 0x4000, 0x0010, 0x80, 0, "in bank 1 of the IBM AT type 1",
     "Parity chip:    one of the 2 parity chips of bank 1.", 1},
    {"type2_block_move_parity", "AT2", 16, 0x0100, 0x10, 0x0000, 0, 0,
     "at address 100000\nThis address is in bank 0 of the IBM 128KB/640KB",
     "Parity chip:    one of the 2 parity chips of bank 0.", 0},
};
INSTANTIATE_TEST_SUITE_P(At, BoardReport, testing::ValuesIn(kAt), name);

// Compaq Portable II: bank 1 of four 64K x 4 chips, one for each four bits.
const Case kCompaq[] = {
    {"x4_two_chips", "CPQ2", 16, 3, 0x9000, 0x2000, 0x1030, 0,
     "bank 1 of the Compaq Portable II system board\n                   (64K x 4 chips).\n",
     "Chips to check: x4 chips D12-D15, D4-D7 of bank 1.", 1},
    {"x4_one_chip_four_bits", "CPQ2", 16, 3, 0x8000, 0, 0x0F00, 0, "bank 1 of the Compaq",
     "Chips to check: x4 chips D8-D11 of bank 1.", 1},
    {"x1_bank0", "CPQ2", 16, 3, 0x2000, 0, 0x0F00, 0, "bank 0 of the Compaq",
     "Chips to check: D11, D10, D9, D8 of bank 0.", 0},
};
INSTANTIATE_TEST_SUITE_P(Compaq, BoardReport, testing::ValuesIn(kCompaq), name);

// 386DX and 486 SIMM banks: four 30-pin SIMMs, byte lane = address modulo 4.
const Case kSimm[] = {
    {"simm30_lane2", "SIMM30:1M", 16, 1, 0x50, 0x0002, 0x0001, 0,
     "This address is in bank 1 of the 30-pin SIMM layout\n                   (four 1024 KB SIMMs, 4096 KB a "
     "bank).\n",
     "SIMM to check:  the 3rd SIMM (byte lane 2) of bank 1.", 1},
    {"simm30_both_lanes", "SIMM30:1M", 16, 1, 0x50, 0x0002, 0x0101, 0, "bank 1 of the 30-pin",
     "SIMMs to check: the 4th and 3rd SIMMs (byte lanes 3, 2) of bank 1.", 1},
    {"simm30_bank0_base", "SIMM30:256K", 16, 3, 0x9000, 0x0000, 0x0100, 0,
     "bank 0 of the 30-pin SIMM layout\n                   (four 256 KB SIMMs, 1024 KB a bank).\n",
     "SIMM to check:  the 2nd SIMM (byte lane 1) of bank 0.", 0},
    {"simm30_bank_edge", "SIMM30:4M", 16, 1, 0xFF, 0xFFFE, 0x8000, 0, "bank 0 of the 30-pin",
     "SIMM to check:  the 4th SIMM (byte lane 3) of bank 0.", 0},
    {"simm30_next_bank", "SIMM30:4M", 16, 1, 0x100, 0x0000, 0x0001, 0, "bank 1 of the 30-pin",
     "SIMM to check:  the 1st SIMM (byte lane 0) of bank 1.", 1},
    {"simm72", "SIMM72:4M", 16, 1, 0x50, 0x0002, 0x0100, 0,
     "bank 1 of the 72-pin SIMM layout\n                   (one 4096 KB SIMM a bank).\n",
     "SIMM to check:  the SIMM (byte lane 3) of bank 1.", 1},
    {"simm30_parity", "SIMM30:1M", 16, 0x0100, 0x50, 0x0000, 0, 0, "bank 1 of the 30-pin",
     "Parity chip:    the parity chip of one of the 4 SIMMs of bank 1.", 1},
};
INSTANTIATE_TEST_SUITE_P(Simm, BoardReport, testing::ValuesIn(kSimm), name);

// Expanded pages have no place on a board: today's reading, said so.
TEST(BoardReportExpanded, KeepsTheChipSizeReading) {
    const Case c{"expanded", "XT640", 8, 2, 1, 0x0100, 0x0001, 0, "This", "", 1};
    int bank = -2;
    const std::string text = reportOf(c, bank);
    EXPECT_NE(text.find("Expanded memory read error in the 1st bank of expanded RAM.\n"
                        "Expanded pages have no fixed place on the chosen board: banks by chip size.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(bank, 1);
}

}  // namespace
