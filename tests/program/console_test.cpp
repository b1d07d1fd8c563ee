// Console primitives on a fresh virtual PC: video set-up and restore, the
// banner, cursor, regions, text output, the formatter and the prompts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "machine/machine.h"
#include "program_access.h"
#include "program_fixture.h"
#include "screen/console.h"
#include "tests/test_label.h"

using namespace programtest;

namespace {

struct ModeCase {
    uint8_t startMode;
    uint8_t startPage;
    uint8_t runMode;
    uint16_t attribute;
    std::vector<int> modesSet;  // by setupScreen, then restoreScreen
};

void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << "mode " << int(c.startMode) << " page " << int(c.startPage) << " runs in mode " << int(c.runMode);
}

class VideoSetUp : public testing::TestWithParam<ModeCase> {};

TEST_P(VideoSetUp, RunsInItsModeAndGivesTheStartBack) {
    const ModeCase& c = GetParam();
    vpc::MachineConfig config = preset("at");
    config.videoMode = c.startMode;
    config.videoPage = c.startPage;
    ::VideoState during{}, after{};
    ::CursorState cursor{};
    uint16_t attributeSeen = 0, helpSeen = 0;
    run(config, [&] {
        setupScreen();
        during = ::biosGetVideoState();
        cursor = ::biosReadCursor(0);
        attributeSeen = screenAttribute();
        helpSeen = helpAttribute();
        restoreScreen();
        after = ::biosGetVideoState();
    });
    EXPECT_EQ(during.mode, c.runMode);
    EXPECT_EQ(during.page, 0);
    EXPECT_EQ(attributeSeen, c.attribute);
    EXPECT_EQ(helpSeen, c.attribute);
    EXPECT_EQ(cursor.row, 8);
    EXPECT_EQ(cursor.column, 0);
    EXPECT_NE(cursor.shape & 0x1000, 0) << "cursor hidden after set-up";
    EXPECT_EQ(after.mode, c.startMode);
    EXPECT_EQ(after.page, c.startPage);
    const Outcome o = run(config, [&] {
        setupScreen();
        restoreScreen();
    });
    EXPECT_EQ(o.videoModesSet(), c.modesSet);
    for (int cell = 0; cell < 80 * 25; ++cell) {
        ASSERT_EQ(o.screen.cells[cell].character, ' ') << "cell " << cell;
        ASSERT_EQ(o.screen.cells[cell].attribute, 0x07) << "cell " << cell;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, VideoSetUp,
                         testing::Values(ModeCase{7, 0, 7, 0x0700, {7}}, ModeCase{3, 0, 3, 0x1700, {3, 3}},
                                         ModeCase{2, 0, 3, 0x1700, {3, 2}},
                                         ModeCase{3, 1, 3, 0x1700, {3, 3}}));

TEST(Console, SetUpDrawsTheBannerInTheScreenAttribute) {
    for (const uint8_t mode : {uint8_t(3), uint8_t(7)}) {
        vpc::MachineConfig config = preset("at");
        config.videoMode = mode;
        const Outcome o = run(config, [] { setupScreen(); });
        const std::vector<std::string> banner = bannerRows();
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(o.row(r), banner[r]) << "row " << r;
        for (int r = 7; r < 25; ++r)
            EXPECT_EQ(o.row(r), std::string(80, ' ')) << "row " << r;
        const uint8_t attribute = mode == 7 ? 0x07 : 0x17;
        for (int cell = 0; cell < 80 * 25; ++cell) {
            ASSERT_EQ(o.screen.cells[cell].attribute, attribute) << "cell " << cell;
        }
        EXPECT_EQ(o.screen.row, 8);
        EXPECT_EQ(o.screen.column, 0);
        EXPECT_FALSE(o.screen.cursorVisible);
    }
}

TEST(Console, TextOutputMovesTheCursorAsTheTeletypeDoes) {
    ::CursorState afterEmpty{}, afterLine{};
    const Outcome o = run(preset("at"), [&] {
        setupScreen();
        printAt(15, 40, "");
        afterEmpty = ::biosReadCursor(0);
        printAt(13, 10, "abc\n");
        afterLine = ::biosReadCursor(0);
        putString("ab\b\b\bc");  // BS does not erase, nor leave column 0
    });
    EXPECT_EQ(afterEmpty.row, 15);
    EXPECT_EQ(afterEmpty.column, 40);
    EXPECT_EQ(o.row(15), std::string(80, ' ')) << "an empty text only moves the cursor";
    EXPECT_EQ(afterLine.row, 14);
    EXPECT_EQ(afterLine.column, 0) << "a line feed is written as carriage return and line feed";
    EXPECT_EQ(o.row(13), rowWith(10, "abc"));
    EXPECT_EQ(o.row(14), rowWith(0, "cb")) << "backspace at column 0 stays there";
}

TEST(Console, HelpFrameAndWindow) {
    ::CursorState afterFrame{}, afterWindow{};
    const Outcome o = run(preset("at"), [&] {
        setupScreen();
        printAt(18, 79, "#");
        drawHelpFrame();
        afterFrame = ::biosReadCursor(0);
        printAt(13, 1, "inside");
        clearHelpWindow();
        afterWindow = ::biosReadCursor(0);
    });
    const std::vector<std::string> banner = bannerRows();
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(o.row(r), banner[r]) << "no scroll; row " << r;
    const std::string top =
        "\xC9" + std::string(31, '\xCD') + " HELP SCREEN " + std::string(33, '\xCD') + "\xBB ";
    EXPECT_EQ(o.row(12), top);
    for (int r = 13; r <= 23; ++r)
        EXPECT_EQ(o.row(r), rowWith(78, "\xBA ", rowWith(0, "\xBA"))) << "row " << r;
    EXPECT_EQ(o.row(24), "\xC8" + std::string(77, '\xCD') + "\xBC ");
    EXPECT_EQ(afterFrame.row, 24);
    EXPECT_EQ(afterFrame.column, 79);
    EXPECT_EQ(afterWindow.row, 13);
    EXPECT_EQ(afterWindow.column, 3);
    EXPECT_EQ(o.attributeAt(18, 79), 0x17) << "column 79 blanked by the lower-screen clear";
}

struct FormatCase {
    const char* name;
    std::function<uint16_t()> print;
    std::string shown;
};

TEST(Console, FormatterConversions) {
    const std::vector<FormatCase> cases = {
        {"unsigned 16-bit", [] { return screenPrintf("%u", 65535u); }, "65535"},
        {"signed", [] { return screenPrintf("%d", -5); }, "-5"},
        {"16-bit wrap", [] { return screenPrintf("%d|%u", 0xFFFF, 0x10001); }, "-1|1"},
        {"widths", [] { return screenPrintf("%5u|%5d|%1d|%5dk", 42u, -42, 7, 640); }, "   42|  -42|7|  640k"},
        {"left and zero pad", [] { return screenPrintf("%-4d|%04u|%-6s|", 3, 9u, "ab"); },
         "3   |0009|ab    |"},
        {"long hex", [] { return screenPrintf("%05lX %05lX %lX", 0x51234ul, 0x1234ul, 0xFFFFFFul); },
         "51234 01234 FFFFFF"},
        {"long decimal across 16 bits",
         [] { return screenPrintf("%lu %lu %lu %ld", 65535ul, 65536ul, 4294967295ul, -70000l); },
         "65535 65536 4294967295 -70000"},
        {"text and characters", [] { return screenPrintf("%s%c%s%%", "Base", ' ', "memory"); },
         "Base memory%"},
        {"precision on text", [] { return screenPrintf("%.3s", "abcdef"); }, "abc"},
    };
    std::vector<uint16_t> counts;
    const Outcome o = run(preset("at"), [&] {
        setupScreen();
        clearLowerScreen(screenAttribute());
        for (size_t i = 0; i < cases.size(); ++i) {
            printAt(static_cast<uint16_t>(12 + i), 0, "");
            counts.push_back(cases[i].print());
        }
    });
    ASSERT_EQ(counts.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(o.row(static_cast<int>(12 + i)), rowWith(0, cases[i].shown)) << cases[i].name;
        EXPECT_EQ(counts[i], cases[i].shown.size()) << cases[i].name;
    }
}

TEST(Console, FormatterCountsLineFeedOnceAndPassesControlCharacters) {
    uint16_t count = 0;
    const Outcome o = run(preset("at"), [&] {
        setupScreen();
        printAt(14, 0, "");
        count = screenPrintf("%s\n\b\b\b\b\b\b%5dk", "abcdefghij", 512);
    });
    EXPECT_EQ(count, 10 + 1 + 6 + 6);
    EXPECT_EQ(o.row(14), rowWith(0, "abcdefghij"));
    EXPECT_EQ(o.row(15), rowWith(0, "  512k"));
}

struct PromptCase {
    const char* name;
    vpc::Key key;
    int16_t answer;
};

TEST(Console, AskContinueAnswersEscOnly) {
    const std::vector<PromptCase> cases = {
        {"Esc", escKey, -1},        {"Enter", enterKey, 0}, {"space", {0x39, ' '}, 0},
        {"letter", {0x1E, 'a'}, 0}, {"F1", {0x3B, 0}, 0},   {"cursor up", {0x48, 0}, 0},
    };
    for (const PromptCase& c : cases) {
        int16_t answer = 99;
        const Outcome o = run(preset("at"),
                              [&] {
                                  setupScreen();
                                  answer = askContinue();
                              },
                              {key(c.key.scanCode, c.key.character)});
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(o.row(24), rowWith(28, "Press any key to continue: ")) << c.name;
        EXPECT_FALSE(o.screen.cursorVisible) << c.name;
    }
}

TEST(Console, PromptsWaitWithTheCursorAfterThemAndTakeOneKey) {
    // The key script runs out while the program waits: the screen shows the wait.
    const Outcome asking = run(preset("at"), [] {
        setupScreen();
        askContinue();
    });
    EXPECT_EQ(asking.result.how, vpc::RunEnd::keysUsedUp);
    EXPECT_TRUE(asking.screen.cursorVisible);
    EXPECT_EQ(asking.screen.row, 24);
    EXPECT_EQ(asking.screen.column, 55);

    ::KeyPress next{};
    const Outcome waiting = run(preset("at"),
                                [&] {
                                    setupScreen();
                                    waitForKey();
                                    next = ::biosReadKey();
                                    waitForKey();
                                },
                                {key(escKey.scanCode, escKey.character), key(0x2D, 'x')});
    EXPECT_EQ(next.character, 'x') << "waitForKey takes exactly one key, Esc included";
    EXPECT_EQ(waiting.row(23), rowWith(25, "Press any key to continue: "));
    EXPECT_TRUE(waiting.screen.cursorVisible);
    EXPECT_EQ(waiting.screen.row, 23);
    EXPECT_EQ(waiting.screen.column, 52);
}

}  // namespace
