// A run's echo read back gives the failures, banks and chips the run's own
// record gives, for every kind of report and board; a damaged echo gives
// damaged reports, never a failure that was not reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/echo/echo_reader.h"
#include "host/input/fault_spec.h"
#include "host/input/key_script.h"
#include "host/input/profile.h"
#include "host/session/page_model.h"
#include "host/session/session_watch.h"
#include "shell/entry.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_dir.h"
#include "vpc/virtual_pc.h"

namespace {

// One run: a machine profile, the keys typed, the words after the port on the program's command
// line, and the faults to plant. port stands last so that a row can leave it out and get com1.
struct EchoCase {
    const char* machine;
    const char* keys;
    std::vector<std::string> words;
    std::vector<std::string> faults;
    const char* port = "com1";
};

// The text reads like a command line; the first row gives "xt 2 com1 q --fault
// base:52000:0001:stuck1".
std::string caseName(const EchoCase& c) {
    std::string name = std::string(c.machine) + " " + c.keys + " " + c.port;
    for (const std::string& w : c.words)
        name += " " + w;
    for (const std::string& f : c.faults)
        name += " --fault " + f;
    return name;
}

void PrintTo(const EchoCase& c, std::ostream* os) {
    *os << caseName(c);
}

// Both sides of the comparison from one run: record is what the watch gathered from the machine,
// echo the bytes that went out through the port. config is kept because naming the chips needs it.
struct Ran {
    host::SessionRecord record;
    vpc::MachineConfig config;
    std::string echo;
};

// Runs the program on a virtual PC with the case's faults and its port attached to a file, while a
// SessionWatch fed by the trace events builds the record. The checks are EXPECTs because
// GoogleTest's ASSERT macros return without a value and do not compile in a function that returns
// one.
Ran runWithEcho(const EchoCase& c, const std::string& path) {
    Ran ran;
    std::string error;
    EXPECT_TRUE(host::buildMachine(c.machine, {}, ran.config, error)) << error;
    vpc::VirtualPc pc(ran.config);
    for (const std::string& spec : c.faults) {
        vpc::Fault fault;
        EXPECT_TRUE(host::parseFaultSpec(spec, ran.config, fault, error)) << error;
        pc.addFault(fault);
    }
    const int port = host::echoPortOfWord(c.port);
    // The same file name is passed for each case, so an echo left by an earlier run is removed
    // before the port is attached.
    std::remove(path.c_str());
    EXPECT_TRUE(pc.attachPort(port, path, error)) << error;
    std::vector<vpc::ScriptKey> script;
    EXPECT_TRUE(host::parseKeyScript(c.keys, script, error)) << error;
    pc.setKeyScript(script);
    host::SessionWatch watch(ran.config, 0);
    pc.setTraceSink([&](const vpc::TraceEvent& e) { watch.onEvent(e, pc); });
    // The port word comes directly after the program name, then the case's words: MEMSIFT com1 q
    // for the first row.
    std::vector<std::string> words = {"MEMSIFT", c.port};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // The cases run memsiftMain one after another in this process, so the program is reset before
    // each run.
    resetProgram();
    const vpc::RunResult r = pc.run(memsiftMain, words);
    EXPECT_NE(r.how, vpc::RunEnd::crash) << r.reason;
    watch.finish(r, pc.screen(), pc.virtualSeconds(), 0);
    watch.noteEnd("");
    ran.record = watch.record();
    ran.echo = test_support::readFile(path);
    return ran;
}

// Decodes an echo through a fresh reader. A piece of 0 feeds it in one call; otherwise the last
// feed is cut to what is left, so 10 bytes in pieces of 3 go in as 3, 3, 3 and 1. finish has to
// follow the last feed, before the record is taken.
host::SessionRecord readBack(const std::string& echo, size_t piece = 0) {
    host::EchoReader reader;
    if (piece == 0) {
        reader.feed(echo.data(), echo.size());
    } else {
        for (size_t at = 0; at < echo.size(); at += piece)
            reader.feed(echo.data() + at, std::min(piece, echo.size() - at));
    }
    reader.finish();
    return reader.record();
}

// The bits a failure's table marks, by bit number alone: the 8-bit table
// does not say which byte of the word it shows.
std::vector<int> bitNumbers(const host::SessionFailure& f) {
    std::vector<int> bits;
    for (const host::page::FailingBit& b : host::page::failingBits(f))
        bits.push_back(b.bit);
    return bits;
}

// An echo tells the bus width but not the machine, so a default config gets a CPU to match: i8088
// for 8, i80286 for any other value.
vpc::MachineConfig busOfEcho(const host::SessionRecord& record) {
    vpc::MachineConfig config;
    config.cpu = record.echo.busWidth == 8 ? vpc::Cpu::i8088 : vpc::Cpu::i80286;
    return config;
}

class EchoReadBack : public testing::TestWithParam<EchoCase> {};

// Compares the run's own record with the one read from its echo. What the echo cannot tell is
// relaxed below: the block move's verdict, the cycle and the board of expanded memory.
TEST_P(EchoReadBack, GivesTheRunsFailuresBanksAndChips) {
    const EchoCase& c = GetParam();
    SCOPED_TRACE(caseName(c));
    const Ran ran = runWithEcho(c, test_support::scratchPath("echo.txt"));
    const host::SessionRecord& run = ran.record;
    // A case whose fault shows nowhere would compare two empty records and pass, so it stops here.
    // A program message counts as well as a failure, which the tiny row relies on.
    ASSERT_GT(run.failureReports + (long long)run.programMessages.size(), 0) << "the case reports nothing";
    // Read whole and in pieces of three bytes, as a slow line brings it.
    for (size_t piece : {size_t(0), size_t(3)}) {
        // Pieces of three bytes split words and line ends between feeds, so the reader has to
        // carry unfinished lines over; both passes must give the same result.
        const host::SessionRecord echo = readBack(ran.echo, piece);
        EXPECT_EQ(echo.echo.damagedReports, 0)
            << (echo.echo.damaged.empty() ? "" : echo.echo.damaged[0].problem);
        EXPECT_EQ(echo.echo.linesOutside, 0);
        EXPECT_EQ(echo.failureReports, run.failureReports);
        EXPECT_EQ(echo.programMessages, run.programMessages);
        ASSERT_EQ(echo.failures.size(), run.failures.size());
        for (size_t i = 0; i < run.failures.size(); ++i) {
            const host::SessionFailure& want = run.failures[i];
            const host::SessionFailure& got = echo.failures[i];
            SCOPED_TRACE("failure " + std::to_string(want.number) + ": " + want.reportLines.front());
            if (want.verdict == "manager" || want.verdict == "block-move") {
                // The program's words are the same for the manager and the block move.
                EXPECT_EQ(got.memory, "expanded or extended");
                EXPECT_EQ(got.verdict, "manager");
            } else {
                EXPECT_EQ(got.memory, want.memory);
                EXPECT_EQ(got.verdict, want.verdict);
            }
            EXPECT_EQ(got.address, want.address);
            EXPECT_EQ(got.bank, want.bank);
            EXPECT_EQ(got.bits, want.bits);
            EXPECT_EQ(bitNumbers(got), bitNumbers(want));
            EXPECT_EQ(got.diagnosis, want.diagnosis);
            EXPECT_EQ(got.line, want.line);
            EXPECT_EQ(got.count, want.count);
            // The bank's start is compared only when the report has no address and the run knows
            // the bank.
            if (want.address.empty() && want.bankStart >= 0) {
                EXPECT_EQ(got.bankStart, want.bankStart);
                EXPECT_EQ(got.bankOnOption, want.bankOnOption);
            }
            // The two calls get different configs: the echo side only a CPU of the right bus
            // width, the run side the real machine. The chips named must still agree.
            EXPECT_EQ(host::chipsNamed(got, busOfEcho(echo)), host::chipsNamed(want, ran.config));
            EXPECT_EQ(got.cycle, -1) << "an echo does not tell the cycle";
        }
        // Expanded pages have no place on a board: their reports do not name it.
        if (std::any_of(run.failures.begin(), run.failures.end(),
                        [](const host::SessionFailure& f) { return f.memory != "expanded"; })) {
            // any_of is also false for an empty failure list, so the board is not compared for a
            // run that gave only program messages.
            EXPECT_EQ(echo.settingsAtEnd.board, run.settingsAtEnd.board);
        }
    }
}

// Test names may hold only letters, digits and underscores, so the rows are named by index, and
// caseName's text goes into the trace and PrintTo instead.
INSTANTIATE_TEST_SUITE_P(
    EveryReport, EchoReadBack,
    testing::Values(
        // Base memory on the 8-bit bus: banks by chip size, the boards' own banks, a high byte.
        EchoCase{"xt", "2", {"q"}, {"base:52000:0001:stuck1"}},
        EchoCase{"xt", "2", {"q", "bxt640"}, {"base:52000:0100:stuck1"}, "lpt1"},
        EchoCase{"pc", "2", {"q", "c16"}, {"base:0C000:0001:stuck1"}},
        EchoCase{"pc", "2", {"q", "bpc256"}, {"parity:base:30000"}},
        EchoCase{"xt", "2", {"q", "c256"}, {"base:9C000:0080:stuck0"}},
        // The board's faults the probes name in place of chips.
        EchoCase{"xt", "2", {"q"}, {"addrline:base:1:3:0"}},
        EchoCase{"xt", "2", {"q", "bxt640"}, {"deadbank:base:1"}},
        EchoCase{"xt", "2", {"q", "m"}, {"refresh:stop"}},
        EchoCase{"at", "2", {"q"}, {"databit:base:13:1:0"}},
        // Base memory on the 16-bit bus, the option card's banks, parity.
        EchoCase{"at", "2", {"q"}, {"base:52000:8001:stuck1"}, "lpt2"},
        EchoCase{"at-type1", "2", {"q", "bat1"}, {"base:90000:0300:stuck1"}},
        EchoCase{"at", "2", {"q"}, {"parity:base:52000"}},
        EchoCase{"at", "2", {"q", "bat2"}, {"parity:base:52000"}},
        // Extended memory: by chip size, on a board, on SIMMs; the block move's statuses.
        EchoCase{"at", "4", {"q"}, {"ext:150000:0001:stuck0"}},
        EchoCase{"at-type1", "4", {"q", "bat1"}, {"ext:150000:8000:flip"}},
        EchoCase{"386", "4", {"q", "bsimm30:1m"}, {"ext:56E658:0001:flip"}},
        EchoCase{"486", "4", {"bsimm72:4m", "c1024"}, {"ext:300000:8000:flip"}},
        EchoCase{"at", "4", {"q"}, {"parity:ext:150000"}},
        // Above 16 MB, a seven-digit address; a data line of a 32-bit bus; an I/O channel check.
        EchoCase{"486", "4", {"q"}, {"ext:1800000:0001:flip"}},
        EchoCase{"386", "4", {"q", "bsimm30:1m"}, {"databit:base:20:1:0"}},
        EchoCase{"at", "2", {"q"}, {"latch:iochk"}}, EchoCase{"at", "4", {"q"}, {"move:2:01"}},
        EchoCase{"at", "4", {"q"}, {"move:2:02"}}, EchoCase{"at", "4", {"q"}, {"move:2:03"}},
        EchoCase{"at", "4", {"q"}, {"move:2:80"}},
        // Expanded memory: read errors and parity by bank, the manager's statuses.
        EchoCase{"at", "3", {"q"}, {"ems:5:0100:0001:flip"}},
        EchoCase{"xt", "3", {"q", "c256", "bxt640"}, {"ems:40:0100:0001:flip"}},
        EchoCase{"at", "3", {"q"}, {"parity:ems:9:0100"}}, EchoCase{"at", "3", {"q"}, {"emm:44:81"}},
        EchoCase{"at", "3", {"q"}, {"emm:44:80"}},
        // A program message that is no failure.
        EchoCase{"tiny", "2", {}, {}}),
    [](const testing::TestParamInfo<EchoCase>& info) { return "case" + std::to_string(info.index); });

// ---------------------------------------------------------------- what a bad line does

const char* const kReport =
    "\rBase memory read error at address 52000\r\n"
    "This address is in the 3rd 128k bank of base RAM.\r\n"
    "                      (1st 512k bank)\r\n"
    "\r\n"
    "Chip bank:        High     Low\r\n"
    "Bit number:     76543210 76543210\r\n"
    "\r\n"
    "Data is:        10010110 10100101\r\n"
    "Data should be: 10010110 10100100\r\n"
    "Error(s):                       ^\r\n"
    "\r\n\r\n";

// The bytes differ per variant but the result may not. Address 52000 divided by 20000 hex, the
// size of a 128k bank, is 2 and a remainder, hence the 3rd bank; the data words differ only in
// their last digit, hence Low:0.
TEST(EchoReader, ReadsEitherPortsLineEndsAndSevenBitLines) {
    std::string report = kReport;
    struct Variant {
        const char* name;
        std::string bytes;
    };
    std::string lfOnly, withParity, formFeeds = "\f" + report + "\f\f";
    // In the parity variant a character with an odd number of set bits gets bit 7: a, 61 hex with
    // three bits, becomes E1, while B, 42 hex with two, stays.
    for (char c : report) {
        if (c != '\r')
            lfOnly += c;
        // Even parity in bit 7, as a 7E1 line read as 8N1 gives it.
        withParity += char(__builtin_parity((unsigned char)c) ? c | 0x80 : c);
    }
    // The twice variant expects one failure as well: the same report again does not add a second
    // entry.
    for (const Variant& v :
         {Variant{"CR LF", report}, Variant{"LF", lfOnly}, Variant{"parity bit", withParity},
          Variant{"form feeds", formFeeds}, Variant{"twice", report + report}}) {
        SCOPED_TRACE(v.name);
        const host::SessionRecord r = readBack(v.bytes);
        ASSERT_EQ(r.failures.size(), 1u);
        EXPECT_EQ(r.failures[0].address, "52000");
        EXPECT_EQ(r.failures[0].bits, "Low:0");
        EXPECT_EQ(r.failures[0].bank, 3);
        EXPECT_EQ(r.echo.damagedReports, 0);
        EXPECT_EQ(r.echo.busWidth, 16);
    }
}

TEST(EchoReader, ADamagedReportIsCountedNeverReadAsAFailure) {
    const std::string report = kReport;
    // Edits the first match in the good report, or in out when an earlier edit is passed in, so
    // that two edits can be chained. from must occur in the text, since replacing at npos throws.
    auto replaced = [&](const std::string& from, const std::string& to, std::string out = "") {
        if (out.empty())
            out = report;
        out.replace(out.find(from), from.size(), to);
        return out;
    };
    struct Damage {
        const char* name;
        std::string bytes;
        std::string problem;  // part of the reason given
    };
    // The changed data bit leaves two differing bits under one caret; the 2nd 128k bank ends at
    // 3FFFF, short of 52000; the 2nd 512k bank starts at 80000, beyond it. The noise byte's
    // literal is split after its escape because the digits that follow would be read as part of
    // it, and its length is 4 + 1 + 4 = 9.
    for (const Damage& d : std::vector<Damage>{
             {"noise byte",
              replaced("10100101", std::string("1010\x01"
                                               "0101",
                                               9)),
              "noise"},
             {"a changed data bit",
              replaced("Data is:        10010110 10100101", "Data is:        10010110 10100111"),
              "does not mark"},
             {"a bank that does not hold the address", replaced("3rd 128k", "2nd 128k"), "not in the"},
             {"a larger bank that does not hold it", replaced("(1st 512k", "(2nd 512k"), "does not hold"},
             {"a cut-off table", report.substr(0, report.find("Data should be")) + "\r\n\r\n", "ends before"},
             {"first line lost", report.substr(report.find("This address")), "first line"},
             {"cut off after its table", report.substr(0, report.find("\r\n\r\n\r\n") + 2), "end did not"},
             {"a bus width the bank size contradicts",
              replaced("(1st 512k", "(2nd 256k", replaced("3rd 128k", "5th 64k")), "bus widths"},
         }) {
        SCOPED_TRACE(d.name);
        const host::SessionRecord r = readBack(d.bytes);
        EXPECT_EQ(r.failures.size(), 0u);
        EXPECT_EQ(r.failureReports, 0);
        ASSERT_EQ(r.echo.damagedReports, 1);
        EXPECT_NE(r.echo.damaged[0].problem.find(d.problem), std::string::npos) << r.echo.damaged[0].problem;
        // A good report after the damaged one still reads.
        const host::SessionRecord after = readBack(d.bytes + report);
        EXPECT_EQ(after.failures.size(), 1u);
        EXPECT_EQ(after.echo.damagedReports, 1);
    }
}

// A report on the XT's board up to its bit table; its chips line ends it.
const char* const kXtBoardTable =
    "\rBase memory read error at address 52000\r\n"
    "This address is in bank 1 of the IBM XT 256KB-640KB system board\r\n"
    "                   (256K-bit chips, type 41256).\r\n"
    "\r\nBit number:     76543210\r\n\r\n"
    "Data is:        10100101\r\n"
    "Data should be: 10100100\r\n"
    "Error(s):              ^\r\n";

// The data differ in bit 0, so D0 is the chip that fits. The unchanged report is read first to
// show that the later refusal comes from the chip name alone.
TEST(EchoReader, AChipsLineThatDisagreesWithTheAddressIsDamaged) {
    const std::string report = std::string(kXtBoardTable) + "Chips to check: D0 of bank 1.\r\n\r\n\r\n";
    EXPECT_EQ(readBack(report).failures.size(), 1u);
    std::string wrong = report;
    wrong.replace(wrong.find("D0 of"), 2, "D5");
    const host::SessionRecord r = readBack(wrong);
    EXPECT_EQ(r.failures.size(), 0u);
    ASSERT_EQ(r.echo.damagedReports, 1);
    EXPECT_NE(r.echo.damaged[0].problem.find("other chips"), std::string::npos);
}

// A board's report that lost its last line (its chips, or the board's fault
// that cleared them) is damaged: its chips would be a guess.
TEST(EchoReader, ABoardsReportWithoutItsLastLineIsDamaged) {
    const std::string report = std::string(kXtBoardTable) + "\r\n\r\n";
    const host::SessionRecord r = readBack(report);
    EXPECT_EQ(r.failures.size(), 0u);
    EXPECT_EQ(r.echo.damagedReports, 1);
    // A parity report on a board's bank ends with its parity chip.
    const std::string parity =
        "\rBase memory parity error in bank 1 of the IBM XT 256KB-640KB system board\r\n"
        "                   (256K-bit chips, type 41256).\r\n"
        "\r\nThis error is directly related to the Parity chip in the above bank.\r\n";
    // The chip line is kept apart so that the same parity text is read once with it and once
    // without: a failure the first time, a damaged report the second.
    const std::string chip = "Parity chip:    the leftmost chip of the row of bank 1.\r\n";
    EXPECT_EQ(readBack(parity + chip + "\r\n\r\n").failures.size(), 1u);
    EXPECT_EQ(readBack(parity + "\r\n\r\n").echo.damagedReports, 1);
}

// With --board, a report counted by chip size is placed on the board's bank.
TEST(EchoReader, TheBoardGivenPlacesAReportThatNamesNone) {
    host::EchoReader reader(4);  // XT640
    const std::string report =
        "\rBase memory read error at address 90000\r\n"
        "This address is in the 10th 64k bank of base RAM.\r\n"
        "                      (3rd 256k bank)\r\n"
        "\r\nBit number:     76543210\r\n\r\n"
        "Data is:        00000000\r\n"
        "Data should be: 11111111\r\n"
        "Error(s):       ^^^^^^^^\r\n"
        "The whole bank does not respond: check its /RAS and /CAS lines, not the chips.\r\n"
        "\r\n\r\n";
    reader.feed(report.data(), report.size());
    reader.finish();
    ASSERT_EQ(reader.record().failures.size(), 1u);
    const host::SessionFailure& f = reader.record().failures[0];
    // By chip size alone this is the 10th 64k and the 3rd 256k bank, and the latter starts at
    // 80000. A bankStart of 90000 therefore shows that the 3 is the board's bank number.
    EXPECT_EQ(f.bank, 3) << "bank 3 of the XT's board, 90000-9FFFF";
    EXPECT_EQ(f.bankStart, 0x90000);
    EXPECT_EQ(f.diagnosis, "dead-bank");
}

// Two captures read together: each report's chips by its own table's bus.
TEST(EchoReader, EachReportIsDrawnByItsOwnBus) {
    const std::string narrow =
        "\rBase memory read error at address 52000\r\n"
        "This address is in the 6th 64k bank of base RAM.\r\n"
        "                      (2nd 256k bank)\r\n"
        "\r\nBit number:     76543210\r\n\r\n"
        "Data is:        10100101\r\n"
        "Data should be: 10100100\r\n"
        "Error(s):              ^\r\n\r\n\r\n";
    // kReport with its bad bit moved from the low to the high byte. The caret has to move with the
    // data, or the marks would not match it; the old caret line is 33 characters long, the new one
    // 24, which ends under bit 0 of High.
    std::string wide = kReport;
    wide.replace(wide.find("10010110 10100101"), 17, "10010111 10100100");
    wide.replace(wide.find("Error(s):                       ^"), 33, "Error(s):              ^");
    const host::SessionRecord r = readBack(narrow + wide);
    ASSERT_EQ(r.failures.size(), 2u);
    EXPECT_TRUE(r.echo.mixedBus);
    // One default config serves both failures, so the right answers can come only from the bus
    // kept with each failure.
    vpc::MachineConfig any;
    EXPECT_EQ(host::chipsNamed(r.failures[0], any), "D0");
    EXPECT_EQ(r.failures[1].bits, "High:0");
    const host::page::Grid grid = host::page::gridFor(r.failures[1], any);
    ASSERT_EQ(grid.rows.size(), 2u) << "the high and the low chip bank";
    EXPECT_NE(grid.rows[0].title.find("High"), std::string::npos);
}

TEST(EchoReader, NoiseOutsideReportsIsCountedAndAnEmptyEchoHasNoFailure) {
    // None of the three lines starts a report, so they count as outside lines and not as damage.
    const host::SessionRecord noise = readBack("ATZ\r\nNO CARRIER\r\n\x7f\x7f garbage\r\n");
    EXPECT_EQ(noise.failureReports, 0);
    EXPECT_EQ(noise.echo.damagedReports, 0);
    EXPECT_EQ(noise.echo.linesOutside, 3);
    const host::SessionRecord empty = readBack("");
    EXPECT_EQ(empty.failureReports, 0);
    // read is true although no byte came, so an empty echo still counts as one that was read.
    EXPECT_TRUE(empty.echo.read);
}

}  // namespace
