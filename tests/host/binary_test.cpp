// The memsift binary itself: refusals before anything runs, and where the
// outputs go. What the program shows is the program's own tests' business.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string scratch(const std::string& name) {
    return test_support::scratchPath(name);
}

// Starts memsift with args, its standard streams on these files; the child
// is killed after 60 s whatever happens.
pid_t startMemsift(std::vector<std::string> args, const std::string& in, const std::string& out,
                   const std::string& err) {
    args.insert(args.begin(), MEMSIFT_BINARY);
    return test_support::spawnWith(std::move(args), in, out, err, 60);
}

// Standard input is the given text through a file (so never a terminal);
// standard output a file of the test's, or stdoutPath.
Outcome runMemsift(std::vector<std::string> args, const std::string& input = "",
                   const std::string& stdoutPath = "") {
    const std::string in = scratch("stdin"), err = scratch("stderr");
    const std::string out = stdoutPath.empty() ? scratch("stdout") : stdoutPath;
    std::ofstream(in, std::ios::binary) << input;
    const pid_t child = startMemsift(std::move(args), in, out, err);
    Outcome r;
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = stdoutPath.empty() ? readFile(out) : "";
    r.err = readFile(err);
    return r;
}

int countLines(const std::string& text) {
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

class BadInput : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadInput, ExitsSixtyFourWithOneLineAndRunsNothing) {
    const Outcome r = runMemsift(GetParam());
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(countLines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("memsift: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "") << "no screen after bad input";
}

const std::string kNoFolder = "/nonexistent-memsift-folder/x";

INSTANTIATE_TEST_SUITE_P(
    Refusals, BadInput,
    testing::Values(
        std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--machine"},
        std::vector<std::string>{"--machine", "nosuch"}, std::vector<std::string>{"--machine", "/"},
        std::vector<std::string>{"--set", "ram_kb=700"}, std::vector<std::string>{"--set", "nope=1"},
        std::vector<std::string>{"--set", "ram_kb"}, std::vector<std::string>{"--fault", "junk"},
        std::vector<std::string>{"--fault", "base:A0000:1"},
        std::vector<std::string>{"--machine", "xt", "--fault", "ext:100000:1"},
        std::vector<std::string>{"--keys", "{Foo}"}, std::vector<std::string>{"--keys", "[abc"},
        std::vector<std::string>{"--keys", "{Esc"}, std::vector<std::string>{"--keys-file", kNoFolder},
        std::vector<std::string>{"--com1", kNoFolder}, std::vector<std::string>{"--lpt2", kNoFolder},
        std::vector<std::string>{"--screen", kNoFolder}, std::vector<std::string>{"--trace", kNoFolder},
        std::vector<std::string>{"--wav", kNoFolder}, std::vector<std::string>{"--speed", "0"},
        std::vector<std::string>{"--keys", "", "--keys-file", "-"},
        // Inputs that are no text file, or one without end.
        std::vector<std::string>{"--keys-file", "/"}, std::vector<std::string>{"--keys-file", "/dev/zero"},
        std::vector<std::string>{"--machine", "/dev/zero"}));

TEST(BadInput, UnreadableOrOversizedScriptsAndProfiles) {
    const Outcome big = runMemsift({}, std::string(1024 * 1024 + 1, '2'));
    EXPECT_EQ(big.status, 64);
    EXPECT_NE(big.err.find("larger than 1 MB"), std::string::npos) << big.err;
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string path = scratch("unreadable.toml");
    std::ofstream(path) << "base = \"xt\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::none);
    for (const char* option : {"--machine", "--keys-file"}) {
        const Outcome r = runMemsift({option, path});
        EXPECT_EQ(r.status, 64) << option;
        EXPECT_EQ(countLines(r.err), 1) << r.err;
    }
}

TEST(BadInput, ProfileFileWithAFieldOutOfRange) {
    const std::string path = scratch("bad.toml");
    std::ofstream(path) << "base = \"xt\"\nems_frame = 0xF000\n";
    const Outcome r = runMemsift({"--machine", path});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(countLines(r.err), 1);
    EXPECT_NE(r.err.find("ems_frame"), std::string::npos) << r.err;
}

// The fault models through the command: each runs to its end (a report, a
// pass, or a machine that never starts), each bad one is refused in a line.
TEST(FaultModels, EveryKindRunsAndBadOnesExitWith64) {
    struct Case {
        const char* spec;
        int status;
        const char* said;  // in the screen or the error line
    };
    const Case cases[] = {
        {"tf:base:52345.3:up", 1, "Base memory read error at address 52344"},
        {"cf:base:50110.3:50010.3:inv-up", 1, "Base memory read error at address 50010"},
        {"af:base:52344:62344", 1, "Base memory read error at address 62344"},
        {"pcell:base:52345:1", 1, "Base memory parity error"},
        {"addrline:base:3:2:1", 1, "Base memory read error at address 90000"},
        {"deadbank:base:2", 1, "Base memory read error at address 80000"},
        {"databit:base:3:1", 70, "the power-on test failed on a stuck data line"},
        {"refresh:stop", 0, "Base memory test complete.  No errors."},
        {"tf:ext:1", 64, "expected tf:base|ext:ADDR.BIT:up|down"},
        {"cf:base:50000.1:50000.1:st00", 64, "the same cell"},
        {"addrline:base:3:8:1", 64, "not an address line"},
        {"deadbank:base:4", 64, "not a bank of base memory on the XT640 layout"},
        {"refresh:stop:0", 64, "SECONDS"},
    };
    for (const Case& c : cases) {
        // Two cycles: a coupling's victim fails in the one that writes it the other way.
        const Outcome r =
            runMemsift({"--machine", "xt", "--fault", c.spec, "--keys", "Q12{Enter}2", "--quiet"});
        EXPECT_EQ(r.status, c.status) << c.spec << ": " << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << c.spec << ":\n" << r.out << r.err;
        if (c.status == 64) {
            EXPECT_EQ(countLines(r.err), 1) << c.spec << ": " << r.err;
        }
    }
}

// Each refusal names its cause: a number too large rather than "not a
// number", the system's reason for a path, the file, line and column of a
// key script or profile, and TOML's errors in the program's own words.
TEST(BadInput, EachMessageNamesItsCause) {
    const std::string keys = scratch("bad-keys.txt"), profile = scratch("bad.toml"),
                      twice = scratch("twice.toml");
    std::ofstream(keys) << "2\n\n{Bad}";
    std::ofstream(profile) << "cpu = \"8088\n";
    std::ofstream(twice) << "ram_kb = 256\nram_kb = 128\n";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--set", "extended_kb=99999999999"},
         "memsift: --set extended_kb: '99999999999' is too large (0 to 65535)"},
        {{"--set", "extended_kb=12x"}, "'12x' is not a number"},
        {{"--report", "/tmp", "--keys", ""},
         "memsift: --report /tmp: cannot open for writing: Is a directory"},
        {{"--screen", "/nonexistent/dir/x", "--keys", ""},
         "--screen /nonexistent/dir/x: cannot open for writing: No such file or directory"},
        {{"--keys-file", keys},
         "memsift: --keys-file " + keys + ", line 3, column 1: unknown key name {Bad}"},
        {{"--machine", profile, "--keys", ""},
         "memsift: profile " + profile + ", line 1, column 12: a quoted string is not closed on its line"},
        {{"--machine", twice, "--keys", ""}, ", line 2, column 10: the field ram_kb is given twice"},
        {{"--set", "load_segment=0x200", "--keys", ""}, "200h is out of range (0300h to 9000h)"},
    };
    for (const Case& c : cases) {
        const Outcome o = runMemsift(c.args);
        EXPECT_EQ(o.status, 64) << c.says;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(countLines(o.err), 1) << o.err;
    }
}

TEST(BadInput, KeyScriptOnStandardInput) {
    const Outcome r = runMemsift({}, "2{Nope}");
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("{Nope}"), std::string::npos) << r.err;
}

TEST(Informational, VersionListAndHelp) {
    Outcome r = runMemsift({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "memsift 2.3.0 (the MEMSIFT program, version 2.03)\n");
    EXPECT_NE(r.out.find("MEMSIFT.COM for --cpu: "), std::string::npos) << r.out;

    r = runMemsift({"--list-machines"});
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        names.push_back(line.substr(0, line.find(' ')));
        EXPECT_NE(line.find("  "), std::string::npos) << line;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"pc", "xt", "at", "at-tsr", "at-locked", "at-ems4", "at-type1",
                                               "at-type3", "386", "486", "486-ems4", "tiny"}));
    // Then the profile fields, their ranges written from the same records the parser checks.
    for (const char* field : {"  ram_kb               80 to 640 in steps of 16: ",
                              "  ems_frame            C000h to E000h in steps of 400h: ",
                              "  silent_blocks        each 1000h to 9000h in steps of 1000h: ",
                              "  int15                bios, tsr"})
        EXPECT_NE(r.out.find(field), std::string::npos) << field << "\n" << r.out;

    r = runMemsift({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Ctrl+]"), std::string::npos);
    EXPECT_NE(r.out.find("--list-boards"), std::string::npos);
}

// The board table: every code the program word takes, and each bank with
// its addresses, from the program's own layouts.
TEST(Informational, ListBoards) {
    Outcome r = runMemsift({"--list-boards"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"BXT640        IBM XT 256KB-640KB system board\n",
          "              bank 2  080000-08FFFF   64 KB  8+1 bits  64K-bit chips, type 4164\n",
          "              bank 1  080000-09FFFF  128 KB  16+2 bits  on the IBM 128KB/640KB Memory "
          "Expansion Option\n",
          "BSIMM30:size  30-pin SIMM layout\n", "size 256K, 1M, 2M, 4M\n", "BPC64 ", "BPC256 ", "BXT256 ",
          "BAT1 ", "BAT2 ", "BCPQ2 ", "BSIMM72:size "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// Batch runs end when the keys are used up and leave 25 screen lines: on
// standard output by default, or in the --screen file, with the trace beside it.
TEST(Batch, FinalScreenAndTraceGoWhereAsked) {
    Outcome r = runMemsift({"--keys", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countLines(r.out), 25);

    r = runMemsift({}, "");  // standard input not a terminal: it is the script
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countLines(r.out), 25);

    const std::string screen = scratch("screen.txt"), trace = scratch("trace.jsonl");
    r = runMemsift({"--screen", screen, "--trace", trace, "--keys-file", "-"}, "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(countLines(readFile(screen)), 25);
    std::istringstream events(readFile(trace));
    std::string line, last;
    int n = 0;
    while (std::getline(events, line)) {
        ++n;
        EXPECT_EQ(line.rfind("{\"tick\":", 0), 0u) << line;
        EXPECT_EQ(line.back(), '}') << line;
        last = line;
    }
    EXPECT_GT(n, 0);
    EXPECT_NE(last.find("\"event\":\"end\""), std::string::npos) << last;
    EXPECT_NE(last.find("\"how\":\"keys-used-up\""), std::string::npos) << last;
}

// With parity checking turned off (P) the NMI stays unmasked, so the first
// read of a byte with bad parity halts the machine: status 70, the reason on
// one line, and the screen still written.
TEST(Batch, PacedToTheWallClockItRunsToTheEndOfTheScript) {
    const std::string screen = scratch("paced.txt");
    const Outcome r = runMemsift({"--speed", "2", "--keys", "", "--screen", screen});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(screen).find("Your choice:"), std::string::npos);
}

TEST(Batch, CrashExitsSeventyWithTheReasonAndTheScreen) {
    const std::string screen = scratch("crash-screen.txt");
    const Outcome r = runMemsift(
        {"--machine", "pc", "--fault", "parity:base:50000", "--screen", screen, "--keys", "P2", "--quiet"});
    EXPECT_EQ(r.status, 70);
    EXPECT_EQ(countLines(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("memsift: machine crashed: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("parity"), std::string::npos) << r.err;
    EXPECT_EQ(countLines(readFile(screen)), 25);
}

TEST(Batch, AnEchoPortWithNothingAttachedIsNoticedOnce) {
    const Outcome bare = runMemsift({"--quiet", "--keys", "", "lpt1"});
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.err,
              "memsift: note: LPT1 has nothing attached: each report waits for its time-out (--lpt1 PATH)\n");
    const Outcome attached = runMemsift({"--quiet", "--keys", "", "--lpt1", scratch("lpt1.txt"), "lpt1"});
    EXPECT_EQ(attached.status, 0);
    EXPECT_EQ(attached.err, "");
}

// A run killed mid-cycle leaves every failure found so far in the log: the
// log is written and flushed line by line as the run goes.
TEST(Batch, AKilledRunLeavesItsFailuresInTheLog) {
    const std::string log = scratch("killed.log"), trace = scratch("killed.jsonl");
    std::filesystem::remove(log);
    const pid_t child = startMemsift({"--speed", "3", "--log", log, "--trace", trace, "--fault",
                                      "ext:1C8010:1", "--fault", "ext:13C010:1", "--keys", "Q7xxxx"},
                                     "/dev/null", "/dev/null", "/dev/null");
    // Kill it once the first failure is in the log, while the cycle goes on.
    for (int i = 0; i < 600 && readFile(log).find("failure 1 ") == std::string::npos; ++i)
        usleep(50 * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string text = readFile(log);
    EXPECT_NE(text.find("memsift session, started"), std::string::npos) << text;
    EXPECT_NE(text.find("Extended memory test started"), std::string::npos) << text;
    EXPECT_EQ(text.find("ended:"), std::string::npos) << "killed, so no end: " << text;
    // Every failure the trace shows was found is in the log, address and all.
    std::istringstream events(readFile(trace));
    int traced = 0;
    for (std::string line; std::getline(events, line);) {
        if (line.find("\"event\":\"failure\"") == std::string::npos)
            continue;
        ++traced;
        const size_t at = line.find("\"address\":\"") + 11;
        const std::string address = line.substr(at, line.find('"', at) - at);
        EXPECT_NE(text.find("Extended memory read error at address " + address), std::string::npos) << text;
    }
    EXPECT_GE(traced, 1);
}

}  // namespace

namespace {

// Every output pointed at a device that refuses writes, as a full disk does
// in the middle of an overnight run: one line naming it with the system's
// reason, the run's other outputs still written, and status 74.
TEST(OutputErrors, AFailedOutputIsSaidOnceAndEndsInStatus74) {
    struct Case {
        std::vector<std::string> args;
        std::string named;  // as the line names the output
        bool toFull;        // standard output on /dev/full
    };
    const std::vector<std::string> echo = {"--fault", "base:30000:0080", "--keys", "2"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {{"--trace", "/dev/full", "--keys", "q"}, "--trace /dev/full", false},
        {{"--log", "/dev/full", "--keys", "q"}, "--log /dev/full", false},
        {{"--screen", "/dev/full", "--keys", "q"}, "--screen /dev/full", false},
        {{"--wav", "/dev/full", "--keys", "q"}, "--wav /dev/full", false},
        {with({"--lpt1", "/dev/full"}, with(echo, {"--", "lpt1"})), "--lpt1 /dev/full", false},
        {with({"--com1", "/dev/full"}, with(echo, {"--", "com1"})), "--com1 /dev/full", false},
        {{"--keys", "q"}, "standard output", true},
        {{"--trace", "-", "--screen", "/dev/null", "--keys", "q"}, "--trace - (standard output)", true},
    };
    for (const Case& c : cases) {
        const std::string screen = scratch("screen.txt");
        std::vector<std::string> args = with({"--quiet"}, c.args);
        if (!c.toFull && std::find(args.begin(), args.end(), "--screen") == args.end())
            args = with({"--screen", screen}, args);
        const Outcome o = runMemsift(args, "", c.toFull ? "/dev/full" : "");
        EXPECT_EQ(o.status, 74) << c.named << ": " << o.err;
        EXPECT_EQ(o.err, "memsift: " + c.named + ": write failed: No space left on device\n") << c.named;
        if (!c.toFull && c.named.rfind("--screen", 0) != 0) {
            EXPECT_NE(readFile(screen).find("MemSift Version 2.03"), std::string::npos)
                << c.named << ": no final screen";
        }
    }
}

}  // namespace

namespace {

// The status tells a script whether failures were found; the last line of
// standard error says which, and where the log and page are.
TEST(Batch, StatusAndSummarySayWhatWasFound) {
    const std::string log = scratch("summary.log");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string summary;  // the last line of standard error, "" for none
    };
    const Case cases[] = {
        {{"--keys", "2"},
         0,
         "memsift: no failures reported; the key script ran out at \"Press any key to continue\""},
        {{"--fault", "base:52344:0004", "--keys", "2"},
         1,
         "memsift: 1 failure reported: base memory at 52344; the key script ran out at \"Press any key to "
         "continue\""},
        // A place is named once, however many patterns found it.
        {{"--fault", "base:52344:0004", "--lpt1", scratch("q.lpt"), "--keys", "22", "--", "q", "lpt1"},
         1,
         "memsift: 2 failures reported: base memory at 52344 (2 reports); the key script ran out at the "
         "menu"},
        // A crash is its one line.
        {{"--fault", "parity:base:52345", "--keys", "P2"},
         70,
         "memsift: machine crashed: parity check: a memory parity error at 52345h raised the NMI and the "
         "firmware "
         "halted (PARITY CHECK 1)"},
        {{"--machine", "at-locked", "--keys", "2x"},
         0,
         "memsift: nothing was tested: base memory: critical interrupt vectors point into it; the key script "
         "ran out at the menu"},
        {{"--machine", "at-locked", "--keys", "2"},
         0,
         "memsift: nothing was tested: base memory: critical interrupt vectors point into it (the run ended "
         "at that notice); the key script ran out at \"Press any key to continue\""},
        {{"--fault", "base:52344:0004", "--keys", "2", "--quiet"}, 1, ""},
        {{"--fault", "base:52344:0004", "--fault", "ems:5:0100:0200", "--lpt1", scratch("s.lpt"), "--log",
          log, "--keys", "7", "--", "lpt1"},
         1,
         "memsift: 2 failures reported: expanded memory page 5 offset 0100, base memory at 52344; the key "
         "script "
         "ran out at \"Press any key to continue\"; log: " +
             log},
        {{"--fault", "parity:base:60010", "--keys", "Q2x"},
         1,
         "memsift: 1 failure reported: base memory, bank 4 (parity); the key script ran out at the menu"},
        // The program will not run from its own faulty memory: status 1 too.
        {{"--machine", "xt", "--fault", "base:10000:1", "--keys", "x"},
         1,
         "memsift: MEMSIFT refused to run from faulty memory: base memory at 10000"},
        // Output failures and bad input say more than failures found.
        {{"--fault", "base:52344:0004", "--keys", "2", "--trace", "/dev/full", "--quiet"}, 74, ""},
        {{"--fault", "base:A0000:1", "--keys", "2"}, 64, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--screen", "/dev/null"});
        const Outcome o = runMemsift(args);
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        EXPECT_EQ(o.status, c.status) << shown << o.err;
        std::string last = o.err;
        if (!last.empty() && last.back() == '\n')
            last.pop_back();
        last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
        if (c.status == 70) {
            EXPECT_EQ(o.err, c.summary + "\n") << shown;
        } else if (c.summary.empty()) {
            EXPECT_EQ(o.err.find("reported"), std::string::npos) << shown << o.err;
        } else {
            EXPECT_EQ(last, c.summary) << shown;
        }
    }
    // The page and offset of an expanded failure, which its report does not print, in the log too.
    EXPECT_NE(readFile(log).find("    (page 5 of the program's expanded memory, offset 0100)\n"),
              std::string::npos)
        << readFile(log);
}

// Too little memory to test is no failure: the log says base memory was not
// tested and why, never that its section stopped on a failure.
TEST(Batch, TooLittleMemoryIsNoFailureInTheLog) {
    const std::string log = scratch("tiny.log");
    const Outcome o = runMemsift({"--machine", "tiny", "--keys", "2", "--log", log, "--screen", "/dev/null"});
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string text = readFile(log);
    EXPECT_NE(
        text.find("Base memory not tested: the program said \"Insufficient Base memory to perform test.\""),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("stopped on a failure"), std::string::npos) << text;
    EXPECT_NE(text.find("0 failures reported"), std::string::npos) << text;
}

// A refusal to run from its own faulty memory: the log and the page hold the
// whole report, its address first, and say that the program refused.
TEST(Batch, TheRefusalIsInTheLogAndThePage) {
    const std::string log = scratch("refused.log"), page = scratch("refused.html");
    const Outcome o = runMemsift({"--machine", "xt", "--fault", "base:10000:1", "--keys", "x", "--log", log,
                                  "--report", page, "--screen", "/dev/null", "--quiet"});
    EXPECT_EQ(o.status, 1) << o.err;
    const std::string text = readFile(log);
    EXPECT_NE(text.find("failure 1 (at start-up, in MEMSIFT's own memory), as on the screen:\n"
                        "    Base memory read error at address 10000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ended: MEMSIFT refused to run from faulty memory"), std::string::npos) << text;
    const std::string html = readFile(page);
    EXPECT_NE(html.find("Refused to run: MEMSIFT's own memory is faulty (1 failure)"), std::string::npos);
    EXPECT_NE(html.find("Base memory read error at address 10000"), std::string::npos);
}

// With Continue on Error the log says that testing went on, and the
// failure's kind going on one bank lower is not a new start.
TEST(Batch, TheLogSaysThatTestingWentOn) {
    const std::string log = scratch("continued.log");
    const Outcome o = runMemsift({"--fault", "base:80010:1", "--fault", "base:50010:1", "--log", log,
                                  "--keys", "Q2xx", "--screen", "/dev/null", "--quiet"});
    EXPECT_EQ(o.status, 1) << o.err;
    const std::string text = readFile(log);
    EXPECT_NE(text.find("Base memory test found a failure (Continue on Error)"), std::string::npos) << text;
    EXPECT_NE(text.find("cycle 1 of 1: Base memory test goes on one bank lower"), std::string::npos) << text;
    EXPECT_EQ(text.find("stopped on a failure"), std::string::npos) << text;
    size_t started = 0;
    for (size_t at = text.find("memory test started"); at != std::string::npos;
         at = text.find("memory test started", at + 1))
        ++started;
    EXPECT_EQ(started, 1u) << text;
}

// Short forms, profiles by name, --boot alone, and a port chosen with the E
// key that has nothing attached.
TEST(Batch, WhatANewUserTriesFirst) {
    Outcome o = runMemsift({"-h"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("Usage: memsift", 0), 0u) << o.out;
    o = runMemsift({"-v"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("memsift 2.3.0", 0), 0u) << o.out;
    o = runMemsift({"--machine", "at-tsr-in-top-block", "--keys", "", "--screen", "/dev/null", "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    // A SIMM layout on an AT: taken, but the user is told.
    o = runMemsift({"--keys", "", "--screen", "/dev/null", "--quiet", "--", "bsimm30:1m"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("memsift: note: the word bsimm30:1m names the SIMM banks of a 386DX or 486 board"),
              std::string::npos)
        << o.err;
    o = runMemsift(
        {"--machine", "386", "--keys", "", "--screen", "/dev/null", "--quiet", "--", "bsimm30:1m"});
    EXPECT_EQ(o.err, "") << o.err;
    o = runMemsift({"--fault", "base:52344:0004", "--keys", "E2", "--screen", "/dev/null", "--quiet"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err,
              "memsift: note: COM1 has nothing attached: each report waits for its time-out (--com1 PATH)\n");
}

}  // namespace
