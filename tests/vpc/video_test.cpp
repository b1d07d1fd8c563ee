// INT 10h as the console relies on it: teletype, pages, cursor, modes.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "vpc_fixture.h"

using namespace vpctest;

namespace {

void type(const std::string& text, uint8_t page = 0) {
    for (char c : text)
        ::biosTeletype(uint8_t(c), page, 7);
}

TEST(Teletype, ControlCharactersWrapAndScroll) {
    struct Case {
        const char* what;
        uint8_t startRow, startColumn;
        std::string text;
        uint8_t row, column;
        int bells;
    };
    const Case cases[] = {
        {"plain text advances", 3, 10, "abc", 3, 13, 0},
        {"BS moves left without erasing", 3, 10, "ab\b", 3, 11, 0},
        {"BS stops at column 0", 3, 0, "\b\b", 3, 0, 0},
        {"CR returns to column 0", 3, 40, "x\r", 3, 0, 0},
        {"LF keeps the column", 3, 40, "\n", 4, 40, 0},
        {"BEL beeps and moves nothing", 3, 40, "\a\a", 3, 40, 2},
        {"wrap after column 79", 3, 78, "abc", 4, 1, 0},
        {"LF on row 24 scrolls and stays", 24, 5, "\n", 24, 5, 0},
        {"wrap on row 24 scrolls", 24, 79, "zq", 24, 1, 0},
    };
    for (const Case& c : cases) {
        Outcome o = runOn(on("at"), [&](vpc::VirtualPcImpl&) {
            ::biosSetVideoMode(3);
            ::biosSetCursorPosition(0, 0, 0);
            type("top");
            ::biosSetCursorPosition(0, c.startRow, c.startColumn);
            type(c.text);
        });
        ASSERT_EQ(o.result.how, vpc::RunEnd::exit) << c.what << o.result.reason;
        EXPECT_EQ(o.screen.row, c.row) << c.what;
        EXPECT_EQ(o.screen.column, c.column) << c.what;
        EXPECT_EQ(int(o.named("bell").size()), c.bells) << c.what;
        bool scrolled = c.startRow == 24 && c.row == 24;
        EXPECT_EQ(o.row(0).substr(0, 3), scrolled ? "   " : "top") << c.what;
    }
}

TEST(Teletype, KeepsTheCellAttributeAndScrollsTheWholeScreen) {
    Outcome o = runOn(on("at"), [](vpc::VirtualPcImpl&) {
        ::biosSetVideoMode(3);
        ::biosBlankWindow(0x17, 0, 0, 24, 79);
        ::biosBlankWindow(0x4E, 10, 0, 10, 79);
        ::biosSetCursorPosition(0, 10, 0);
        type("red row");
        ::biosSetCursorPosition(0, 1, 0);
        type("row one");
        ::biosSetCursorPosition(0, 24, 0);
        type("last\n");
    });
    EXPECT_EQ(o.row(0).substr(0, 7), "row one");
    EXPECT_EQ(o.row(9).substr(0, 7), "red row");
    EXPECT_EQ(o.screen.cells[9 * 80].attribute, 0x4E);
    EXPECT_EQ(o.screen.cells[9 * 80 + 79].attribute, 0x4E) << "the attribute moves with the row";
    EXPECT_EQ(o.screen.cells[0].attribute, 0x17);
    EXPECT_EQ(o.row(23).substr(0, 4), "last");
    EXPECT_EQ(o.row(24), std::string(80, ' '));
}

TEST(Video, DisplayPagesKeepTheirOwnTextAndCursor) {
    ::CursorState page0{}, page1{};
    ::VideoState state{};
    Outcome o = runOn(on("at"), [&](vpc::VirtualPcImpl&) {
        ::biosSetVideoMode(3);
        ::biosSetCursorPosition(1, 5, 5);
        type("on page one", 1);
        ::biosSetCursorPosition(0, 2, 0);
        type("on page zero", 0);
        page0 = ::biosReadCursor(0);
        page1 = ::biosReadCursor(1);
        ::biosSelectDisplayPage(1);
        state = ::biosGetVideoState();
    });
    EXPECT_EQ(page0.row, 2);
    EXPECT_EQ(page0.column, 12);
    EXPECT_EQ(page1.row, 5);
    EXPECT_EQ(page1.column, 16);
    EXPECT_EQ(state.page, 1);
    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.columns, 80);
    EXPECT_EQ(o.row(5).substr(5, 11), "on page one");
    EXPECT_EQ(o.row(2), std::string(80, ' ')) << "page 0's text is not shown";
    EXPECT_EQ(o.screen.row, 5);
}

TEST(Video, CursorShapeBit4OfTheStartLineHidesTheCursor) {
    struct Case {
        uint8_t mode;
        uint16_t shape;
        bool visible;
    };
    const Case cases[] = {
        {3, 0x0607, true}, {3, 0x1607, false}, {7, 0x0B0C, true}, {7, 0x1B0C, false}, {3, 0x2607, false}};
    for (const Case& c : cases) {
        uint16_t readBack = 0, afterModeSet = 0;
        Outcome o = runOn(on("at"), [&](vpc::VirtualPcImpl&) {
            ::biosSetVideoMode(c.mode);
            afterModeSet = ::biosReadCursor(0).shape;
            ::biosSetCursorShape(c.shape);
            readBack = ::biosReadCursor(0).shape;
        });
        EXPECT_EQ(readBack, c.shape);
        EXPECT_EQ(afterModeSet, c.mode == 7 ? 0x0B0C : 0x0607);
        EXPECT_EQ(o.screen.cursorVisible, c.visible) << std::hex << c.shape;
        EXPECT_EQ(o.screen.mode, c.mode);
    }
}

TEST(Video, ModeSetBlanksTracesAndUsesTheAdapterOfTheMode) {
    uint8_t mono = 0, colour = 0;
    Outcome o = runOn(on("pc"), [&](vpc::VirtualPcImpl&) {
        type("left over");
        ::biosSetVideoMode(7);
        type("M");
        ::biosSetVideoMode(3);
        type("C");
        mono = ::peekByte(0xB000, 0);
        colour = ::peekByte(0xB800, 0);
    });
    EXPECT_EQ(mono, 'M');
    EXPECT_EQ(colour, 'C');
    auto modes = o.named("video-mode");
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(intField(*modes[0], "mode"), 7);
    EXPECT_EQ(intField(*modes[1], "mode"), 3);
    EXPECT_EQ(o.row(0).substr(0, 2), "C ");
}

TEST(Video, StartsInTheProfilesModeAndPage) {
    vpc::MachineConfig c = preset("at");
    c.videoMode = 7;
    c.videoPage = 2;
    ::VideoState s{};
    runOn(Rig{c, {}, {}, {}}, [&](vpc::VirtualPcImpl&) { s = ::biosGetVideoState(); });
    EXPECT_EQ(s.mode, 7);
    EXPECT_EQ(s.page, 2);
}

}  // namespace
