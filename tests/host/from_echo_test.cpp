// memsift --from-echo as a user runs it: a capture, standard input, a serial
// line read live through a pseudo-terminal, and the refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"

namespace {

using test_support::readFile;
using test_support::scratchPath;

struct Outcome {
    // Stays -1 when the child did not exit by itself, for instance when a signal killed it. An
    // exit status lies between 0 and 255, so no expected value can match it by chance.
    int status = -1;
    std::string err;
};

// Starts memsift without waiting, so that a test can act while it runs. The caller must hand the
// process id to finish, which reaps it. Standard output is discarded; the tests read standard
// error.
pid_t start(std::vector<std::string> args, const std::string& in, const std::string& err) {
    args.insert(args.begin(), MEMSIFT_BINARY);
    return test_support::spawnWith(std::move(args), in, "/dev/null", err, 60);
}

Outcome finish(pid_t child, const std::string& err) {
    Outcome o;
    int status = 0;
    // Waiting comes before reading: the error file is complete only once the child has ended.
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        o.status = WEXITSTATUS(status);
    o.err = readFile(err);
    return o;
}

Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    const std::string in = scratchPath("echo-stdin"), err = scratchPath("echo-stderr");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child opens it. With no input given the file is empty, and the child meets
    // the end of its input at once.
    std::ofstream(in, std::ios::binary) << input;
    return finish(start(args, in, err), err);
}

// Drops one closing newline, then keeps what follows the last one left: "a\nb\n" gives "b". Text
// of a single line comes back whole, and empty text stays empty.
std::string lastLine(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    const size_t cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// What the program echoed on a run with a fault reported twice.
std::string captureOfTwoReports() {
    const std::string capture = scratchPath("two-reports.lpt");
    // Whatever the file holds afterwards was then echoed by this run, not by an earlier test that
    // used the same name.
    std::remove(capture.c_str());
    const Outcome o = run({"--fault", "base:52344:0004", "--lpt1", capture, "--screen", "/dev/null", "--keys",
                           "22", "--", "q", "lpt1"});
    EXPECT_EQ(o.status, 1) << o.err;
    return capture;
}

// The tests below rely on three exit statuses: 64 for a command line that is refused, 1 for an
// echo with failures or damaged reports, 0 for one without either.
TEST(FromEcho, RefusesWhatItCannotActOnWithStatus64) {
    const std::string capture = scratchPath("refusal.txt");
    // The capture exists and is empty, so on its own it would be read with status 0. A 64 must
    // then come from the option beside it, not from a missing file.
    std::ofstream(capture) << "";
    const std::vector<std::vector<std::string>> refusals = {
        {"--board", "XT640"},
        {"--idle", "5"},
        {"--from-echo", capture, "--fault", "base:52344:0004"},
        {"--from-echo", capture, "--keys", "2"},
        {"--from-echo", capture, "--cpu"},
        {"--from-echo", capture, "--lpt1", capture},
        {"--from-echo", capture, "--", "q"},
        {"--from-echo", "/nonexistent-memsift-folder/x"},
        {"--from-echo", "/"},
        {"--from-echo", capture, "--board", "XT999"},
        {"--from-echo", capture, "--idle", "soon"},
        {"--from-echo", capture, "--baud", "1234"},
        {"--from-echo", capture, "--report", "/nonexistent-memsift-folder/x"},
        {"--from-echo", capture, "--machine", "nosuch"},
    };
    for (const std::vector<std::string>& args : refusals) {
        std::string shown;
        for (const std::string& a : args)
            shown += a + " ";
        const Outcome o = run(args);
        EXPECT_EQ(o.status, 64) << shown << o.err;
        EXPECT_EQ(o.err.rfind("memsift: ", 0), 0u) << shown << o.err;
        // The first newline must also be the last character, which makes the message exactly one
        // line. Empty text would slip through, as npos equals 0 - 1 in size_t, but the prefix
        // check above catches that.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << shown << o.err;
    }
}

TEST(FromEcho, ACaptureGivesTheSummaryStatusLogAndPageOfItsReports) {
    const std::string capture = captureOfTwoReports(), log = scratchPath("echo.log"),
                      page = scratchPath("echo.html");
    std::remove(log.c_str());
    const Outcome o = run({"--from-echo", capture, "--log", log, "--report", page});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(
        lastLine(o.err),
        "memsift: 2 failures in the echo: base memory at 52344 (2 reports); what was tested is not known "
        "from an echo; the echo ended at the end of its file; log: " +
            log + "; report: " + page);
    const std::string logText = readFile(log);
    EXPECT_NE(logText.find("failure 1, as the echo gave it:\n    Base memory read error at address 52344\n"),
              std::string::npos)
        << logText;
    // Both reports name 52344, so the second is logged as a repeat and the summary counts 2
    // reports but 1 distinct failure.
    EXPECT_NE(logText.find("failure 2 (the same as failure 1), as the echo gave it:"), std::string::npos);
    EXPECT_NE(logText.find("summary: 2 failure reports (1 distinct), 0 damaged reports"), std::string::npos);
    const std::string html = readFile(page);
    EXPECT_NE(html.find("2 failures (1 distinct) in the echo (what was tested is not known)"),
              std::string::npos);
    EXPECT_NE(html.find("bar unknown"), std::string::npos);
    EXPECT_EQ(html.find("bar tested"), std::string::npos) << "an echo never shows memory as tested";
    // The capture was made with mask 0004, which is bit 2 alone, hence chip D2.
    EXPECT_NE(html.find("Chip grid: marked as failing: D2."), std::string::npos);

    // The same from standard input.
    const Outcome piped = run({"--from-echo", "-"}, readFile(capture));
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("2 failures in the echo: base memory at 52344 (2 reports)"), std::string::npos);

    // Nothing echoed: no failure, and nothing claimed as tested.
    const Outcome empty = run({"--from-echo", "-"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(
        lastLine(empty.err),
        "memsift: no failures in the echo: it was empty (a healthy run echoes nothing, and so does a line "
        "that "
        "carries nothing); what was tested is not known from an echo; the echo ended at the end of its file");
    // Only what no report is, as a wrong line speed gives: said so.
    const Outcome garbled = run({"--from-echo", "-"}, "\x8f\x13x\r\n\xfe\xfe\r\n");
    EXPECT_EQ(garbled.status, 0);
    EXPECT_NE(garbled.err.find("no report in the echo: 2 lines of no report (a wrong line speed gives such)"),
              std::string::npos)
        << garbled.err;

    // A report the line damaged is no failure read, but the status still says look.
    std::string damaged = readFile(capture);
    // The replacement is also 8 bytes long, so only the fourth letter of the label changes and the
    // rest of the report keeps its place.
    damaged.replace(damaged.find("Data is:"), 8, "Dat\x01 is:");
    // Three line ends in a row close a report. Cutting 6 bytes after their start keeps the damaged
    // first report whole and leaves out the intact second one, which would count as a failure.
    const Outcome bad = run({"--from-echo", "-"}, damaged.substr(0, damaged.find("\r\n\r\n\r\n") + 6));
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("no failures in the echo; 1 damaged report not read (the log has it)"),
              std::string::npos)
        << bad.err;
}

// The program's refusal to run from its own faulty memory is a report too:
// it reaches the port the word names, and the echo read says it.
TEST(FromEcho, TheRefusalReachesThePortTheWordNames) {
    const std::string com1 = scratchPath("refusal.com1"), com2 = scratchPath("refusal.com2");
    std::remove(com1.c_str());
    std::remove(com2.c_str());
    const Outcome o = run({"--machine", "pc", "--fault", "databit:base:7:1:0", "--com1", com1, "--com2", com2,
                           "--screen", "/dev/null", "--keys", "2", "--", "q", "com2"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("refused to run"), std::string::npos) << o.err;
    EXPECT_EQ(readFile(com1), "");
    const Outcome read = run({"--from-echo", com2});
    EXPECT_EQ(read.status, 1) << read.err;
    EXPECT_NE(read.err.find("in the echo: base memory at"), std::string::npos) << read.err;
}

// Past the page's first 100 distinct failures the log still has every one.
TEST(FromEcho, TheLogHasTheFailuresThePageDoesNotKeep) {
    // 150 distinct failures, a word apart, as an XT echoes them.
    std::string capture;
    // Addresses run from 20000h to 20000h + 2 * 149 = 2012Ah. All lie in the 3rd 64 KB and the 1st
    // 256 KB, so the fixed bank lines in the text below are true of every report.
    for (int i = 0; i < 150; ++i) {
        char address[8];
        std::snprintf(address, sizeof address, "%05X", 0x20000 + 2 * i);
        capture += std::string("\rBase memory read error at address ") + address +
                   "\r\nThis address is in the 3rd 64k bank of base RAM.\r\n"
                   "                      (1st 256k bank)\r\n\r\nBit number:     76543210\r\n\r\n"
                   "Data is:        10100101\r\nData should be: 10100100\r\nError(s):              ^\r\n"
                   "\r\n\r\n";
    }
    const std::string log = scratchPath("many.log"), page = scratchPath("many.html");
    std::remove(log.c_str());
    const Outcome o = run({"--from-echo", "-", "--log", log, "--report", page}, capture);
    EXPECT_EQ(o.status, 1);
    const std::string text = readFile(log);
    size_t full = 0;
    // Counts the reports written out in the log. Searching on from at + 1 keeps a match from being
    // found again.
    for (size_t at = text.find(", as the echo gave it:"); at != std::string::npos;
         at = text.find(", as the echo gave it:", at + 1))
        ++full;
    EXPECT_EQ(full, 150u);
    EXPECT_NE(text.find("summary: 150 failure reports (150 distinct)"), std::string::npos) << text;
    // The page keeps 100 of the 150 distinct failures and only counts the remaining 50.
    EXPECT_NE(readFile(page).find("50 more reports of other failures"), std::string::npos);
}

// A serial line: the echo written into a pseudo-terminal at about 9600
// baud while memsift reads its other end live.
class SerialLine {
public:
    SerialLine() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // Not inherited by memsift, so that closing it here hangs the line up.
        if (master_ >= 0)
            fcntl(master_, F_SETFD, FD_CLOEXEC);
        // The other end can be opened only after grantpt and unlockpt. If a step fails the name
        // stays empty, which the test checks before it starts memsift. The string copies the name
        // at once, as ptsname may reuse its buffer.
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            name_ = ptsname(master_);
    }
    ~SerialLine() { hangUp(); }
    const std::string& name() const { return name_; }
    void write(const std::string& bytes) {
        // 48 bytes every 50 ms make 960 a second, which is 9600 baud at 10 bits a character: start
        // bit, 8 data bits and stop bit.
        for (size_t at = 0; at < bytes.size(); at += 48) {
            const std::string piece = bytes.substr(at, 48);
            EXPECT_EQ(::write(master_, piece.data(), piece.size()), ssize_t(piece.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    void hangUp() {
        if (master_ >= 0)
            close(master_);
        // Makes a second call harmless: the destructor runs after a test has already hung up, and
        // must not close a descriptor number that may since belong to something else.
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string name_;
};

TEST(FromEcho, ReadsASerialLineLiveUntilItClosesGoesIdleOrIsStopped) {
    const std::string report = readFile(captureOfTwoReports());
    const std::string first = report.substr(0, report.find("\r\n\r\n\r\n") + 6);
    const std::string err = scratchPath("live-stderr"), page = scratchPath("live.html");
    struct Ending {
        const char* name;
        std::vector<std::string> extra;
        std::string said;
    };
    for (const Ending& e : {Ending{"hang-up", {}, "the line closed"},
                            Ending{"idle", {"--idle", "1"}, "the line was idle for 0:01"},
                            Ending{"signal", {}, "the read was stopped by a signal (SIGINT)"}}) {
        SCOPED_TRACE(e.name);
        // A new line for each ending. It stays open until the end of the loop body, after finish,
        // so the idle and signal rounds cannot end by a hang-up.
        SerialLine line;
        ASSERT_FALSE(line.name().empty());
        std::vector<std::string> args = {"--from-echo", line.name(), "--baud", "9600", "--report", page};
        args.insert(args.end(), e.extra.begin(), e.extra.end());
        std::remove(page.c_str());
        const pid_t child = start(args, "/dev/null", err);
        // Once memsift has the line in its settings, the reports come at the line's pace.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        line.write(first);
        // Gives memsift time to read the last bytes before the line closes or the signal comes,
        // yet stays well below the one second of the idle round.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (std::string(e.name) == "hang-up")
            line.hangUp();
        if (std::string(e.name) == "signal")
            kill(child, SIGINT);
        // In the idle round nothing was done to the line or the child, so this waits until --idle
        // 1 ends the read. After SIGINT the child must still exit by itself, or the status would
        // be -1.
        const Outcome o = finish(child, err);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(
            o.err.find("1 failure in the echo: base memory at 52344; what was tested is not known from an "
                       "echo; " +
                       e.said),
            std::string::npos)
            << o.err;
        EXPECT_NE(readFile(page).find("1 failure in the echo"), std::string::npos);
    }
}

}  // namespace
