// The menu screen, status lines, NMI masking, repeat-count dialog and the
// program's two ends, on a fresh virtual PC per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_fixture.h"
#include "program_access.h"
#include "state/machine_profile.h"
#include "state/settings.h"

using menutest::Outcome;
using menutest::runProgram;
using menutest::TextScreen;

namespace {

const char* const testEntries[] = {
    nullptr,
    nullptr,
    "2. Base Memory",
    "3. Expanded Memory",
    "4. Extended Memory",
    "5. Base and Expanded Memory",
    "6. Base and Extended Memory",
    "7. Base, Expanded and Extended Memory",
    "8. Expanded and Extended Memory",
};

// The menu screen over rows 12-24 as the menu loop leaves it at its prompt.
TextScreen menuScreen(const std::string& shownKeys, const std::string& repeatText, const char* escText) {
    TextScreen s;
    s.put(12, 35, "Test Menu");
    s.put(14, 0, "F1  Help");
    s.put(14, 28, "1. Set Repeat Count  " + repeatText);
    for (char k : shownKeys)
        s.put(13 + (k - '0'), 28, testEntries[k - '0']);
    s.put(22, 26, escText);
    const char* options[] = {"C. Chips", "E. Echo", "P. Parity", "Q. Quit", "S. Sound"};
    for (int i = 0; i < 5; ++i)
        s.put(14 + i, 67, options[i]);
    s.put(24, 28, "Your choice: ");
    return s;
}

void expectAtMenuPrompt(const Outcome& o) {
    EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp);
    EXPECT_EQ(o.screen.row, 24);
    EXPECT_EQ(o.screen.column, 41);
    EXPECT_TRUE(o.screen.cursorVisible);
}

TEST(MenuScreen, EntriesPerMachine) {
    struct Case {
        const char* name;
        const char* preset;
        std::function<void()> prepare;
        const char* shown;
        const char* repeatText;
        const char* escText;
    };
    const Case cases[] = {
        {"pc", "pc", {}, "2", "(1)        ", "Esc. Exit MEMSIFT"},
        {"xt", "xt", {}, "235", "(1)        ", "Esc. Exit MEMSIFT"},
        {"at", "at", {}, "2345678", "(1)        ", "Esc. Exit MEMSIFT"},
        {"extended only", "at", [] { programState()->run.expandedMemoryK = 0; }, "246", "(1)        ",
         "Esc. Exit MEMSIFT"},
        {"after the base test", "at", [] { programState()->run.baseMemoryTested = 1; }, "246", "(1)        ",
         "Esc. Reboot"},
        {"continuous", "pc", [] { programState()->settings.repeatCount = 0; }, "2", "(Continuous)",
         "Esc. Exit MEMSIFT"},
        {"largest count", "pc", [] { programState()->settings.repeatCount = 65535; }, "2", "(65535)        ",
         "Esc. Exit MEMSIFT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = runProgram(c.preset, "", c.prepare);
        expectAtMenuPrompt(o);
        EXPECT_ROWS(o, menuScreen(c.shown, c.repeatText, c.escText), 12, 24);
    }
}

TEST(MenuScreen, LowerScreenIsBlankedWithTheScreenAttribute) {
    for (const auto& [preset, attribute] : {std::pair{"at", 0x17}, std::pair{"pc", 0x07}}) {
        const Outcome o = runProgram(preset, "");
        for (int cell = 12 * 80; cell < 25 * 80; ++cell) {
            ASSERT_EQ(o.screen.cells[cell].attribute, attribute) << preset << " cell " << cell;
        }
    }
}

TEST(MenuScreen, RefusedKeysOnlyBeep) {
    struct Case {
        const char* preset;
        const char* keys;
        int bells;
        const char* shown;
    };
    const Case cases[] = {
        {"pc", "3456789", 7, "2"},  {"xt", "4678", 4, "235"},
        {"at", "9", 1, "2345678"},  {"at", "0x{F2}{Shift+F1}{Ctrl+F1}{Alt+F1}{Up}{Enter} ", 9, "2345678"},
        {"at", "[]", 2, "2345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.keys);
        const Outcome o = runProgram(c.preset, c.keys);
        expectAtMenuPrompt(o);
        EXPECT_EQ(o.bells(), c.bells);
        EXPECT_ROWS(o, menuScreen(c.shown, "(1)        ", "Esc. Exit MEMSIFT"), 12, 24);
    }
    // After the base test the expanded choices are gone even on a board that has them.
    const Outcome o = runProgram("at", "3578", [] { programState()->run.baseMemoryTested = 1; });
    EXPECT_EQ(o.bells(), 4);
}

TEST(StatusLines, ShowTheOptionsInPlace) {
    struct Case {
        const char* preset;
        const char* keys;
        std::function<void()> prepare;
        const char *parity, *sound, *echo, *chips, *quit;
    };
    const char* notEchoed = "not echoed.    ";
    const Case cases[] = {
        {"at", "", {}, "N ", "N ", notEchoed, "??", "Quit on Error.    "},
        {"at", "PSQ", {}, "FF", "FF", notEchoed, "??", "Continue on Error."},
        {"at", "psqPSQ", {}, "N ", "N ", notEchoed, "??", "Quit on Error.    "},
        {"at", "E", {}, "N ", "N ", "echoed to COM1.", "??", "Quit on Error.    "},
        {"at", "ee", {}, "N ", "N ", "echoed to COM2.", "??", "Quit on Error.    "},
        {"at", "EEE", {}, "N ", "N ", "echoed to LPT1.", "??", "Quit on Error.    "},
        {"xt", "EEEE", {}, "N ", "N ", "echoed to LPT2.", "??", "Quit on Error.    "},
        {"at", "EEEEE", {}, "N ", "N ", notEchoed, "??", "Quit on Error.    "},
        {"at", "c", {}, "N ", "N ", notEchoed, "16", "Quit on Error.    "},
        {"at", "CC", {}, "N ", "N ", notEchoed, "64", "Quit on Error.    "},
        {"at", "CCC", {}, "N ", "N ", notEchoed, "256", "Quit on Error.    "},
        {"pc", "CCCC", {}, "N ", "N ", notEchoed, "1024", "Quit on Error.    "},
        {"at", "CCCCC", {}, "N ", "N ", notEchoed, "??", "Quit on Error.    "},
        // Command-line values, then the widest alternatives overwritten by the narrowest.
        {"at", "",
         [] {
             programState()->settings.chipSizeK = 256;
             programState()->settings.echoPort = 4;
             programState()->settings.parityChecking = 0;
         },
         "FF", "N ", "echoed to LPT2.", "256", "Quit on Error.    "},
        {"at", "CEQ",
         [] {
             programState()->settings.chipSizeK = 1024;
             programState()->settings.echoPort = 4;
             programState()->settings.quitOnError = 0;
         },
         "N ", "N ", notEchoed, "??", "Quit on Error.    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " keys " + c.keys);
        const Outcome o = runProgram(c.preset, c.keys, c.prepare);
        expectAtMenuPrompt(o);
        TextScreen s;
        s.put(8, 54, std::string("Parity check O") + c.parity);
        s.put(9, 37, std::string("Sound O") + c.sound);
        s.put(9, 54, std::string("Errors are ") + c.echo);
        s.put(10, 37, std::string(c.chips) + "k chips   ");
        s.put(10, 54, c.quit);
        EXPECT_ROWS(o, s, 8, 10);
        EXPECT_EQ(o.bells(), 0);
    }
}

TEST(Nmi, MaskedWhileParityCheckingIsOn) {
    using Writes = std::vector<std::pair<int, int>>;
    struct Case {
        const char* preset;
        const char* keys;
        std::function<void()> prepare;
        Writes writes;  // to ports 70h and A0h, in order
        vpc::RunEnd end;
    };
    const auto parityOff = [] { programState()->settings.parityChecking = 0; };
    const auto baseTested = [] { programState()->run.baseMemoryTested = 1; };
    const Case cases[] = {
        {"at", "{Esc}", {}, {{0x70, 0x80}, {0x70, 0x00}}, vpc::RunEnd::exit},
        {"at", "P{Esc}", {}, {{0x70, 0x80}, {0x70, 0x00}}, vpc::RunEnd::exit},
        {"at", "PP", {}, {{0x70, 0x80}, {0x70, 0x00}, {0x70, 0x80}}, vpc::RunEnd::keysUsedUp},
        {"at", "PP{Esc}", {}, {{0x70, 0x80}, {0x70, 0x00}, {0x70, 0x80}, {0x70, 0x00}}, vpc::RunEnd::exit},
        {"at",
         "CQS{Esc}",
         {},
         {{0x70, 0x80}, {0x70, 0x80}, {0x70, 0x80}, {0x70, 0x80}, {0x70, 0x00}},
         vpc::RunEnd::exit},
        {"pc", "{Esc}", {}, {{0xA0, 0x00}, {0xA0, 0x80}}, vpc::RunEnd::exit},
        {"xt", "P{Esc}", {}, {{0xA0, 0x00}, {0xA0, 0x80}}, vpc::RunEnd::exit},
        // A refused key reads the next key without a new pass: no second mask write.
        {"at", "9{Esc}", {}, {{0x70, 0x80}, {0x70, 0x00}}, vpc::RunEnd::exit},
        {"pc", "3{Esc}", {}, {{0xA0, 0x00}, {0xA0, 0x80}}, vpc::RunEnd::exit},
        {"xt", "{Esc}", parityOff, {}, vpc::RunEnd::exit},
        {"xt", "CE{Esc}", parityOff, {}, vpc::RunEnd::exit},
        {"xt", "P{Esc}", parityOff, {{0xA0, 0x00}, {0xA0, 0x80}}, vpc::RunEnd::exit},
        {"at", "{Esc}", baseTested, {{0x70, 0x80}}, vpc::RunEnd::reboot},  // the reboot gives nothing back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " keys " + c.keys);
        const Outcome o = runProgram(c.preset, c.keys, c.prepare);
        EXPECT_EQ(o.result.how, c.end);
        EXPECT_EQ(o.portWrites({0x70, 0xA0}), c.writes);
    }
}

TEST(ProgramEnd, EscBeforeTheBaseTestRestoresTheScreenAndExits) {
    for (const auto& [preset, mode] : {std::pair{"at", 3}, std::pair{"pc", 7}}) {
        SCOPED_TRACE(preset);
        const Outcome o = runProgram(preset, "C{Esc}");
        EXPECT_EQ(o.result.how, vpc::RunEnd::exit);
        EXPECT_EQ(o.result.exitCode, 0);
        EXPECT_EQ(o.screen.mode, mode);
        EXPECT_TRUE(o.screen.cursorVisible);
        for (int cell = 0; cell < 80 * 25; ++cell) {
            ASSERT_EQ(o.screen.cells[cell].character, ' ') << "cell " << cell;
            ASSERT_EQ(o.screen.cells[cell].attribute, 0x07) << "cell " << cell;
        }
    }
}

TEST(ProgramEnd, EscAfterTheBaseTestReboots) {
    const Outcome o = runProgram("at", "{Esc}", [] { programState()->run.baseMemoryTested = 1; });
    EXPECT_EQ(o.result.how, vpc::RunEnd::reboot);
    EXPECT_EQ(o.result.resetFlag, 0x1000);
    // Nothing is restored on the way out.
    EXPECT_EQ(o.row(22).substr(26, 11), "Esc. Reboot");
}

TEST(RepeatCountDialog, OnTheScreen) {
    struct Case {
        const char* keys;
        int bells;
        const char* entryShown;  // nullptr: back at the menu
        const char* menuCount;
    };
    const Case cases[] = {
        {"1", 0, "", nullptr},
        {"1123", 0, "123", nullptr},
        {"1123{Bs}", 0, "12", nullptr},
        {"1{Bs}{Bs}", 0, "", nullptr},
        {"1123456", 1, "12345", nullptr},
        {"165536", 1, "6553", nullptr},
        {"1{Kp7}", 0, "7", nullptr},
        {"112{Enter}", 0, nullptr, "(12)        "},
        {"10{Enter}", 0, nullptr, "(Continuous)"},
        {"1007{Enter}", 0, nullptr, "(7)        "},
        {"165535{Enter}", 0, nullptr, "(65535)        "},
        {"1{Enter}", 0, nullptr, "(1)        "},
        {"199{Esc}", 0, nullptr, "(1)        "},
        {"10{Enter}14{Enter}", 0, nullptr, "(4)        "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const Outcome o = runProgram("at", c.keys);
        EXPECT_EQ(o.bells(), c.bells);
        if (c.entryShown) {
            TextScreen s;
            s.put(12, 0, "The repeat count is currently set to 1");
            s.put(14, 0, std::string("Enter new value  (0 = continuous): ") + c.entryShown);
            EXPECT_ROWS(o, s, 12, 24);
            EXPECT_EQ(o.screen.row, 14);
            EXPECT_EQ(o.screen.column, 35 + std::string(c.entryShown).size());
            EXPECT_TRUE(o.screen.cursorVisible);
        } else {
            expectAtMenuPrompt(o);
            EXPECT_ROWS(o, menuScreen("2345678", c.menuCount, "Esc. Exit MEMSIFT"), 12, 24);
        }
    }
    // The dialog shows the count it starts from.
    const Outcome o = runProgram("at", "10{Enter}1");
    EXPECT_EQ(o.row(12), TextScreen().rows[0].replace(0, 38, "The repeat count is currently set to 0"));
}

}  // namespace
