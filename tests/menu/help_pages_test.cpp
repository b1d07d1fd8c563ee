// The help screen: its menu view, every page with its values, the combined
// pages in order, and the vector warning, on a fresh virtual PC per case.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "menu_fixture.h"
#include "program_access.h"
#include "state/machine_profile.h"
#include "state/settings.h"

using menutest::Outcome;
using menutest::runProgram;
using menutest::TextScreen;

namespace {

struct Line {
    int row, column;
    std::string text;
};
using Lines = std::vector<Line>;

// A page as it waits at its prompt.
TextScreen pageScreen(const Lines& lines) {
    TextScreen s;
    menutest::putHelpFrame(s);
    for (const Line& l : lines)
        s.put(l.row, l.column, l.text);
    s.put(23, 25, "Press any key to continue: ");
    return s;
}

Lines at3(int firstRow, std::vector<std::string> texts) {
    Lines out;
    for (std::string& t : texts)
        out.push_back({firstRow++, 3, std::move(t)});
    return out;
}

const Lines repeatPage(const std::string& value) {
    return at3(14, {"Set Repeat Count is used to set the number of times each of the tests",
                    "will repeat before stopping.  The Repeat Count may be set to any number",
                    "from 1 to 65535.  Setting the Repeat Count to 0 causes the test to",
                    "repeat continuously.  Once the test has started, pressing the <Esc> key",
                    "will cause the test to stop at the end of the current cycle.  To set the",
                    "Repeat Count, press 1 at the main menu prompt.  Enter the desired Repeat",
                    "Count followed by <Return>.  Pressing <Return> without entering a new",
                    "value will leave the Repeat Count unchanged.  The Repeat Count is",
                    "currently set to " + value + "  Even cycles invert the test pattern."});
}

Lines basePage(const std::string& all, const std::string& below) {
    return at3(14, {"The Base Memory test is used to test the lowest " + all + "k bytes of RAM in",
                    "your computer.  This is the area of memory where DOS resides and where",
                    "programs execute.  MEMSIFT first tests the highest 64k block of RAM.",
                    "If this area tests good, MEMSIFT relocates itself into that block and",
                    "then tests the lower " + below + "k bytes.  After both phases of the test have been",
                    "completed, MEMSIFT moves back to the area of memory where it was origin-",
                    "ally located.  Once Base Memory has been tested, function 9 becomes",
                    "Reboot because DOS has been written over."});
}

Lines expandedPage(const std::string& size) {
    return at3(14, {"The Expanded Memory test is used to test the " + size + "k bytes of RAM on",
                    "the Expanded Memory board(s) in your computer.  Expanded Memory is RAM",
                    "which is switched in and out of the system RAM space in 16k blocks.",
                    "In this way, you have access to much more RAM than the megabyte that",
                    "the processor will support directly.  Access to Expanded Memory requires",
                    "a software driver which is located in the lower portion of Base Memory.",
                    "Once Base Memory has been tested, the driver is no longer resident and",
                    "all of the Expanded Memory functions on the Test Menu are disabled."});
}

Lines extendedPage(const std::string& size) {
    return at3(14, {"The Extended Memory test is used to test the " + size + "k bytes of RAM on",
                    "the Extended Memory board(s) in your computer.  Extended Memory is RAM",
                    "which is accessed by the 80286 in its protected mode of operation.",
                    "In this mode, the processor can directly access 16 megabytes of memory.",
                    "Extended Memory is only available on AT type computers.  The driver",
                    "required to access Extended Memory is contained in the system ROMs of",
                    "the computer and is not affected by testing Base Memory."});
}

Lines chipPage(const std::string& value) {
    return at3(17, {"Pressing C rotates through the Chip Size options.  This allows the error",
                    "messages to be more closely tailored to your system configuration.  The",
                    "Chip Size is currently " + value,
                    "Pressing B instead names banks and chips as on a known board (help: B)."});
}

Lines boardPage(const std::string& value) {
    return at3(14, {"Pressing B rotates through the known boards: PC64, PC256 (IBM PC 16-64KB",
                    "and 64-256KB), XT256, XT640 (IBM XT 64-256KB and 256-640KB), AT1, AT2 (IBM",
                    "AT type 1 and types 2/3, with the 128KB/640KB option), CPQ2 (Compaq",
                    "Portable II), SIMM30 and SIMM72 with a SIMM size (386DX and 486 banks).",
                    "Reports then name the bank and the chip as the board's documents do.",
                    "Choose one at start-up with the word Bcode, e.g. MEMSIFT BXT640 or",
                    "MEMSIFT BSIMM30:1M.  The board is currently " + value});
}

Lines echoPage(const std::string& value) {
    return at3(15, {"Pressing E rotates through the echo options.  This allows you to have",
                    "error messages routed to a printer.  The options are COM1, COM2, LPT1,",
                    "LPT2 which specify which port the error messages are to be sent to.",
                    "If COM1 or COM2 is specified, the baud rate parameters must already",
                    "have been set using the MODE command provided with DOS.  Error messages",
                    "are currently " + value});
}

Lines parityPage(const std::string& value) {
    return at3(17, {"Pressing P toggles parity checking ON and OFF.  This is useful if your",
                    "computer doesn't have parity checked memory or the parity checking",
                    "hardware isn't IBM compatible.  Parity checking is currently O" + value});
}

Lines quitPage(const std::string& value) {
    return at3(14, {"Pressing Q toggles the Quit on Error setting.  In the default setting,",
                    "MEMSIFT quits testing the section of memory in which an error is found.",
                    "In the Continue setting, testing of the failing section will continue",
                    "starting with a lower address.  This address is determined from the",
                    "Chip Size setting so that the number of reported failures in a given",
                    "bank is minimized.  We suggest that Continue on Error be accompanied",
                    "by echoing the error messages to a printer.  MEMSIFT is currently set",
                    "to " + value + " on Error."});
}

Lines soundPage(const std::string& value) {
    return at3(17, {"Pressing S toggles the sound ON and OFF.  When sound is ON, a short",
                    "tune will alert you to an error.  Sound is currently O" + value});
}

const Lines vectorWarning =
    at3(17, {"Because one or more critical interrupt vectors point into base memory,",
             "you will not be able to test base memory.  To do so, reboot your system",
             "using a diskette which contains only DOS, then run MEMSIFT."});

void expectPage(const Outcome& o, const Lines& lines) {
    EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp);
    EXPECT_ROWS(o, pageScreen(lines), 12, 24);
    EXPECT_EQ(o.screen.row, 23);
    EXPECT_EQ(o.screen.column, 52);
}

TEST(HelpScreen, MenuView) {
    struct Case {
        const char* preset;
        const char* keys;
        std::function<void()> prepare;
        std::vector<std::pair<int, const char*>> entries;  // row, text at column 28
        int bells;
    };
    const std::vector<std::pair<int, const char*>> atEntries = {{15, "2. Base Memory"},
                                                                {16, "3. Expanded Memory"},
                                                                {17, "4. Extended Memory"},
                                                                {18, "5. Base and Expanded Memory"},
                                                                {19, "6. Base and Extended Memory"},
                                                                {20, "7. Base, Expanded and Extended Memory"},
                                                                {21, "8. Expanded and Extended Memory"}};
    const std::vector<std::pair<int, const char*>> baseAndExtended = {
        {15, "2. Base Memory"}, {17, "4. Extended Memory"}, {19, "6. Base and Extended Memory"}};
    const Case cases[] = {
        {"at", "{F1}", {}, atEntries, 0},
        {"pc", "{F1}", {}, {{15, "2. Base Memory"}}, 0},
        {"pc", "{F1}345678", {}, {{15, "2. Base Memory"}}, 6},
        {"at", "{F1}90", {}, atEntries, 2},
        {"at", "{F1}3578", [] { programState()->run.baseMemoryTested = 1; }, baseAndExtended, 4},
        // Back from a page, the view is drawn again.
        {"at", "{F1}Cx", {}, atEntries, 0},
        {"at", "{F1}5xxx", {}, atEntries, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " keys " + c.keys);
        const Outcome o = runProgram(c.preset, c.keys, c.prepare);
        TextScreen s;
        menutest::putHelpFrame(s);
        s.put(14, 28, "1. Set Repeat Count  (1)        ");
        for (const auto& [row, text] : c.entries)
            s.put(row, 28, text);
        const char* options[] = {"C. Chips", "E. Echo", "P. Parity", "Q. Quit", "S. Sound"};
        for (int i = 0; i < 5; ++i)
            s.put(14 + i, 67, options[i]);
        const char* instructions[] = {"Press the number", "of the function", "you want help",
                                      "with, <Esc> to",   "return to the",   "menu, or F1 for",
                                      "additional help."};
        for (int i = 0; i < 7; ++i)
            s.put(14 + i, 3, instructions[i]);
        s.put(22, 3, "Your choice: ");
        EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp);
        EXPECT_ROWS(o, s, 12, 24);
        EXPECT_EQ(o.screen.row, 22);
        EXPECT_EQ(o.screen.column, 16);
        EXPECT_EQ(o.bells(), c.bells);
    }
}

TEST(HelpScreen, EscReturnsToTheMenu) {
    const Outcome o = runProgram("at", "{F1}{Esc}");
    EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp);
    EXPECT_EQ(o.row(12).substr(35, 9), "Test Menu");
    EXPECT_EQ(o.row(24).substr(28, 13), "Your choice: ");
    // A page's prompt takes Esc as any key: the help screen stays.
    const Outcome page = runProgram("at", "{F1}2{Esc}");
    EXPECT_EQ(page.row(22).substr(3, 13), "Your choice: ");
    EXPECT_EQ(page.row(12).substr(32, 13), " HELP SCREEN ");
}

TEST(HelpPages, EveryPageWithItsValues) {
    struct Case {
        const char* name;
        const char* preset;
        std::function<void()> prepare;
        const char* keys;
        Lines lines;
    };
    const Case cases[] = {
        {"additional help",
         "pc",
         {},
         "{F1}{F1}",
         {{15, 10, "For further help with MEMSIFT, or to report a problem, contact:"},
          {17, 21, "MemSift Technical Support"},
          {18, 21, "E-mail: support@memsift.example"},
          {19, 21, "Please quote the version shown in the banner."}}},
        {"repeat count 1", "pc", {}, "{F1}1", repeatPage("1.")},
        {"repeat count 0", "pc", [] { programState()->settings.repeatCount = 0; }, "{F1}1",
         repeatPage("Continuous.")},
        {"repeat count 65535", "pc", [] { programState()->settings.repeatCount = 65535; }, "{F1}1",
         repeatPage("65535.")},
        {"base 640", "at", {}, "{F1}2", basePage("640", "576")},
        {"base 512", "pc", [] { programState()->machine.baseMemoryK = 512; }, "{F1}2",
         basePage("512", "448")},
        {"expanded", "at", {}, "{F1}3", expandedPage("2048")},
        {"expanded xt", "xt", {}, "{F1}3", expandedPage("1024")},
        {"extended", "at", {}, "{F1}4", extendedPage("1024")},
        {"chips unknown", "at", {}, "{F1}c", chipPage("unknown (??k).")},
        {"chips 256", "at", [] { programState()->settings.chipSizeK = 256; }, "{F1}C", chipPage("256k.")},
        {"no board", "at", {}, "{F1}b", boardPage("not chosen.")},
        {"board from the menu", "at", {}, "B{F1}B", boardPage("BAT1.")},
        {"not echoed", "at", {}, "{F1}E", echoPage("not echoed.")},
        {"echo COM2", "at",
         [] {
             programState()->settings.echoPort = 2;
             programState()->settings.echoUnit = 1;
         },
         "{F1}E", echoPage("echoed to COM2.")},
        {"echo LPT1", "at",
         [] {
             programState()->settings.echoPort = 3;
             programState()->settings.echoUnit = 0;
         },
         "{F1}e", echoPage("echoed to LPT1.")},
        {"parity on", "at", {}, "{F1}P", parityPage("N.")},
        {"parity off", "at", [] { programState()->settings.parityChecking = 0; }, "{F1}p", parityPage("FF.")},
        {"quit", "at", {}, "{F1}Q", quitPage("Quit")},
        {"continue", "at", [] { programState()->settings.quitOnError = 0; }, "{F1}q", quitPage("Continue")},
        {"sound on", "at", {}, "{F1}S", soundPage("N.")},
        {"sound off", "at", [] { programState()->settings.soundOnError = 0; }, "{F1}s", soundPage("FF.")},
        // Options changed at the menu show on the pages.
        {"menu keys then help", "at", {}, "CCQ{F1}C", chipPage("64k.")},
        {"echo from the menu", "at", {}, "EEEE{F1}E", echoPage("echoed to LPT2.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPage(runProgram(c.preset, c.keys, c.prepare), c.lines);
    }
}

TEST(HelpPages, CombinedChoicesShowTheirPagesInOrder) {
    const Lines introBaseExpanded =
        at3(17, {"This function tests both Base Memory and Expanded Memory before stopping.",
                 "It can only be used once.  See discussion of Expanded Memory."});
    const Lines introBaseExtended =
        at3(17, {"This function tests both Base Memory and Extended Memory before stopping."});
    const Lines introAll =
        at3(17, {"This function tests Base Memory, Expanded Memory, and Extended Memory",
                 "before stopping.  It can only be used once.  See discussion of Expanded", "Memory."});
    const Lines introExpandedExtended =
        at3(17, {"This function tests both Expanded Memory and Extended Memory before", "stopping."});
    struct Case {
        const char* key;
        std::vector<Lines> pages;
    };
    const Case cases[] = {
        {"5", {introBaseExpanded, basePage("640", "576"), expandedPage("2048")}},
        {"6", {introBaseExtended, basePage("640", "576"), extendedPage("1024")}},
        {"7", {introAll, basePage("640", "576"), expandedPage("2048"), extendedPage("1024")}},
        {"8", {introExpandedExtended, expandedPage("2048"), extendedPage("1024")}},
    };
    for (const Case& c : cases) {
        std::string keys = std::string("{F1}") + c.key;
        for (size_t i = 0; i < c.pages.size(); ++i) {
            SCOPED_TRACE(keys);
            expectPage(runProgram("at", keys), c.pages[i]);
            keys += "x";
        }
    }
}

TEST(HelpPages, BasePageAddsTheVectorWarningWhenBaseIsUntestable) {
    const auto untestable = [] { programState()->run.testableBaseK = 0; };
    expectPage(runProgram("at", "{F1}2", untestable), basePage("640", "576"));
    expectPage(runProgram("at", "{F1}2x", untestable), vectorWarning);
    expectPage(runProgram("at", "{F1}6xx", untestable), vectorWarning);
    expectPage(runProgram("at", "{F1}6xxx", untestable), extendedPage("1024"));
}

}  // namespace
