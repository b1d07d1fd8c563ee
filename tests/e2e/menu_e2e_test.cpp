// The menu, its keys, dialog, options, help pages and the two ends of a run,
// and whole test runs with injected faults, through the memsift binary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"

using namespace e2e;

namespace {

// Text of a row from a screen column on (columns count characters, not the
// bytes of their UTF-8 form).
std::string at(const MemsiftRun& run, int row, int column) {
    // A row the screen does not have comes back as "", so the result is "" as well.
    const std::string r = run.row(row);
    size_t i = 0;
    // Each pass steps over one character: its first byte, then the bytes of the form 10xxxxxx that
    // continue it. A box character of three bytes moves i by 3 and n by 1. When the row ends
    // before the column, i stops at r.size(), and substr there gives "" instead of throwing.
    for (int n = 0; n < column && i < r.size(); ++n) {
        ++i;
        while (i < r.size() && (static_cast<unsigned char>(r[i]) & 0xC0) == 0x80)
            ++i;
    }
    return r.substr(i);
}

// Tests a prefix only: "Test 1 of 1" would also accept "Test 1 of 10". Where the text after a
// field matters, the caller has to check it, as StatusLines does. A row shorter than the text
// compares unequal, because compare cuts its range to what is there.
bool startsAt(const MemsiftRun& run, int row, int column, const std::string& text) {
    return at(run, row, column).compare(0, text.size(), text) == 0;
}

// A temporary file for a port, read back after the run.
struct PortFile {
    PortFile() {
        // mkstemp writes the chosen name over the six X characters, so this has to be a writable
        // array, not a pointer to a literal.
        char name[] = "/tmp/memsift-menu-port-XXXXXX";
        const int fd = mkstemp(name);
        // Only the name is needed; the file stays in place, empty, for the run to open by its
        // path.
        if (fd >= 0)
            close(fd);
        path = name;
    }
    // The object stands for the file on disk. A copy would hold the same path and take the file
    // away when the first of the two is destroyed, so keep one object per file and let it outlive
    // the last read.
    ~PortFile() { std::filesystem::remove(path); }
    // Read in binary so that the carriage returns of the port output are compared as they were
    // written. A file that cannot be opened reads as "".
    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string path;
};

// A text expected on the final screen. Row and column count from 0, the column in characters, and
// the text need only begin there.
struct Evidence {
    int row, column;
    std::string text;
};

// One run from a fresh start: the keys typed, what the final screen must show, and how the run
// must end. The machine and keys are plain pointers, so they must outlive the case; the tables
// here use literals.
struct KeyCase {
    const char* machine;
    const char* keys;
    std::vector<Evidence> shown;
    // The exact number of bell events in the trace, so an unexpected beep fails the case just as a
    // missing one does.
    int bells;
    // The way the run ends, as endedAs takes it: "keys-used-up" when the program was still waiting
    // after the last key, "exit" or "reboot" when it ended itself.
    const char* end;
};

// The menu and the end of a test put their prompts at the same place on the bottom row, so the
// text found there tells which of the two the run stopped at.
const Evidence menuPrompt{24, 28, "Your choice:"};
const Evidence finalPrompt{24, 28, "Press any key to continue:"};
const Evidence header{12, 0, "Test 1 of 1"};
// The line names one kind of memory even after a combined choice: the kind tested last. Choice 7
// therefore shows "Base", which FullRun reports after extended and expanded memory.
Evidence complete(const char* kind) {
    return {14, 0, std::string(kind) + " memory test complete.  No errors."};
}

// For runs without faults only, since it demands status 0. The checks do not stop at a failure, so
// one run reports everything that differs, and the caller's loop goes on to its next case.
void checkKeyCase(const KeyCase& c) {
    SCOPED_TRACE(std::string(c.machine) + " keys " + c.keys);
    const MemsiftRun run = runMemsift({"--machine", c.machine}, c.keys);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(endedAs(run, c.end)) << endEvent(run);
    EXPECT_EQ(static_cast<int>(run.events("bell").size()), c.bells);
    for (const Evidence& e : c.shown) {
        EXPECT_TRUE(startsAt(run, e.row, e.column, e.text))
            << "row " << e.row << " column " << e.column << " should begin [" << e.text << "]\n"
            << screenText(run);
    }
}

// Every menu key on the three machines: the option keys change their status
// field, keys without an entry only beep, test keys run and end at the prompt.
std::vector<KeyCase> optionAndDialogKeys(const char* machine) {
    // Every entry is a run of its own, so an option key shows the first step away from its
    // default: C gives 16k and E gives COM1. The prompt at row 22, column 3 belongs to the help
    // screen; the menu's own is menuPrompt.
    return {
        {machine, "{F1}", {{22, 3, "Your choice:"}, {14, 3, "Press the number"}}, 0, "keys-used-up"},
        {machine,
         "1",
         {{12, 0, "The repeat count is currently set to 1"}, {14, 0, "Enter new value  (0 = continuous):"}},
         0,
         "keys-used-up"},
        {machine, "C", {{10, 37, "16k chips"}, menuPrompt}, 0, "keys-used-up"},
        {machine, "E", {{9, 54, "Errors are echoed to COM1."}}, 0, "keys-used-up"},
        {machine, "P", {{8, 54, "Parity check OFF"}}, 0, "keys-used-up"},
        {machine, "Q", {{10, 54, "Continue on Error."}}, 0, "keys-used-up"},
        {machine, "S", {{9, 37, "Sound OFF"}}, 0, "keys-used-up"},
        {machine, "9", {menuPrompt}, 1, "keys-used-up"},
        {machine, "0", {menuPrompt}, 1, "keys-used-up"},
        {machine, "{Esc}", {}, 0, "exit"},
    };
}

TEST(MenuKeys, OptionHelpDialogAndExitOnEveryMachine) {
    for (const char* machine : {"at", "xt", "pc"}) {
        for (const KeyCase& c : optionAndDialogKeys(machine))
            checkKeyCase(c);
    }
}

// Keys a machine has no entry for are counted by their beeps: "345678" on the pc gives six, "4678"
// on the xt four. In "2x3578" the 2 runs the base test and x answers its final prompt, which
// leaves 3, 5, 7 and 8 to beep.
TEST(MenuKeys, TestChoicesPerMachine) {
    const std::vector<KeyCase> cases = {
        {"pc", "2", {header, complete("Base"), finalPrompt}, 0, "keys-used-up"},
        {"pc", "345678", {{15, 28, "2. Base Memory"}, menuPrompt}, 6, "keys-used-up"},
        {"xt", "3", {header, complete("Expanded"), finalPrompt}, 0, "keys-used-up"},
        {"xt", "5", {header, complete("Base"), finalPrompt}, 0, "keys-used-up"},
        {"xt", "4678", {{16, 28, "3. Expanded Memory"}, menuPrompt}, 4, "keys-used-up"},
        {"at", "2", {header, complete("Base"), finalPrompt}, 0, "keys-used-up"},
        {"at", "3", {header, complete("Expanded"), finalPrompt}, 0, "keys-used-up"},
        {"at", "4", {header, complete("Extended"), finalPrompt}, 0, "keys-used-up"},
        {"at", "5", {header, complete("Base"), finalPrompt}, 0, "keys-used-up"},
        {"at", "6", {header, complete("Base"), finalPrompt}, 0, "keys-used-up"},
        {"at", "7", {header, complete("Base"), finalPrompt}, 0, "keys-used-up"},
        {"at", "8", {header, complete("Expanded"), finalPrompt}, 0, "keys-used-up"},
        // After the base test the expanded choices beep and Esc reboots.
        {"at", "2x3578", {{22, 26, "Esc. Reboot"}, {17, 28, "4. Extended Memory"}}, 4, "keys-used-up"},
        {"xt", "2x{Esc}", {}, 0, "reboot"},
    };
    for (const KeyCase& c : cases)
        checkKeyCase(c);
}

// The x answers the prompt after the base test, and only then does Esc reach the menu. The flag is
// read from the end event, where it is printed in decimal.
TEST(MenuKeys, RebootAfterTheBaseTestSetsTheColdStartFlag) {
    const MemsiftRun run = runMemsift({}, "2x{Esc}");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(endedAs(run, "reboot")) << endEvent(run);
    EXPECT_NE(endEvent(run).find("\"reset-flag\":4096"), std::string::npos) << endEvent(run);
}

TEST(ProgramEnd, EscBeforeTheBaseTestExitsWithTheScreenRestored) {
    // Each machine is paired with the video mode its run must end in: 3 on the at, 7 on the pc.
    // The option keys before Esc make the program change its screen and its NMI setting, so there
    // is something to restore.
    for (const auto& [machine, mode] : {std::pair{"at", "3"}, std::pair{"pc", "7"}}) {
        SCOPED_TRACE(machine);
        const MemsiftRun run = runMemsift({"--machine", machine}, "CPE{Esc}");
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(endedAs(run, "exit")) << endEvent(run);
        EXPECT_NE(endEvent(run).find("\"code\":0"), std::string::npos) << endEvent(run);
        // This has to come before the loop: row() also gives "" for rows that are missing, so an
        // empty screen would pass as a blank one.
        ASSERT_EQ(run.screen.size(), 25u);
        for (int r = 0; r < 25; ++r)
            EXPECT_EQ(run.row(r), "") << "row " << r;
        // Only the last mode event counts, as it is the state the run leaves behind. The check for
        // an empty list guards back(). The local name hides the harness function modes() within
        // this loop.
        const auto modes = run.events("video-mode");
        ASSERT_FALSE(modes.empty());
        EXPECT_NE(modes.back().find("\"mode\":" + std::string(mode)), std::string::npos) << modes.back();
        // Switching parity checking off gave the NMI back; the end leaves it so.
        const auto nmi = run.events("nmi");
        ASSERT_FALSE(nmi.empty());
        EXPECT_NE(nmi.back().find("\"masked\":false"), std::string::npos) << nmi.back();
    }
}

TEST(RepeatCountDialog, ValidInvalidAndContinuous) {
    // The leading 1 opens the dialog and the rest is typed into it. In "165536" the digits 6553
    // are taken, but the last 6 would make 65536, above the limit of 65535, so it beeps and 6553
    // stays. "1123456" keeps 12345 and beeps once. Enter on an empty field keeps the old count,
    // Esc drops the 42 typed before it, and Backspace on an empty field makes no sound.
    const std::vector<KeyCase> cases = {
        {"at", "1123{Enter}", {{14, 28, "1. Set Repeat Count  (123)"}}, 0, "keys-used-up"},
        {"at", "1a-{Enter}", {{14, 28, "1. Set Repeat Count  (1)"}}, 2, "keys-used-up"},
        {"at", "1123456{Enter}", {{14, 28, "1. Set Repeat Count  (12345)"}}, 1, "keys-used-up"},
        {"at", "165536{Enter}", {{14, 28, "1. Set Repeat Count  (6553)"}}, 1, "keys-used-up"},
        {"at", "165535{Enter}", {{14, 28, "1. Set Repeat Count  (65535)"}}, 0, "keys-used-up"},
        {"at", "142{Esc}", {{14, 28, "1. Set Repeat Count  (1)"}}, 0, "keys-used-up"},
        {"at",
         "1{Backspace}12{Backspace}3{Enter}",
         {{14, 28, "1. Set Repeat Count  (13)"}},
         0,
         "keys-used-up"},
        {"at", "10{Enter}", {{14, 28, "1. Set Repeat Count  (Continuous)"}}, 0, "keys-used-up"},
        // Continuous: three polls a cycle; four other keys use up the polls of
        // cycle 1 and the first of cycle 2, whose second poll takes the Esc.
        {"at",
         "10{Enter}4[xxxx{Esc}]",
         {{12, 0, "Continuous testing:  Test 2"}, complete("Extended"), finalPrompt},
         0,
         "keys-used-up"},
        {"at", "12{Enter}4", {{12, 0, "Test 2 of 2"}, complete("Extended"), finalPrompt}, 0, "keys-used-up"},
    };
    for (const KeyCase& c : cases)
        checkKeyCase(c);
}

// Each string of keys starts from the defaults, which the "x" case shows. Echo and chip size both
// have five settings, so the fifth press of E or C must bring the first one back.
TEST(StatusLines, EveryOptionToggleShows) {
    struct Case {
        const char* keys;
        std::vector<Evidence> shown;
    };
    const Case cases[] = {
        {"x",
         {{8, 54, "Parity check ON"},
          {9, 37, "Sound ON"},
          {9, 54, "Errors are not echoed."},
          {10, 37, "??k chips"},
          {10, 54, "Quit on Error."}}},
        {"PSQ", {{8, 54, "Parity check OFF"}, {9, 37, "Sound OFF"}, {10, 54, "Continue on Error."}}},
        {"PPSSQQ", {{8, 54, "Parity check ON"}, {9, 37, "Sound ON"}, {10, 54, "Quit on Error."}}},
        {"EE", {{9, 54, "Errors are echoed to COM2."}}},
        {"EEE", {{9, 54, "Errors are echoed to LPT1."}}},
        {"EEEE", {{9, 54, "Errors are echoed to LPT2."}}},
        {"EEEEE", {{9, 54, "Errors are not echoed."}}},
        {"CC", {{10, 37, "64k chips"}}},
        {"CCC", {{10, 37, "256k chips"}}},
        {"CCCC", {{10, 37, "1024k chips"}}},
        {"CCCCC", {{10, 37, "??k chips"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const MemsiftRun run = runMemsift({}, c.keys);
        for (const Evidence& e : c.shown) {
            // The prefix alone would miss remains of a longer value: "Sound ON" written over
            // "Sound OFF" without clearing would still begin correctly and leave an F behind. The
            // check of the rest of the field catches that.
            EXPECT_TRUE(startsAt(run, e.row, e.column, e.text)) << e.text << "\n" << screenText(run);
            // The field is followed only by blanks up to the next field or the end of the row.
            const std::string rest = at(run, e.row, e.column + static_cast<int>(e.text.size()));
            // The fields at column 37 have 17 columns before the next one at 54. For "256k chips",
            // 10 characters, the next 7 must be blank. Texts in that column must not be longer
            // than 17, as the subtraction is unsigned. Fields at column 54 must be blank to the
            // end of the row.
            const size_t next = e.column == 37 ? 54 - 37 - e.text.size() : rest.size();
            EXPECT_EQ(rest.substr(0, next).find_first_not_of(' '), std::string::npos) << "[" << rest << "]";
        }
    }
}

TEST(HelpPages, FirstAndLastLinesOfEveryPage) {
    struct Case {
        const char* machine;
        const char* keys;
        const char* first;  // row 14-17, column 3 (additional help: row 15, column 10)
        int firstRow, firstColumn;
        const char* last;
        int lastRow, lastColumn;
    };
    // F1 opens help, the next key picks the page, and each x moves on from a page. "{F1}7xxx" thus
    // leaves the page for choice 7 and stops three pages later. Keys before F1 change options
    // first, so the page must show the new value.
    const Case cases[] = {
        {"at", "{F1}{F1}", "For further help", 15, 10, "Please quote the version", 19, 21},
        {"at", "{F1}1", "Set Repeat Count is used", 14, 3, "currently set to 1.", 22, 3},
        {"at", "{F1}2", "The Base Memory test is used to test the lowest 640k bytes of RAM in", 14, 3,
         "Reboot because DOS has been written over.", 21, 3},
        {"at", "{F1}3", "The Expanded Memory test is used to test the 2048k bytes of RAM on", 14, 3,
         "all of the Expanded Memory functions on the Test Menu are disabled.", 21, 3},
        {"xt", "{F1}3", "The Expanded Memory test is used to test the 1024k bytes of RAM on", 14, 3,
         "all of the Expanded Memory functions", 21, 3},
        {"at", "{F1}4", "The Extended Memory test is used to test the 1024k bytes of RAM on", 14, 3,
         "the computer and is not affected by testing Base Memory.", 20, 3},
        {"at", "{F1}5", "This function tests both Base Memory and Expanded Memory before stopping.", 17, 3,
         "It can only be used once.  See discussion of Expanded Memory.", 18, 3},
        {"at", "{F1}6", "This function tests both Base Memory and Extended Memory before stopping.", 17, 3,
         "This function tests both Base Memory and Extended Memory before stopping.", 17, 3},
        {"at", "{F1}7", "This function tests Base Memory, Expanded Memory, and Extended Memory", 17, 3,
         "Memory.", 19, 3},
        {"at", "{F1}8", "This function tests both Expanded Memory and Extended Memory before", 17, 3,
         "stopping.", 18, 3},
        {"at", "{F1}C", "Pressing C rotates through the Chip Size options.", 17, 3,
         "Chip Size is currently unknown (??k).", 19, 3},
        {"at", "{F1}E", "Pressing E rotates through the echo options.", 15, 3, "are currently not echoed.",
         20, 3},
        {"at", "{F1}P", "Pressing P toggles parity checking ON and OFF.", 17, 3,
         "hardware isn't IBM compatible.  Parity checking is currently ON.", 19, 3},
        {"at", "{F1}Q", "Pressing Q toggles the Quit on Error setting.", 14, 3, "to Quit on Error.", 21, 3},
        {"at", "{F1}S", "Pressing S toggles the sound ON and OFF.", 17, 3,
         "tune will alert you to an error.  Sound is currently ON.", 18, 3},
        // Values follow the options set at the menu.
        {"at", "10{Enter}CCCESQP{F1}1", "Set Repeat Count", 14, 3, "currently set to Continuous.", 22, 3},
        {"at", "CCC{F1}C", "Pressing C", 17, 3, "Chip Size is currently 256k.", 19, 3},
        {"at", "EEEE{F1}E", "Pressing E", 15, 3, "are currently echoed to LPT2.", 20, 3},
        {"at", "P{F1}P", "Pressing P", 17, 3,
         "hardware isn't IBM compatible.  Parity checking is currently OFF.", 19, 3},
        {"at", "Q{F1}Q", "Pressing Q", 14, 3, "to Continue on Error.", 21, 3},
        {"at", "S{F1}S", "Pressing S", 17, 3, "tune will alert you to an error.  Sound is currently OFF.", 18,
         3},
        // Combined choices go on to the memory pages.
        {"at", "{F1}7xxx", "The Extended Memory test", 14, 3, "the computer and is not affected", 20, 3},
        // Untestable base memory: the base page is followed by the warning.
        {"at-locked", "2x{F1}2x", "Because one or more critical interrupt vectors point into base memory,",
         17, 3, "using a diskette which contains only DOS, then run MEMSIFT.", 19, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " keys " + c.keys);
        const MemsiftRun run = runMemsift({"--machine", c.machine}, c.keys);
        // A run that used up its keys was still waiting for one, so the screen read below is the
        // page itself and not the menu after it.
        EXPECT_TRUE(endedAs(run, "keys-used-up")) << endEvent(run);
        // The page lies in the help frame and waits at its prompt.
        EXPECT_NE(run.row(12).find(" HELP SCREEN "), std::string::npos) << screenText(run);
        EXPECT_NE(run.row(23).find("Press any key to continue:"), std::string::npos) << screenText(run);
        EXPECT_TRUE(startsAt(run, c.firstRow, c.firstColumn, c.first)) << "first line\n" << screenText(run);
        EXPECT_TRUE(startsAt(run, c.lastRow, c.lastColumn, c.last)) << "last line\n" << screenText(run);
    }
}

// Extended address of block b, word offset 0, as the report prints it.
std::string extendedFault(int block) {
    // Blocks are 4 KB from 1 MB up: block 200 is C8h, which gives "ext:1C8000:0100". The address
    // has to come out in capital hex without padding, because the tables compare the trace with
    // addresses such as "1C8000".
    char text[32];
    std::snprintf(text, sizeof text, "ext:%X:0100", 0x100000 + block * 0x1000);
    return text;
}

// Keeps the order in which failures were reported. An event without an address is left out rather
// than added as "", so the size of the result can be smaller than the number of failures.
std::vector<std::string> failureAddresses(const MemsiftRun& run) {
    std::vector<std::string> out;
    for (const std::string& e : run.events("failure")) {
        const size_t key = e.find("\"address\":\"");
        if (key == std::string::npos)
            continue;
        // 11 is the length of the key text searched for, with its quotes, the colon and the
        // opening quote of the value; the value runs up to the next quote.
        const size_t start = key + 11;
        out.push_back(e.substr(start, e.find('"', start) - start));
    }
    return out;
}

TEST(Failures, QuitAndContinueOnError) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* keys;
        std::vector<std::string> reported;
    };
    // The reported list is exact and in order, so a fault that must be skipped is checked by its
    // absence. In base memory the failure at 80010 moves the test 20000h lower, to the 60000h
    // range: 70010 is passed over and 50010 is found. In extended memory 13C000 is block 60, below
    // the 72 where testing goes on.
    const Case cases[] = {
        // Quit on error, no echo: the first failure ends the run; base never runs.
        {"quit", {"--fault", extendedFault(200), "--fault", "base:50010:1"}, "7", {"1C8000"}},
        // Continue on error, 256 K-bit chips on a 16-bit bus: 128 blocks lower after each
        // failure, so block 150 (between 200 and 72) is never read.
        {"continue extended",
         {"--fault", extendedFault(200), "--fault", extendedFault(150), "--fault", extendedFault(60), "c256"},
         "Q4xx",
         {"1C8000", "13C000"}},
        // Continue on error in base memory, chip size unknown, 16-bit bus: 128 KB lower.
        {"continue base",
         {"--fault", "base:80010:1", "--fault", "base:70010:1", "--fault", "base:50010:1"},
         "Q2xx",
         {"80010", "50010"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemsiftRun run = runMemsift(c.args, c.keys);
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_EQ(failureAddresses(run), c.reported);
        EXPECT_FALSE(endedAs(run, "crash")) << endEvent(run);
    }
}

// One line of the report's table, bit 15 first. With marks, a set bit gives '^' and a clear one a
// blank: 0081h becomes eight blanks, the gap, then '^', six blanks and '^'. Blanks at the end are
// kept, because the port output is compared byte for byte.
std::string bitRow(uint16_t value, bool marks) {
    std::string row;
    for (int bit = 15; bit >= 0; --bit) {
        // The gap falls before bit 7, between the high and the low byte, as in the heading of the
        // table.
        if (bit == 7)
            row += ' ';
        const bool set = (value >> bit) & 1;
        row += marks ? (set ? '^' : ' ') : (set ? '1' : '0');
    }
    return row + "\n";
}

// The three labels are padded to 16 characters, the width of "Bit number:" with its blanks, so
// every bit stands under its number. The error row is the exclusive or of the two words: it marks
// exactly the bits that differ.
std::string bitTable(uint16_t found, uint16_t expected) {
    return "\nChip bank:        High     Low\nBit number:     76543210 76543210\n\nData is:        " +
           bitRow(found, false) + "Data should be: " + bitRow(expected, false) +
           "Error(s):       " + bitRow(found ^ expected, true);
}

// The text as it reaches the port: each line feed gets a carriage return before it, while a
// carriage return already in the text, such as the one that opens each report, passes unchanged.
// Two more line ends close the report.
std::string onPort(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out + "\r\n\r\n";
}

// Test all memory on the at preset, one fault in each kind, echoed to LPT1
// so that quit-on-error ends only the failing kind's section.
TEST(FullRun, AllMemoryWithAFaultInEachKind) {
    PortFile printer;
    const MemsiftRun run = runMemsift({"--lpt1", printer.path, "--fault", "ext:1A3010:0100", "--fault",
                                       "ems:40:100:8000", "--fault", "base:51234:0081", "lpt1"},
                                      "7");
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_TRUE(endedAs(run, "keys-used-up")) << endEvent(run);

    // Both sizes are asserted before the loop, since reference[r] is not checked against the end
    // of the vector.
    const std::vector<std::string> reference = referenceScreen("full-run-at.txt");
    ASSERT_EQ(reference.size(), 25u);
    ASSERT_EQ(run.screen.size(), 25u) << run.errors;
    for (int r = 0; r < 25; ++r) {
        // The comparison goes through matchesReference because the reference may hold {RPI}, an
        // index that need not be the same in each run.
        EXPECT_TRUE(matchesReference(run.row(r), reference[r]))
            << "row " << r << "\n  shown:    [" << run.row(r) << "]\n  expected: [" << reference[r] << "]";
    }

    // Extended block A3h: seed A4h, word 8; expanded page 40: seed 41, word 80h;
    // base segment 5000h: seed 50AFh, word 91Ah.
    const uint16_t extended = patternWord(0xA4, 8), expanded = patternWord(41, 0x80),
                   base = patternWord(0x50AF, 0x91A);
    // The reports follow the order of testing: extended, expanded, base. Each found word is the
    // pattern word with the fault's mask flipped. The banks follow from the addresses: 1A3010h is
    // A3010h above 1 MB, past the first 80000h, so the 2nd 512k; page 40 of 16 KB starts at 640
    // KB, so the 6th 128k bank and the 2nd 512k; 51234h lies between 40000h and 60000h, so the 3rd
    // 128k bank.
    const std::string echo =
        onPort(
            "\rExtended memory read error at address 1A3010\nThis address is in the 2nd 512k bank of "
            "extended "
            "RAM.\n" +
            bitTable(extended ^ 0x0100, extended)) +
        onPort("\rExpanded memory read error in the 6th 128k bank of expanded RAM.\n" + std::string(33, ' ') +
               "(2nd 512k bank)\n" + bitTable(expanded ^ 0x8000, expanded)) +
        onPort(
            "\rBase memory read error at address 51234\nThis address is in the 3rd 128k bank of base RAM.\n" +
            std::string(22, ' ') + "(1st 512k bank)\n" + bitTable(base ^ 0x0081, base));
    // The whole file is compared, so anything else sent to the port, or a report sent twice, fails
    // here.
    EXPECT_EQ(printer.contents(), echo);
    EXPECT_EQ(run.events("failure").size(), 3u);
}

TEST(Presets, NoCrashThroughBaseTestAndEnd) {
    struct Case {
        const char* machine;
        const char* end;  // after 2, any key, Esc
        int status;
        std::string summary;
    };
    // "Insufficient Base memory to perform test" is not a memory failure: nothing was tested.
    const std::string tested = "memsift: no failures reported\n";
    // The same keys go to every preset. Where the base test ran, Esc reboots; on at-locked and
    // tiny it was refused, so Esc still exits. The status is 0 in both situations, and only the
    // summary tells "no failures" from "nothing was tested".
    const Case cases[] = {
        {"pc", "reboot", 0, tested},
        {"xt", "reboot", 0, tested},
        {"at", "reboot", 0, tested},
        {"at-tsr", "reboot", 0, tested},
        {"at-locked", "exit", 0,
         "memsift: nothing was tested: base memory: critical interrupt vectors point into it\n"},
        {"tiny", "exit", 0,
         "memsift: nothing was tested: base memory: too little base memory to move the program out of the "
         "way; "
         "the program said \"Insufficient Base memory to perform test.\"\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        const MemsiftRun run = runMemsift({"--machine", c.machine}, "2x{Esc}");
        EXPECT_EQ(run.status, c.status) << run.errors;
        // The summary must be all of standard error, so an additional warning from the host also
        // fails the case.
        EXPECT_EQ(run.errors, c.summary);
        EXPECT_TRUE(endedAs(run, c.end)) << endEvent(run);
    }
}

}  // namespace
