// MEMSIFT.COM on DOSBox's emulated 386: the screens a DOS user sees, and
// where the machines match, the same screens as on the virtual PC.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dosbox_harness.h"

namespace {

// BIOS key words: scan code high, character low.
constexpr unsigned kEsc = 0x011B, kF1 = 0x3B00, kEnter = 0x1C0D, kX = 0x2D78;
constexpr unsigned digit(int d) { return d == 0 ? 0x0B30 : unsigned(((d + 1) << 8) | ('0' + d)); }

int rowOf(const std::vector<std::string>& screen, const std::string& text) {
    for (size_t r = 0; r < screen.size(); ++r) {
        if (screen[r].find(text) != std::string::npos) return int(r);
    }
    return -1;
}

std::string dump(const std::vector<std::string>& screen) {
    std::string s;
    for (const std::string& row : screen) s += row + "\n";
    return s;
}

DosRun runOk(const std::string& words, const std::vector<unsigned>& keys, DosMachine machine = {}) {
    DosRun run = runUnderDosbox(words, keys, machine);
    EXPECT_TRUE(run.finished) << run.error;
    return run;
}

TEST(DosBuild, BadWordShowsTheSameUsageTextAsTheVirtualPc) {
    DosRun dos = runOk("c999", {});
    ASSERT_TRUE(dos.finished);
    std::vector<std::string> vpc = runOnVirtualPc({"--keys", "", "c999"});
    ASSERT_EQ(vpc.size(), 25u);
    // The DOS prompt that follows the exit may scroll the screen: align on the banner title.
    int dosTitle = rowOf(dos.screen, "MemSift Version 2.03");
    ASSERT_GE(dosTitle, 0) << dump(dos.screen);
    ASSERT_EQ(rowOf(vpc, "MemSift Version 2.03"), 1);
    int shift = 1 - dosTitle;
    int compared = 0;
    for (int r = 1; r <= 21; ++r) {
        if (r - shift < 0) continue;
        EXPECT_EQ(dos.screen[size_t(r - shift)], vpc[size_t(r)]) << "row " << r;
        ++compared;
    }
    EXPECT_GE(compared, 20);
    EXPECT_GE(rowOf(dos.screen, "The correct invocation is:"), 0);
}

TEST(DosBuild, SurveyAndMenuOnDosbox) {
    DosRun run = runOk("", {kX});
    ASSERT_TRUE(run.finished);
    const auto& s = run.screen;
    EXPECT_EQ(s[0].rfind(std::string(17, ' ') + "╔", 0), 0u) << dump(s);
    EXPECT_EQ(s[8].substr(0, 29), "Base memory:       640k bytes") << dump(s);
    EXPECT_NE(s[8].find("RPI = "), std::string::npos);
    EXPECT_NE(s[8].find("Parity check ON"), std::string::npos);
    EXPECT_EQ(s[9].substr(0, 17), "Expanded memory: ") << "DOSBox's EMS was on";
    EXPECT_NE(s[12].find("Test Menu"), std::string::npos);
    EXPECT_NE(s[15].find("2. Base Memory"), std::string::npos);
    EXPECT_NE(s[16].find("3. Expanded Memory"), std::string::npos);
    EXPECT_EQ(s[17].find("4. Extended Memory"), std::string::npos) << "DOSBox reports no extended memory with XMS on";
    EXPECT_NE(s[22].find("Esc. Exit MEMSIFT"), std::string::npos);
    EXPECT_NE(s[24].find("Your choice:"), std::string::npos);
}

TEST(DosBuild, ExtendedMemoryShowsWithoutDosboxsOwnManagers) {
    DosMachine machine;
    machine.memsizeMB = 4;
    machine.xms = false;
    machine.ems = false;
    DosRun run = runOk("", {kX}, machine);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.screen[9].substr(0, 29), "Extended memory:  3072k bytes") << dump(run.screen);
    EXPECT_NE(run.screen[17].find("4. Extended Memory"), std::string::npos);
}

TEST(DosBuild, EveryHelpPageOpens) {
    // Pages of the help screen by their key, and a text each must show.
    struct Page {
        unsigned key;
        const char* text;
    };
    const Page pages[] = {
        {kF1, "HELP SCREEN"}, {digit(1), "HELP SCREEN"}, {digit(2), "HELP SCREEN"}, {digit(3), "HELP SCREEN"},
    };
    for (const Page& p : pages) {
        std::vector<unsigned> keys = {kF1};
        if (p.key != kF1) keys.push_back(p.key);
        DosRun run = runOk("", keys);
        ASSERT_TRUE(run.finished);
        EXPECT_GE(rowOf(run.screen, p.text), 0) << dump(run.screen);
    }
}

TEST(DosBuild, ExtendedMemoryTestPasses) {
    DosMachine machine;
    machine.memsizeMB = 2;
    machine.xms = false;
    machine.ems = false;
    DosRun run = runOk("", {digit(4)}, machine);
    ASSERT_TRUE(run.finished);
    EXPECT_GE(rowOf(run.screen, "Extended memory test complete.  No errors."), 0) << dump(run.screen);
}

TEST(DosBuild, ExpandedMemoryTestPasses) {
    DosMachine machine;
    machine.memsizeMB = 2;
    machine.xms = false;
    DosRun run = runOk("", {digit(3)}, machine);
    ASSERT_TRUE(run.finished);
    EXPECT_GE(rowOf(run.screen, "Expanded memory test complete.  No errors."), 0) << dump(run.screen);
}

TEST(DosBuild, BaseMemoryTestRunsOrIsRefusedWithTheWarning) {
    // The key after the test shows the menu again: "Esc. Reboot" once DOS is overwritten.
    DosRun run = runOk("", {digit(2)});
    ASSERT_TRUE(run.finished);
    const bool passed = rowOf(run.screen, "Base memory test complete.  No errors.") >= 0;
    const bool refused = rowOf(run.screen, "critical interrupt vectors point into base memory") >= 0;
    EXPECT_TRUE(passed || refused) << dump(run.screen);
    std::printf("base memory under DOSBox: %s\n", passed ? "tested" : "untestable, warning shown");
    if (refused) std::printf("%s", dump(run.screen).c_str());
    if (passed) {
        DosRun menu = runOk("", {digit(2), kEnter});
        ASSERT_TRUE(menu.finished);
        EXPECT_GE(rowOf(menu.screen, "Esc. Reboot"), 0) << dump(menu.screen);
        EXPECT_EQ(rowOf(menu.screen, "3. Expanded Memory"), -1) << dump(menu.screen);
    }
}

TEST(DosBuild, EscGivesTheScreenBackAndReturnsToDos) {
    DosRun run = runOk("", {kEsc});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(rowOf(run.screen, "MemSift Version"), -1) << dump(run.screen);
    EXPECT_GE(rowOf(run.screen, "C:\\>"), 0) << dump(run.screen);
}

}  // namespace
