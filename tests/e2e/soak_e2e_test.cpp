// A long unattended run, as a repairer leaves a machine cycling overnight
// with errors echoed to a printer: a fault there from the start, one that
// appears late and heals, one that appears late and stays. Every report must
// belong to a fault active at that moment, and the log, the echo and the
// page must agree on the counts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_dir.h"

using namespace e2e;

namespace {

constexpr double kTicksPerSecond = 1193182.0 / 65536;

struct LateFault {
    const char* spec;
    const char* address;  // as the reports print it
    double appearSeconds;
    int mostReports;  // -1: no bound
};

struct Soak {
    const char* name;
    bool cpu;
    int cycles;
};

void PrintTo(const Soak& s, std::ostream* out) {
    *out << s.name;
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class SoakRun : public testing::TestWithParam<Soak> {};

TEST_P(SoakRun, EveryReportIsOfAnActiveFaultAndTheRecordsAgree) {
    const Soak& soak = GetParam();
    if (soak.cpu && runMemsift({"--cpu"}, "").status != 0)
        GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    // 256 KB: the program's home below 1A000h, its top block from 30000h;
    // the faults lie in neither, in one 64 KB bank.
    const std::vector<LateFault> faults = {
        {"base:20000:1:stuck1", "20000", 0, -1},
        {"base:24000:0100:flip:3@5m", "24000", 300, 3},
        {"base:2C000:8000@00:10:00", "2C000", 600, -1},
    };
    const std::string dir = test_support::scratchPath(soak.name);
    const std::string log = dir + ".log", echo = dir + ".lpt", page = dir + ".html";
    std::vector<std::string> args = {"--machine", "xt", "--set", "ram_kb=256", "--speed",  "max",
                                     "--lpt1",    echo, "--log", log,          "--report", page};
    if (soak.cpu)
        args.insert(args.begin(), "--cpu");
    for (const LateFault& f : faults) {
        args.push_back("--fault");
        args.push_back(f.spec);
    }
    for (const char* word : {"--", "q", "lpt1"})
        args.push_back(word);
    const MemsiftRun run = runMemsift(args, "1" + std::to_string(soak.cycles) + "{Enter}2", 600);
    ASSERT_EQ(run.status, 1) << run.errors;
    ASSERT_TRUE(endedAs(run, "keys-used-up")) << endEvent(run);

    // Each report at the address of a fault that had appeared by then.
    std::map<std::string, int> reports;
    const std::vector<std::string> failures = run.events("failure");
    for (const std::string& event : failures) {
        const std::string address = traceField(event, "address");
        const double seconds = std::stod(traceField(event, "tick")) / kTicksPerSecond;
        const LateFault* fault = nullptr;
        for (const LateFault& f : faults)
            fault = address == f.address ? &f : fault;
        ASSERT_NE(fault, nullptr) << event;
        EXPECT_GE(seconds, fault->appearSeconds) << event;
        ++reports[address];
    }
    for (const LateFault& f : faults) {
        EXPECT_GE(reports[f.address], 1) << f.spec;
        if (f.mostReports >= 0) {
            EXPECT_LE(reports[f.address], f.mostReports) << f.spec << ": it heals";
        }
    }
    const std::vector<std::string> appeared = run.events("fault");
    ASSERT_EQ(appeared.size(), 2u);
    EXPECT_EQ(traceField(appeared[0], "appeared"), "1");
    EXPECT_EQ(traceField(appeared[1], "appeared"), "2");

    // The log, the echo and the page: the same count.
    const size_t n = failures.size();
    const std::string logText = test_support::readFile(log);
    EXPECT_NE(logText.find("summary: " + std::to_string(soak.cycles) + " cycles completed, " +
                           std::to_string(n) + " failures reported"),
              std::string::npos)
        << logText.substr(logText.size() > 400 ? logText.size() - 400 : 0);
    // Each of the three distinct places' first reports in full (the pattern
    // and its complement are two failures each), then a line now and then;
    // the echo has every one.
    const int full = occurrences(logText, "as on the screen:");
    EXPECT_GE(full, 3);
    EXPECT_LE(full, 6 * 3);  // three reports in full of each
    EXPECT_LT(logText.size(), 64u << 10);
    EXPECT_NE(logText.find("5:00 machine] fault base:24000:0100:flip:3@5m appeared"), std::string::npos);
    EXPECT_NE(logText.find("10:00 machine] fault base:2C000:8000@00:10:00 appeared"), std::string::npos);
    EXPECT_EQ(occurrences(test_support::readFile(echo), "Base memory read error at address"), int(n));
    const std::string html = test_support::readFile(page);
    EXPECT_LT(html.size(), 2u << 20);
    EXPECT_NE(html.find(std::to_string(n) + " failures (3 distinct)"), std::string::npos);
    EXPECT_EQ(occurrences(html, "<section class=\"failure\""), 3);
    const std::regex seen("Seen (\\d+) times");
    int counted = 0, sections = 0;
    for (std::sregex_iterator i(html.begin(), html.end(), seen), end; i != end; ++i, ++sections)
        counted += std::stoi((*i)[1]);
    // A section seen once says nothing of its count.
    EXPECT_EQ(counted + (3 - sections), int(n));
    EXPECT_NE(html.find("base:2C000:8000@00:10:00 at 10:00 machine time"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Soak, SoakRun,
                         testing::Values(Soak{"native-1000-cycles", false, 1000},
                                         Soak{"cpu-20-cycles", true, 20}));

// Every kind of fault given a time stays away until then, natively and on
// the processor: no report before it, at least one after.
struct LateKind {
    const char* spec;
    const char* keys;  // four cycles of the kind the fault is in
};

void PrintTo(const LateKind& k, std::ostream* out) {
    *out << k.spec;
}

class LateFaultKind : public testing::TestWithParam<LateKind> {};

TEST_P(LateFaultKind, IsReportedOnlyAfterItAppears) {
    const LateKind& k = GetParam();
    for (const bool cpu : {false, true}) {
        if (cpu && runMemsift({"--cpu"}, "").status != 0)
            continue;
        std::vector<std::string> args = {"--fault", k.spec, "--lpt1", test_support::scratchPath("late.lpt"),
                                         "--",      "lpt1"};
        if (cpu)
            args.insert(args.begin(), "--cpu");
        const MemsiftRun run = runMemsift(args, k.keys);
        ASSERT_EQ(run.status, 1) << run.errors;
        const std::vector<std::string> failures = run.events("failure");
        ASSERT_FALSE(failures.empty()) << (cpu ? "--cpu " : "") << k.spec;
        for (const std::string& event : failures)
            EXPECT_GE(std::stod(traceField(event, "tick")) / kTicksPerSecond, 15.0)
                << (cpu ? "--cpu " : "") << event;
        ASSERT_EQ(run.events("fault").size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LateFaultKind,
                         testing::Values(LateKind{"base:52344:0004@15s", "14{Enter}2"},
                                         LateKind{"ext:150010:1:stuck1@15s", "14{Enter}4"},
                                         LateKind{"ems:5:0100:0200@15s", "14{Enter}3"},
                                         LateKind{"parity:base:50010@15s", "14{Enter}2"},
                                         LateKind{"parity:ext:150000@15s", "14{Enter}4"},
                                         LateKind{"parity:ems:3:10@15s", "14{Enter}3"},
                                         LateKind{"move:20:03@15s", "14{Enter}4"},
                                         LateKind{"emm:44:80@15s", "14{Enter}3"},
                                         LateKind{"latch:iochk@15s", "14{Enter}2"}));

}  // namespace
