// Faults where the program itself lives, through the real binary in both
// modes: under its loaded bytes (found before any test, reported, back to
// DOS), and under its home above them (found again in every cycle).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "tests/support/scratch_dir.h"

using namespace e2e;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Code at 0A00:2000, a word of the report's own code (MEMSIFT.COM goes on
// from a copy with it set right, so the report does not run the damage),
// initialised data, a check word, and a word of the start-up's own check
// code that it runs only to set a damage right (reported where it lies,
// never repaired by running it): each reported as a read error at its
// address, echoed, and the program returns to DOS without testing anything.
TEST(OwnMemory, AFaultUnderTheLoadedImageIsReportedBeforeAnyTestAndTheProgramLeaves) {
    for (const auto& mode : modes()) {
        for (const char* fault : {"base:0C000:0040", "base:0CFFE:1DAB:stuck1", "base:12F00:8000",
                                  "base:13050:0001", "base:0A3F0:0001"}) {
            const std::string echo = test_support::scratchPath("image-echo.txt");
            std::remove(echo.c_str());
            const MemsiftRun run = runMemsift(
                with(mode, {"--machine", "at", "--fault", fault, "--lpt1", echo, "--", "lpt1"}), "", 300);
            const std::string where = std::string(mode.empty() ? "native " : "cpu ") + fault;
            EXPECT_EQ(run.status, 1) << where << run.errors;
            ASSERT_TRUE(endedAs(run, "exit")) << where << ": " << endEvent(run);
            EXPECT_EQ(traceField(run.events("end")[0], "code"), "1") << where;
            const auto failures = run.events("failure");
            ASSERT_EQ(failures.size(), 1u) << where;
            const std::string address = std::string(fault).substr(5, 5);
            EXPECT_EQ(traceField(failures[0], "address"), address) << where;
            EXPECT_EQ(traceField(failures[0], "cycle"), "0") << where;
            EXPECT_EQ(run.events("section").size(), 0u) << where << ": it tested memory";
            EXPECT_NE(
                screenText(run).find("MEMSIFT cannot run from faulty memory: its own bytes at " + address),
                std::string::npos)
                << where;
            EXPECT_NE(readFile(echo).find("Base memory read error at address " + address), std::string::npos)
                << where;
        }
    }
}

// A stuck bit under the home that the loaded bytes agree with, or one in
// the home's 64 KB above them (here: the last word below the stack area,
// past the uninitialised data, which the start-up tests): three cycles,
// continue on error, echoed:
// one report of it per cycle, and the rest of base memory tested each time.
TEST(OwnMemory, AFaultUnderTheHomeIsReportedInEveryCycle) {
    for (const auto& mode : modes()) {
        const std::string echo = test_support::scratchPath("home-echo.txt");
        std::remove(echo.c_str());
        const MemsiftRun run = runMemsift(
            with(mode, {"--machine", "xt", "--fault", "base:199FE:0040", "--lpt1", echo, "--", "lpt1"}),
            "Q13{Enter}2", 300);
        const std::string where = mode.empty() ? "native" : "cpu";
        EXPECT_EQ(run.status, 1) << where << run.errors;
        EXPECT_FALSE(endedAs(run, "crash")) << where << ": " << endEvent(run);
        const auto failures = run.events("failure");
        ASSERT_EQ(failures.size(), 3u) << where;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(traceField(failures[i], "address"), "199FE") << where;
            EXPECT_EQ(traceField(failures[i], "cycle"), std::to_string(i + 1)) << where;
            EXPECT_EQ(traceField(failures[i], "bits"), "6") << where;
        }
        // Each cycle's section resumes after the report and passes the rest.
        size_t passed = 0;
        for (const std::string& e : run.events("section"))
            passed += traceField(e, "result") == "passed" && traceField(e, "memory") == "base";
        EXPECT_EQ(passed, 3u) << where;
        const std::string echoed = readFile(echo);
        EXPECT_EQ(countOf(echoed, "Base memory read error at address 199FE"), 3u) << where;
        EXPECT_EQ(countOf(echoed, "Insufficient Base memory"), 0u) << where;
    }
}

// Continuous testing with a fault under the home, stopped by Esc after
// several cycles: a report in every cycle, never "no room".
TEST(OwnMemory, ContinuousTestingWithAFaultUnderTheHomeGoesOnUntilEsc) {
    for (const auto& mode : modes()) {
        const std::string echo = test_support::scratchPath("continuous-echo.txt");
        std::remove(echo.c_str());
        const MemsiftRun run = runMemsift(
            with(mode, {"--machine", "at", "--fault", "base:199FE:1000:flip", "--lpt1", echo, "--", "lpt1"}),
            "10{Enter}2[{Wait 800}{Esc}]", 300);
        const std::string where = mode.empty() ? "native" : "cpu";
        EXPECT_FALSE(endedAs(run, "crash")) << where << ": " << endEvent(run);
        const auto failures = run.events("failure");
        ASSERT_GE(failures.size(), 3u) << where;
        for (size_t i = 0; i < failures.size(); ++i) {
            EXPECT_EQ(traceField(failures[i], "address"), "199FE") << where;
            EXPECT_EQ(traceField(failures[i], "cycle"), std::to_string(i + 1)) << where;
        }
        EXPECT_EQ(countOf(readFile(echo), "Insufficient Base memory"), 0u) << where;
    }
}

// A parity error anywhere in base memory is reported, never a halt. At the
// first byte of a 64 KB block the start-up's probe reads, in the top block
// the program copies itself into, anywhere else: the base test reports it
// in the bank that holds it (chip size unknown: 128 KB banks on the AT's
// 16-bit bus, 64 KB on the XT's 8-bit one). Under the loaded image
// (0A000h-19FFFh), which the program reads as it runs: a parity report of
// that bank, and the refusal to run from faulty memory.
TEST(OwnMemory, AParityErrorAnywhereIsReportedNeverAHalt) {
    struct Case {
        const char* machine;
        uint32_t address;
        bool underImage;
    };
    const Case cases[] = {{"at", 0x0C000, true},  {"at", 0x12F00, true},  {"at", 0x50000, false},
                          {"at", 0x60000, false}, {"at", 0x90000, false}, {"at", 0x9F010, false},
                          {"at", 0x30010, false}, {"xt", 0x10000, true},  {"xt", 0x50000, false},
                          {"xt", 0x90000, false}, {"xt", 0x20010, false}};
    for (const auto& mode : modes()) {
        for (const Case& c : cases) {
            char spec[32];
            std::snprintf(spec, sizeof spec, "parity:base:%05X", unsigned(c.address));
            const std::string where = std::string(mode.empty() ? "native " : "cpu ") + c.machine + " " + spec;
            std::vector<std::string> args = mode;
            args.insert(args.end(), {"--machine", c.machine, "--fault", spec});
            const MemsiftRun run = runMemsift(args, "2x", 300);
            EXPECT_FALSE(endedAs(run, "crash")) << where << ": " << endEvent(run);
            EXPECT_EQ(run.status, 1) << where << run.errors;
            const auto failures = run.events("failure");
            ASSERT_EQ(failures.size(), 1u) << where;
            EXPECT_EQ(traceField(failures[0], "verdict"), "parity") << where;
            EXPECT_EQ(traceField(failures[0], "memory"), "base") << where;
            const uint32_t bankBytes = std::string(c.machine) == "xt" ? 0x10000 : 0x20000;
            EXPECT_EQ(traceField(failures[0], "bank"), std::to_string(c.address / bankBytes + 1)) << where;
            char refusal[96];
            std::snprintf(refusal, sizeof refusal, "a parity error in its own bytes at %05X.",
                          unsigned(c.address & ~1u));
            if (c.underImage) {
                EXPECT_TRUE(endedAs(run, "exit")) << where << ": " << endEvent(run);
                EXPECT_EQ(traceField(failures[0], "cycle"), "0") << where;
                EXPECT_NE(screenText(run).find(refusal), std::string::npos) << where << screenText(run);
            } else {
                EXPECT_NE(traceField(failures[0], "cycle"), "0") << where;
            }
        }
    }
}

int runsFrom(const char* variable, int fallback) {
    const char* v = std::getenv(variable);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// A seeded slice of the campaign over random places: every one reported as
// a parity error of its own bank, none a halt. tools/accuracy-campaign runs
// the full set (MEMSIFT_PARITY_RUNS natively, MEMSIFT_PARITY_CPU_RUNS on the
// processor).
TEST(OwnMemory, ParityErrorsAtRandomPlacesAreEachReportedInTheirBank) {
    uint32_t state = 0x5EED;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (const auto& mode : modes()) {
        const int runs =
            mode.empty() ? runsFrom("MEMSIFT_PARITY_RUNS", 30) : runsFrom("MEMSIFT_PARITY_CPU_RUNS", 12);
        int reported = 0;
        for (int i = 0; i < runs; ++i) {
            const bool xt = next() % 2 == 0;
            // Above the vector table and the firmware's data, which the base test leaves alone.
            const uint32_t address = 0x1000 + next() % (0xA0000 - 0x1000);
            char spec[32];
            std::snprintf(spec, sizeof spec, "parity:base:%05X", unsigned(address));
            const std::string where =
                std::string(mode.empty() ? "native " : "cpu ") + (xt ? "xt " : "at ") + spec;
            std::vector<std::string> args = mode;
            args.insert(args.end(), {"--machine", xt ? "xt" : "at", "--fault", spec});
            const MemsiftRun run = runMemsift(args, "2x", 300);
            EXPECT_FALSE(endedAs(run, "crash")) << where << ": " << endEvent(run);
            const auto failures = run.events("failure");
            ASSERT_FALSE(failures.empty()) << where;
            EXPECT_EQ(traceField(failures[0], "verdict"), "parity") << where;
            const bool inItsBank =
                traceField(failures[0], "bank") == std::to_string(address / (xt ? 0x10000 : 0x20000) + 1);
            EXPECT_TRUE(inItsBank) << where << ": " << failures[0];
            reported += !endedAs(run, "crash") && traceField(failures[0], "verdict") == "parity" && inItsBank;
        }
        std::printf("parity errors at random places, %s: %d runs, %d reported in their bank\n",
                    mode.empty() ? "native" : "on the processor", runs, reported);
    }
}

// A decoder fault inside the block the program moves into: each word of
// the image held as it went in, yet writing a later one changed an earlier
// one. The move is refused and the word reported, never run.
TEST(OwnMemory, AWordOfTheCopyChangedByALaterWriteIsReportedNotRun) {
    for (const auto& mode : modes()) {
        const std::string where = mode.empty() ? "native" : "cpu";
        const MemsiftRun run =
            runMemsift(with(mode, {"--machine", "xt", "--fault", "af:base:956F1:931D1"}), "Q2");
        EXPECT_EQ(run.status, 1) << where << run.errors;
        EXPECT_FALSE(endedAs(run, "crash")) << where << ": " << endEvent(run);
        const auto failures = run.events("failure");
        ASSERT_FALSE(failures.empty()) << where;
        EXPECT_EQ(traceField(failures[0], "address"), "931D0") << where;
    }
}

// MEMSIFT.COM masks the NMI within its first instructions: only the stack
// word that their processor check pushes and pops (and, on a real PC whose
// instruction fetches latch parity too, their 116 bytes) is read before it.
TEST(OwnMemory, OnlyTheComsFirstInstructionsRunWithTheNmiOpen) {
    if (!cpuModeHere())
        GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    const MemsiftRun first = runMemsift({"--cpu", "--fault", "parity:base:19FFC"}, "2x", 300);
    EXPECT_TRUE(endedAs(first, "crash")) << endEvent(first);
    const MemsiftRun after = runMemsift({"--cpu", "--fault", "parity:base:19FFA"}, "2x", 300);
    EXPECT_FALSE(endedAs(after, "crash")) << endEvent(after);
}

}  // namespace
