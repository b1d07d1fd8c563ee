// MEMSIFT.COM on DOSBox's emulated 386: the screens a DOS user sees, and
// where the machines match, the same screens as on the virtual PC.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dosbox_harness.h"
#include "tests/support/scratch_dir.h"

namespace {

// BIOS key words: scan code high, character low.
constexpr unsigned kEsc = 0x011B, kF1 = 0x3B00, kEnter = 0x1C0D, kX = 0x2D78;
constexpr unsigned digit(int d) {
    return d == 0 ? 0x0B30 : unsigned(((d + 1) << 8) | ('0' + d));
}

int rowOf(const std::vector<std::string>& screen, const std::string& text) {
    for (size_t r = 0; r < screen.size(); ++r) {
        if (screen[r].find(text) != std::string::npos)
            return int(r);
    }
    return -1;
}

std::string dump(const std::vector<std::string>& screen) {
    std::string s;
    for (const std::string& row : screen)
        s += row + "\n";
    return s;
}

DosRun runOk(const std::string& words, const std::vector<unsigned>& keys, DosMachine machine = {}) {
    DosRun run = runUnderDosbox(words, keys, machine);
    EXPECT_TRUE(run.finished) << run.error;
    return run;
}

// DOSBox's machine as a profile: 640 KB, its 16 MB of expanded memory in
// 1,024 pages, no extended memory while its own XMS is on.
std::string dosboxLikeProfile() {
    const std::string path = test_support::scratchPath("dosbox-like.toml");
    std::ofstream(path) << "base = \"at\"\nextended_kb = 0\nems_pages = 1024\n";
    return path;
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
        if (r - shift < 0)
            continue;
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
    EXPECT_EQ(s[17].find("4. Extended Memory"), std::string::npos)
        << "DOSBox reports no extended memory with XMS on";
    EXPECT_NE(s[22].find("Esc. Exit MEMSIFT"), std::string::npos);
    EXPECT_NE(s[24].find("Your choice:"), std::string::npos);
    // Where the machines agree, the screens do: all but the measured index.
    std::vector<std::string> vpc = runOnVirtualPc({"--machine", dosboxLikeProfile(), "--keys", "x"});
    ASSERT_EQ(vpc.size(), 25u);
    for (size_t r = 0; r < 25; ++r) {
        if (r == 8)
            continue;
        EXPECT_EQ(s[r], vpc[r]) << "row " << r;
    }
    EXPECT_EQ(s[8].substr(0, 37), vpc[8].substr(0, 37));
    EXPECT_EQ(s[8].substr(49), vpc[8].substr(49));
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

TEST(DosBuild, EveryHelpPageMatchesTheVirtualPc) {
    // The help screen's key and the same key in a virtual PC key script.
    struct Page {
        unsigned key;
        const char* script;
    };
    const Page pages[] = {{kF1, "{F1}"}, {digit(1), "1"}, {digit(2), "2"}, {digit(3), "3"}, {digit(5), "5"},
                          {0x2E63, "c"}, {0x1265, "e"},   {0x1970, "p"},   {0x1071, "q"},   {0x1F73, "s"}};
    const std::string profile = dosboxLikeProfile();
    for (const Page& p : pages) {
        DosRun dos = runOk("", {kF1, p.key});
        ASSERT_TRUE(dos.finished) << p.script;
        std::vector<std::string> vpc =
            runOnVirtualPc({"--machine", profile, "--keys", std::string("{F1}") + p.script});
        ASSERT_EQ(vpc.size(), 25u) << p.script;
        EXPECT_GE(rowOf(dos.screen, "HELP SCREEN"), 0) << p.script << "\n" << dump(dos.screen);
        for (size_t r = 12; r < 25; ++r)
            EXPECT_EQ(dos.screen[r], vpc[r]) << "key " << p.script << ", row " << r;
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

// Above 16 MB (DOSBox keeps a little of it for itself): the size read from
// the firmware's status rather than its top bit, and every block reached or
// the part above 16 MB named as untested (DOSBox's block move ignores
// descriptor byte 7). The program must come back.
TEST(DosBuild, ExtendedMemoryTestCompletesAbove16M) {
    for (int mb : {24, 64}) {
        DosMachine machine;
        machine.memsizeMB = mb;
        machine.xms = false;
        machine.ems = false;
        DosRun run = runUnderDosbox("", {digit(4)}, machine, 240);
        ASSERT_TRUE(run.finished) << mb << " MB: " << run.error;
        const int sizeRow = rowOf(run.screen, "Extended memory: ");
        ASSERT_GE(sizeRow, 0) << mb << " MB\n" << dump(run.screen);
        const unsigned sizeK = unsigned(std::stoul(run.screen[size_t(sizeRow)].substr(17, 5)));
        EXPECT_GE(sizeK, unsigned(mb - 2) * 1024) << mb << " MB\n" << dump(run.screen);
        EXPECT_LT(sizeK, unsigned(mb - 1) * 1024 + 1) << mb << " MB";
        EXPECT_GE(rowOf(run.screen, "Extended memory test complete.  No errors."), 0) << mb << " MB\n"
                                                                                      << dump(run.screen);
        const int untested = rowOf(run.screen, "of extended memory above 16M not tested");
        if (untested >= 0) {
            EXPECT_EQ(run.screen[size_t(untested)].rfind(std::to_string(sizeK - 15360) + "k of", 0), 0u)
                << mb << "\n"
                << dump(run.screen);
        }
    }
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
    if (refused)
        std::printf("%s", dump(run.screen).c_str());
    if (passed) {
        // Nothing is reported after the completion line: on a real processor
        // the running image's stack changes under every call and interrupt,
        // which the virtual PC's stand-in stack bytes do not show.
        const int complete = rowOf(run.screen, "Base memory test complete.  No errors.");
        const int prompt = rowOf(run.screen, "Press any key to continue:");
        ASSERT_GT(prompt, complete) << dump(run.screen);
        for (int r = complete + 1; r < prompt; ++r)
            EXPECT_EQ(run.screen[size_t(r)], "") << "row " << r;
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
