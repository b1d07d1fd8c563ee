// The report page's model from the facts a note gives: the bank edges of
// each map by the program's own rules, the chips a failure marks, and where
// its marker stands.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/session/page_markup.h"
#include "host/session/page_model.h"
#include "state/board_layouts.h"
#include "vpc/presets.h"

namespace {

using host::SessionFailure;
using host::SessionRecord;
namespace page = host::page;

// Gives the board's number as the settings and failures hold it: its index in kBoardChoices plus
// one, because 0 means that no board is chosen.
int boardNamed(const char* word) {
    for (uint16_t i = 0; i < kBoardChoiceCount; ++i) {
        if (std::strcmp(kBoardChoices[i].word, word) == 0)
            return i + 1;
    }
    // Records the failure without stopping the test, which goes on as if no board were chosen.
    ADD_FAILURE() << "no board " << word;
    return 0;
}

TEST(PageModel, BankEdgesFollowTheProgramsRules) {
    struct Case {
        const char* name;
        page::MapKind kind;
        int chipK;
        const char* board;  // "" none
        bool wide;
        std::vector<uint64_t> edges;  // the first few
    };
    // The first number of a map is 0 for base, 1 for expanded and 2 for extended memory. A 16-bit
    // bus pairs two 8-bit banks, so 256K chips give 2 * 256 KB = 80000h. For 1024K chips the step
    // is 200000h, counted from the map's start at 100000h: 300000h, then 500000h.
    const Case cases[] = {
        {"16K chips: 16 KB banks in the first 64 KB, then 64 KB",
         {0, 0, 0x30000},
         16,
         "",
         false,
         {0x4000, 0x8000, 0xC000, 0x10000, 0x20000}},
        {"16K chips on a 16-bit bus: pairs",
         {0, 0, 0x30000},
         16,
         "",
         true,
         {0x8000, 0x10000, 0x30000 - 0x10000}},
        {"unknown chips: 64 KB banks", {0, 0, 0x30000}, 0, "", false, {0x10000, 0x20000}},
        {"256K chips on a 16-bit bus: 512 KB", {0, 0, 0xA0000}, 256, "", true, {0x80000}},
        {"expanded, 64K chips, 16-bit: 128 KB", {1, 0, 0x60000}, 64, "", true, {0x20000, 0x40000}},
        {"extended, 1024K chips: 2 MB from the 1 MB line",
         {2, 0x100000, 0x700000},
         1024,
         "",
         true,
         {0x300000, 0x500000}},
        {"a board's rows", {0, 0, 0xA0000}, 0, "XT640", false, {0x40000, 0x80000}},
        {"a board of 30-pin SIMMs: 1 MB banks", {2, 0x100000, 0x300000}, 0, "SIMM30:256K", true, {0x200000}},
    };
    for (const Case& c : cases) {
        SessionRecord::Settings settings;
        settings.shown = true;
        settings.chipK = c.chipK;
        settings.board = *c.board ? boardNamed(c.board) : 0;
        std::vector<uint64_t> edges = page::bankBoundaries(c.kind, settings, c.wide);
        // Only the first few edges are compared, so extra ones are cut off. A result with too few
        // is left short and fails the comparison.
        if (edges.size() > c.edges.size())
            edges.resize(c.edges.size());
        EXPECT_EQ(edges, c.edges) << c.name;
    }
}

// A base memory failure with both an address and error bits. Tests for other kinds of report start
// from this one and clear or replace what theirs lacks.
SessionFailure baseFailure(long long linear, int tableBits, long long bankStart, long long bankBytes) {
    SessionFailure f;
    f.memory = "base";
    f.address = "x";  // a report that printed an address
    f.linear = linear;
    f.tableBits = tableBits;
    f.bits = "set";
    f.bank = 1;
    f.bankStart = bankStart;
    f.bankBytes = bankBytes;
    return f;
}

std::string marked(const page::Grid& grid) {
    return page::markedText(grid);
}

TEST(PageModel, AFailureMarksTheChipsOfItsBank) {
    const vpc::MachineConfig xt = *vpc::findPreset("xt"), at = *vpc::findPreset("at");
    // On the XT's board: bank 1 is 40000h-7FFFFh; bit 1 of the byte is chip D1.
    SessionFailure onBoard = baseFailure(0x50000, 0x0002, 0x40000, 0x40000);
    onBoard.board = boardNamed("XT640");
    page::Grid grid = page::gridFor(onBoard, xt);
    EXPECT_TRUE(grid.boardRows);
    EXPECT_EQ(marked(grid), "marked as failing: D1");
    // Stops the test before rows[1] is read if there are fewer rows. Address 50000h lies in
    // 40000h-7FFFFh, the second bank, so the row at index 1 holds the failure.
    ASSERT_GE(grid.rows.size(), 2u);
    EXPECT_FALSE(grid.rows[0].holdsFailure);
    EXPECT_TRUE(grid.rows[1].holdsFailure);

    // The AT's 16-bit bank: the high byte's bit 3 at an even address is D11.
    SessionFailure wide = baseFailure(0x50000, 0x0800, 0, 0x80000);
    wide.board = boardNamed("AT2");
    // 0800h is bit 11 of the word, that is 8 + 3 for bit 3 of the high byte.
    EXPECT_EQ(marked(page::gridFor(wide, at)), "marked as failing: D11");

    // A parity sample beyond the board's banks: no row of the board is blamed.
    SessionFailure parity = baseFailure(0x24000, 0, 0x20000, 0x20000);
    // A parity report has neither a printed address nor error bits, so both are emptied; the
    // verdict and the bank's range are what is left to place it.
    parity.address.clear();
    parity.bits.clear();
    parity.verdict = "parity";
    parity.board = boardNamed("PC64");
    const page::Grid beyond = page::gridFor(parity, xt);
    EXPECT_FALSE(beyond.boardRows);
    EXPECT_NE(beyond.caption.find("No board chosen"), std::string::npos) << beyond.caption;

    // No board: the bank the report named, by bit.
    SessionFailure plain = baseFailure(0x12345, 0x0081, 0x10000, 0x10000);
    // 0081h has bits 7 and 0 set, and the text lists the higher one first.
    EXPECT_EQ(marked(page::gridFor(plain, xt)), "marked as failing: D7, D0");
}

TEST(PageModel, MarkersStandAtTheAddressOrOverTheNamedBank) {
    const page::MapKind base{0, 0, 0xA0000}, expanded{1, 0, 0x100000};
    uint64_t from = 0, to = 0;
    SessionFailure at = baseFailure(0x12345, 1, 0x10000, 0x10000);
    ASSERT_TRUE(page::markerSpan(at, base, from, to));
    EXPECT_EQ(from, 0x12345u);
    EXPECT_EQ(to, 0x12345u);

    SessionFailure ems = at;
    ems.memory = "expanded";
    // With no linear address the marker covers the whole named bank, from its start to start plus
    // size: 20000h + 20000h = 40000h. With an address, as above, both ends are the same point.
    ems.linear = -1;
    ems.bankStart = 0x20000;
    ems.bankBytes = 0x20000;
    ASSERT_TRUE(page::markerSpan(ems, expanded, from, to));
    EXPECT_EQ(from, 0x20000u);
    EXPECT_EQ(to, 0x40000u);

    // With neither an address nor a bank start there is nowhere to put a marker, and the call says
    // so by returning false.
    SessionFailure noBank = ems;
    noBank.bankStart = -1;
    EXPECT_FALSE(page::markerSpan(noBank, expanded, from, to));
}

TEST(PageMarkup, EveryTextAndAttributeGoesInEscaped) {
    page::Markup m;
    m.open("p", {{"title", "a\"b<c>&"}}).text("<script>&").close("p").empty("br", {{"data-x", "1<2"}});
    // The ampersands of the entities themselves must not be escaped again, or &lt; would come out
    // as &amp;lt;. An empty element closes itself with a slash.
    EXPECT_EQ(m.str(), "<p title=\"a&quot;b&lt;c&gt;&amp;\">&lt;script&gt;&amp;</p><br data-x=\"1&lt;2\"/>");
}

}  // namespace
