// The pure rules of the menu: key reader mapping, choices per machine,
// rotations, and the repeat-count dialog as a table of key sequences.
#include <gtest/gtest.h>

#include <string>

#include "screen/help_pages.h"
#include "screen/menu_screen.h"
#include "shell/test_menu.h"

namespace {

TEST(MenuKeyReader, MapsKeysToMenuCodes) {
    struct Case {
        uint8_t scan, character;
        int16_t code;
    };
    const Case cases[] = {
        {0x3B, 0x00, 0},          // F1
        {0x54, 0x00, noMenuKey},  // Shift+F1
        {0x5E, 0x00, noMenuKey},  // Ctrl+F1
        {0x68, 0x00, noMenuKey},  // Alt+F1
        {0x3C, 0x00, noMenuKey},  // F2
        {0x48, 0x00, noMenuKey},  // Up
        {0x1C, 0x0D, noMenuKey},  // Enter
        {0x01, 0x1B, 10},         // Esc
        {0x0B, '0', noMenuKey},  {0x02, '1', 1},  {0x06, '5', 5},         {0x0A, '9', 9},
        {0x4F, '1', 1},  // keypad 1 delivering its digit
        {0x2E, 'C', 11},         {0x2E, 'c', 11}, {0x12, 'E', 12},        {0x12, 'e', 12},
        {0x19, 'P', 13},         {0x19, 'p', 13}, {0x10, 'Q', 14},        {0x10, 'q', 14},
        {0x1F, 'S', 15},         {0x1F, 's', 15}, {0x2D, 'x', noMenuKey}, {0x39, ' ', noMenuKey},
        {0x3B, 'a', noMenuKey},  // F1's scan code with a character is not F1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menuKeyFor(c.scan, c.character), c.code)
            << "scan " << int(c.scan) << " char " << int(c.character);
    }
}

TEST(MenuChoices, FollowMemoryFoundAndBaseTest) {
    struct Machine {
        const char* name;
        uint16_t expandedK, extendedK, baseTested;
        const char* accepted;  // test keys 1-9 that are not refused
    };
    const Machine machines[] = {
        {"pc", 0, 0, 0, "12"},
        {"xt", 1024, 0, 0, "1235"},
        {"extended only", 0, 1024, 0, "1246"},
        {"at", 2048, 1024, 0, "12345678"},
        {"at after base test", 0, 1024, 1, "1246"},
    };
    const TestMask masks[] = {0, 0, 1, 2, 4, 3, 5, 7, 6};  // by key 0-8
    for (const Machine& m : machines) {
        for (MenuKey key = 1; key <= 9; ++key) {
            const MenuChoice choice = menuChoiceFor(key, m.expandedK, m.extendedK, m.baseTested);
            const bool accepted = std::string(m.accepted).find(char('0' + key)) != std::string::npos;
            if (!accepted) {
                EXPECT_EQ(choice.action, menuRefuse) << m.name << " key " << key;
            } else if (key == 1) {
                EXPECT_EQ(choice.action, menuEditRepeatCount) << m.name;
            } else {
                EXPECT_EQ(choice.action, menuRunTest) << m.name << " key " << key;
                EXPECT_EQ(choice.mask, masks[key]) << m.name << " key " << key;
            }
            EXPECT_EQ(testEntryShown(key, m.expandedK, m.extendedK), accepted) << m.name << " key " << key;
        }
        const struct {
            MenuKey key;
            MenuAction action;
        } always[] = {{0, menuHelp},          {11, menuNextChipSize},
                      {12, menuNextEchoPort}, {13, menuToggleParity},
                      {14, menuToggleQuit},   {15, menuToggleSound},
                      {17, menuToggleMarch},  {10, m.baseTested ? menuReboot : menuLeave}};
        for (const auto& a : always) {
            EXPECT_EQ(menuChoiceFor(a.key, m.expandedK, m.extendedK, m.baseTested).action, a.action)
                << m.name << " key " << a.key;
        }
    }
}

TEST(MenuChoices, RotationsAndToggles) {
    const uint16_t chips[] = {0, 16, 64, 256, 1024, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(nextChipSize(chips[i]), chips[i + 1]);
    for (uint16_t port = 0; port <= 4; ++port)
        EXPECT_EQ(nextEchoPort(port), port == 4 ? 0 : port + 1);
    EXPECT_EQ(toggledFlag(0xFFFF), 0);  // the command-line default counts as on
    EXPECT_EQ(toggledFlag(1), 0);
    EXPECT_EQ(toggledFlag(0), 1);
}

TEST(HelpKeys, OpenTheirPagesOnlyWhenTheEntryIsShown) {
    using P = HelpPage;
    struct Case {
        MenuKey key;
        uint16_t expandedK, extendedK;
        std::vector<P> pages;
    };
    const Case cases[] = {
        {0, 0, 0, {helpAdditional}},
        {1, 0, 0, {helpRepeatCount}},
        {2, 0, 0, {helpBaseMemory}},
        {3, 0, 1024, {}},
        {3, 64, 0, {helpExpandedMemory}},
        {4, 64, 0, {}},
        {4, 0, 1024, {helpExtendedMemory}},
        {5, 0, 1024, {}},
        {5, 64, 0, {helpIntroBaseExpanded, helpBaseMemory, helpExpandedMemory}},
        {6, 0, 1024, {helpIntroBaseExtended, helpBaseMemory, helpExtendedMemory}},
        {7, 64, 0, {}},
        {7, 64, 1024, {helpIntroAll, helpBaseMemory, helpExpandedMemory, helpExtendedMemory}},
        {8, 0, 1024, {}},
        {8, 64, 1024, {helpIntroExpandedExtended, helpExpandedMemory, helpExtendedMemory}},
        {9, 64, 1024, {}},
        {11, 0, 0, {helpChipSize}},
        {12, 0, 0, {helpEcho}},
        {13, 0, 0, {helpParity}},
        {14, 0, 0, {helpQuitOnError}},
        {15, 0, 0, {helpSound}},
        {17, 0, 0, {helpMarch}},
    };
    for (const Case& c : cases) {
        HelpPage pages[4];
        const uint16_t n = helpPagesFor(c.key, c.expandedK, c.extendedK, pages);
        EXPECT_EQ(std::vector<P>(pages, pages + n), c.pages) << "key " << c.key;
    }
}

// The dialog folded over a key sequence: what repeatCount becomes and what
// the user hears and sees.
struct DialogRun {
    bool committed = false;
    bool left = false;
    uint16_t value = 0;
    int bells = 0;
    std::string shown;  // the digits on the screen after the last key
};

DialogRun typeIntoDialog(const std::string& typed) {
    DialogRun run;
    RepeatEntry entry{0, 0};
    for (char c : typed) {
        const EntryStep step = repeatEntryStep(&entry, static_cast<uint8_t>(c));
        entry = step.entry;
        switch (step.action) {
            case entryShowDigit:
                run.shown += c;
                break;
            case entryErase:
                run.shown.pop_back();
                break;
            case entryBell:
                ++run.bells;
                break;
            case entryCommit:
                run.committed = true;
                break;
            case entryKeep:
                break;
            case entryNone:
                break;
        }
        if (step.action == entryCommit || step.action == entryKeep) {
            run.left = true;
            run.value = entry.value;
            break;
        }
    }
    return run;
}

TEST(RepeatCountDialog, KeySequences) {
    struct Case {
        const char* typed;  // \r Enter, \x1b Esc, \b Backspace
        bool committed;
        uint16_t value;  // when committed
        int bells;
        const char* shownAtEnd;
    };
    const Case cases[] = {
        {"\r", false, 0, 0, ""},        // Enter at once keeps the count
        {"\x1b", false, 0, 0, ""},      // so does Esc
        {"42\x1b", false, 0, 0, "42"},  // whatever digits are held
        {"0\r", true, 0, 0, "0"},       // continuous
        {"007\r", true, 7, 0, "007"},   // leading zeros
        {"12\r", true, 12, 0, "12"},
        {"\b\b5\r", true, 5, 0, "5"},  // backspace on an empty entry is silent
        {"123\b\b9\r", true, 19, 0, "19"},
        {"12\b\b\r", false, 0, 0, ""},          // all erased: Enter keeps the count
        {"123456\r", true, 12345, 1, "12345"},  // a sixth digit rings
        {"65535\r", true, 65535, 0, "65535"},
        {"65536\r", true, 6553, 1, "6553"},  // would wrap: the digit is refused
        {"99999\b\r", true, 999, 1, "999"},  // 9999 then a refused 9, then one erased
        {"70000\r", true, 7000, 1, "7000"},
        {"00000\r", true, 0, 0, "00000"},
        {"1a-\t \r", true, 1, 4, "1"},  // anything else rings
    };
    for (const Case& c : cases) {
        const DialogRun run = typeIntoDialog(c.typed);
        SCOPED_TRACE(std::string("typed ") + c.typed);
        EXPECT_TRUE(run.left);
        EXPECT_EQ(run.committed, c.committed);
        if (c.committed) {
            EXPECT_EQ(run.value, c.value);
        }
        EXPECT_EQ(run.bells, c.bells);
        EXPECT_EQ(run.shown, c.shownAtEnd);
    }
}

}  // namespace
