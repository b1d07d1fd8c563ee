// `memsift` full-screen in a real terminal: a tmux session types the keys
// and reads the pane back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a command line and gives back its standard output.
std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        out.push_back(line);
    return out;
}

class TerminalSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed";
        dir_ = fs::temp_directory_path() / ("memsift-term-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        socket_ = "memsift-test-" + std::to_string(getpid());
        // A plain shell in a fixed-size window, UTF-8, and a terminal type
        // that every ncurses installation knows.
        const std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + quoted(dir_.string()) +
                                  " LANG=C.UTF-8 TERM=screen PS1='$ ' bash --norc --noprofile";
        tmux("-f /dev/null new-session -d -s main -x 80 -y 25 " + quoted(shell));
        tmux("set-option -g window-size manual");
        tmux("set-option -g status off");
        tmux("set-option -g monitor-bell on");
        tmux("set-option -g bell-action any");
    }

    void TearDown() override {
        if (!socket_.empty())
            tmux("kill-server");
        if (!dir_.empty())
            removeWhenQuiet(dir_);
    }

    // The pane's shell may still be writing its last file as the server
    // goes down; try again until nothing more appears.
    static void removeWhenQuiet(const fs::path& dir) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::error_code failed;
            fs::remove_all(dir, failed);
            if (!failed)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        fs::remove_all(dir);  // still failing: let the test say so
    }

    std::string tmux(const std::string& arguments) {
        return output("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
    }
    void type(const std::string& keys) { tmux("send-keys -t main -l " + quoted(keys)); }
    void press(const std::string& key) { tmux("send-keys -t main " + key); }
    std::string pane() { return tmux("capture-pane -p -t main"); }
    void resize(int columns, int rows) {
        tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    }

    // Polls the pane until the condition holds; gives the last pane text.
    bool waitFor(const std::function<bool(const std::string&)>& condition, std::string* last = nullptr,
                 double seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::string text;
        do {
            text = pane();
            if (condition(text)) {
                if (last)
                    *last = text;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        if (last)
            *last = text;
        return false;
    }
    bool waitForText(const std::string& needle, std::string* last = nullptr, double seconds = 20) {
        return waitFor([&](const std::string& t) { return t.find(needle) != std::string::npos; }, last,
                       seconds);
    }

    // Starts memsift from the shell with the terminal settings recorded
    // around it and its process id and exit status written down.
    void startMemsift(const std::string& options, const std::string& environment = "") {
        const std::string d = quoted(dir_.string());
        type("stty -a > " + d + "/before; " + environment + " sh -c 'echo $$ > " + dir_.string() +
             "/pid; exec " MEMSIFT_BINARY " " + options + "'; echo \"status=$?\" > " + d +
             "/status; stty -a > " + d + "/after; clear");
        press("Enter");
    }

    // After memsift has ended: its status, and the terminal as it was.
    void expectEndedWith(int status) {
        const fs::path statusFile = dir_ / "status";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(dir_ / "after") && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the shell finish writing
        EXPECT_EQ(readFile(statusFile), "status=" + std::to_string(status) + "\n");
        const std::string before = readFile(dir_ / "before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(readFile(dir_ / "after"), before);
        // The shell's own screen is back: the prompt answers.
        type("echo back-$((20+22))");
        press("Enter");
        EXPECT_TRUE(waitForText("back-42"));
    }

    pid_t memsiftPid() { return static_cast<pid_t>(std::atoi(readFile(dir_ / "pid").c_str())); }

    fs::path dir_;
    std::string socket_;
};

bool menuShown(const std::string& text) {
    return text.find("Test Menu") != std::string::npos && text.find("Your choice:") != std::string::npos;
}

// The progress number of a running test ("  576k"), or -1.
int progressOf(const std::string& text) {
    for (const std::string& line : lines(text)) {
        if (line.size() < 32 || line[31] != 'k')
            continue;
        const std::string field = line.substr(26, 5);
        if (field.find_first_not_of(' ') == std::string::npos)
            continue;
        if (field.find_first_not_of(" 0123456789") != std::string::npos)
            continue;
        return std::atoi(field.c_str());
    }
    return -1;
}

TEST_F(TerminalSession, BannerMenuBellHelpBaseTestAndBackToTheShell) {
    // Slow enough for the counting to be seen, fast enough for a test.
    startMemsift("--machine at --speed 2");
    std::string text;
    ASSERT_TRUE(waitFor(menuShown, &text)) << text;
    const std::vector<std::string> rows = lines(text);
    ASSERT_GE(rows.size(), 25u);
    EXPECT_EQ(rows[0].find("╔═══"), 17u) << rows[0];
    EXPECT_NE(rows[1].find("║ MemSift Version 2.03"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[8].rfind("Base memory:", 0), 0u) << rows[8];
    EXPECT_NE(rows[15].find("2. Base Memory"), std::string::npos);
    EXPECT_NE(rows[22].find("Esc. Exit MEMSIFT"), std::string::npos);
    EXPECT_EQ(text.find("Elapsed"), std::string::npos) << "no status row without a 26th row";
    // Colour text: light grey on blue, as the program blanks its screen.
    EXPECT_NE(tmux("capture-pane -p -e -t main").find("44m"), std::string::npos);

    // 9 has no menu entry: the program beeps through the firmware, the
    // terminal rings its bell.
    EXPECT_EQ(tmux("display-message -p -t main '#{window_bell_flag}'"), "0\n");
    type("9");
    EXPECT_TRUE(waitFor([&](const std::string&) {
        return tmux("display-message -p -t main '#{window_bell_flag}'") == "1\n";
    }));

    press("F1");
    ASSERT_TRUE(waitForText("HELP SCREEN", &text)) << text;
    EXPECT_NE(text.find("additional help."), std::string::npos);
    press("Escape");
    ASSERT_TRUE(waitFor(
        [](const std::string& t) { return menuShown(t) && t.find("HELP SCREEN") == std::string::npos; },
        &text))
        << text;

    type("2");
    std::vector<int> seen;
    ASSERT_TRUE(waitFor(
        [&](const std::string& t) {
            const int value = progressOf(t);
            if (value >= 0 && (seen.empty() || seen.back() != value))
                seen.push_back(value);
            return t.find("No errors.") != std::string::npos;
        },
        &text, 60))
        << text;
    EXPECT_GE(seen.size(), 3u) << "the progress number was not seen counting";
    EXPECT_NE(text.find("Base memory test complete.  No errors."), std::string::npos) << text;
    ASSERT_TRUE(waitForText("Press any key to continue:", &text)) << text;
    press("Enter");
    ASSERT_TRUE(waitForText("Esc. Reboot", &text)) << text;
    press("Escape");  // reboots the machine: the run ends
    expectEndedWith(0);
}

// MEMSIFT.COM on the emulated processor behind the same terminal: keys
// typed while it waits in the firmware reach it through the resident
// keyboard handler, until the base test unhooks that handler.
TEST_F(TerminalSession, TheProgramOnTheProcessorTakesTypedKeys) {
    if (std::system(MEMSIFT_BINARY " --cpu --keys '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    startMemsift("--cpu --machine at-tsr --speed max");
    std::string text;
    ASSERT_TRUE(waitFor(menuShown, &text)) << text;
    type("2");
    ASSERT_TRUE(waitForText("Base memory test complete.  No errors.", &text, 60)) << text;
    ASSERT_TRUE(waitForText("Press any key to continue:", &text)) << text;
    press("Enter");
    ASSERT_TRUE(waitForText("Esc. Reboot", &text)) << text;
    press("Escape");
    expectEndedWith(0);
}

TEST_F(TerminalSession, TooSmallATerminalPausesWithAMessageUntilResized) {
    startMemsift("--machine xt --speed max");
    std::string text;
    ASSERT_TRUE(waitFor(menuShown, &text)) << text;
    resize(60, 20);
    ASSERT_TRUE(waitForText("at least 80x24", &text)) << text;
    EXPECT_NE(text.find("60x20"), std::string::npos) << text;
    type("q");  // kept while the screen cannot be shown, taken once it can
    resize(80, 25);
    ASSERT_TRUE(waitFor(menuShown, &text)) << text;
    EXPECT_EQ(text.find("at least 80x24"), std::string::npos) << text;
    ASSERT_TRUE(waitForText("Continue on Error.", &text)) << text;
    EXPECT_NE(lines(text)[1].find("MemSift Version 2.03"), std::string::npos) << text;
    press("C-]");
    expectEndedWith(0);
}

// Grown while it ran, the terminal gets the shell's screen back without a
// line of the PC's; and what the program said as it left (here: that it
// will not run from faulty memory) stays there, with status 1.
TEST_F(TerminalSession, TheShellGetsItsScreenBackWithTheProgramsLastWords) {
    resize(70, 20);
    type("clear; " MEMSIFT_BINARY " --machine xt --speed max --quiet; echo ended-$?");
    press("Enter");
    std::string text;
    ASSERT_TRUE(waitForText("at least 80x24", &text)) << text;
    resize(90, 26);
    ASSERT_TRUE(waitFor(menuShown, &text)) << text;
    press("C-]");
    ASSERT_TRUE(waitForText("ended-0", &text)) << text;
    const std::string all = tmux("capture-pane -p -S -100 -t main");
    EXPECT_EQ(all.find("Base memory:"), std::string::npos) << all;
    EXPECT_EQ(all.find("Test Menu"), std::string::npos) << all;

    type("clear; " MEMSIFT_BINARY " --machine xt --fault base:10000:1 --speed max --quiet; echo ended-$?");
    press("Enter");
    ASSERT_TRUE(waitForText("Press any key to continue", &text)) << text;
    type("x");
    ASSERT_TRUE(waitForText("ended-1", &text)) << text;
    EXPECT_NE(text.find("MEMSIFT cannot run from faulty memory: its own bytes at 10000 read back wrong."),
              std::string::npos)
        << text;
}

TEST_F(TerminalSession, MenuExitAndTerminationSignalRestoreTheTerminal) {
    startMemsift("--machine pc --speed max");
    std::string text;
    ASSERT_TRUE(waitFor(menuShown, &text)) << text;
    press("Escape");  // Exit MEMSIFT
    expectEndedWith(0);

    for (const char* file : {"before", "after", "status", "pid"})
        fs::remove(dir_ / file);
    startMemsift("--machine pc --speed max");
    ASSERT_TRUE(waitFor(menuShown, &text)) << text;
    const pid_t pid = memsiftPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    expectEndedWith(128 + SIGTERM);
}

// With a 26th row the host shows its status there: time, cycle, errors,
// the section and an estimate; Esc is acknowledged at once, and a second
// Esc while the test winds down does not reach the menu.
// A default 80x24 terminal: the window of 24 rows follows the cursor, so
// the menu's prompt and a whole report with its own prompt are seen.
TEST_F(TerminalSession, AnEightyByTwentyFourTerminalShowsTheWholeReport) {
    resize(80, 24);
    startMemsift("--machine xt --speed max --fault base:92000:0180 -- bxt640");
    std::string text;
    ASSERT_TRUE(waitForText("Your choice:", &text)) << text;
    EXPECT_NE(text.find("Test Menu"), std::string::npos) << text;
    type("2");
    ASSERT_TRUE(waitForText("Press any key to continue:", &text, 60)) << text;
    for (const char* line : {"Base memory read error at address 92000", "This address is in bank 3",
                             "Data should be:", "Error(s):", "Chips to check: D7 of bank 3."})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("at least 80x"), std::string::npos) << text;
    press("C-]");
}

// A report echoed to a printer with nothing attached waits out the
// firmware's time-outs: the status row says why nothing moves.
TEST_F(TerminalSession, StatusRowSaysWhenAReportWaitsForAPrinterThatIsNotThere) {
    resize(80, 26);
    startMemsift("--machine at --speed 2 --mute --fault base:90000:0004 -- lpt1");
    std::string text;
    ASSERT_TRUE(waitFor(menuShown, &text)) << text;
    type("2");
    ASSERT_TRUE(waitForText("Waiting for LPT1: nothing answers (attach it with --lpt1 PATH)", &text, 30))
        << text;
    // The waits over, the row is the session's again.
    ASSERT_TRUE(waitForText("Errors 1", &text, 30)) << text;
    EXPECT_EQ(text.find("Waiting for LPT1"), std::string::npos) << text;
}

TEST_F(TerminalSession, StatusRowAcknowledgesEscAndKeepsASecondOneFromTheMenu) {
    resize(80, 26);
    startMemsift("--machine at --speed 1");
    std::string text;
    ASSERT_TRUE(waitFor(menuShown, &text)) << text;
    type("4");
    ASSERT_TRUE(waitFor(
        [](const std::string& t) {
            return t.find("Testing extended") != std::string::npos &&
                   t.find("left in cycle") != std::string::npos;
        },
        &text))
        << text;
    const std::vector<std::string> rows = lines(text);
    ASSERT_GE(rows.size(), 26u);
    EXPECT_EQ(rows[25].rfind("Elapsed ", 0), 0u) << rows[25];
    EXPECT_NE(rows[25].find("Cycle 1 of 1"), std::string::npos) << rows[25];
    EXPECT_NE(rows[25].find("Errors 0"), std::string::npos) << rows[25];
    EXPECT_NE(rows[14].find("Writing Extended memory"), std::string::npos)
        << "the PC's own rows stay as they are";
    press("Escape");
    ASSERT_TRUE(waitForText("Esc: the test stops at the end of this section", &text, 5)) << text;
    press("Escape");
    ASSERT_TRUE(waitForText("Press any key to continue:", &text, 30)) << text;
    EXPECT_EQ(text.find("Esc: the test stops"), std::string::npos) << text;
    // Still waiting there: the second Esc was not queued to answer the prompt.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    text = pane();
    EXPECT_NE(text.find("Press any key to continue:"), std::string::npos) << text;
    EXPECT_FALSE(menuShown(text)) << text;
    press("Enter");
    ASSERT_TRUE(waitFor(menuShown, &text)) << "the second Esc must not have left the program: " << text;
    press("C-]");
    expectEndedWith(0);
}

// An output that fails during a terminal run is said on the status row,
// the screen stays, and the run ends with the output error's status.
TEST_F(TerminalSession, AFailedOutputShowsOnTheStatusRowAndEndsInStatus74) {
    resize(80, 26);
    startMemsift("--machine pc --speed max --trace /dev/full");
    std::string text;
    ASSERT_TRUE(waitFor(menuShown, &text)) << text;
    ASSERT_TRUE(waitForText("--trace /dev/full: write failed: No space left on device", &text, 5)) << text;
    const std::vector<std::string> rows = lines(text);
    ASSERT_GE(rows.size(), 26u);
    EXPECT_EQ(rows[25].rfind("--trace /dev/full: write failed", 0), 0u) << rows[25];
    press("Escape");
    expectEndedWith(74);
}

TEST_F(TerminalSession, ATerminalThatCannotPlaceTheCursorIsRefused) {
    startMemsift("--machine xt", "TERM=dumb");
    expectEndedWith(64);
}

}  // namespace
