// MEMSIFT.COM on the emulated processor against the native build, from one
// table: the same input must give the same screens, reports, trace events
// and status. What may differ is only what follows the instruction timing:
// the performance index, the ticks at which events happen, and the
// refresh and timer bits that a read of port 61h happens to catch.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e_harness.h"

using namespace e2e;

namespace {

bool cpuModeHere() {
    static const int status = runMemsift({"--cpu"}, "").status;
    return status == 0;
}

std::vector<std::string> comparableScreen(const MemsiftRun& run) {
    static const std::regex rpi("RPI = [0-9]+\\.[0-9]");
    std::vector<std::string> rows;
    for (const std::string& row : run.screen)
        rows.push_back(std::regex_replace(row, rpi, "RPI = ?"));
    return rows;
}

std::vector<std::string> comparableTrace(const MemsiftRun& run) {
    static const std::regex tick("\"tick\":[0-9]+,");
    static const std::regex port61("(\"port\":97,\"value\":)([0-9]+)");
    std::vector<std::string> lines;
    for (const std::string& line : run.trace) {
        std::string l = std::regex_replace(line, tick, "");
        std::smatch m;
        if (std::regex_search(l, m, port61))
            l = m.prefix().str() + m[1].str() + std::to_string(std::stoi(m[2].str()) & ~0x30) +
                m.suffix().str();
        lines.push_back(l);
    }
    return lines;
}

struct ModeCase {
    std::vector<std::string> args;
    const char* keys;
};

const ModeCase kModeCases[] = {
    // Every preset through a whole cycle: relocation, unhooking, the
    // locked and the too-small machine, handle 0000h.
    {{"--machine", "at"}, "7"},
    {{"--machine", "xt"}, "7"},
    {{"--machine", "pc"}, "7"},
    {{"--machine", "at-tsr"}, "7"},
    {{"--machine", "at-locked"}, "7"},
    {{"--machine", "at-ems4"}, "3"},
    {{"--machine", "tiny"}, "7"},
    // The repeat dialog, both polarities; exit, reboot and the usage text.
    {{"--machine", "xt"}, "12{Enter}2"},
    {{"--machine", "at"}, "{Esc}"},
    {{"--machine", "xt"}, "2x{Esc}"},
    {{"--machine", "at", "--", "X"}, ""},
    // Every fault kind; quit, and continue one bank lower.
    {{"--machine", "at", "--fault", "base:30000:0080"}, "2"},
    {{"--machine", "xt", "--fault", "base:1FFFF:8001:stuck0:2"}, "Q2"},
    {{"--machine", "at", "--fault", "base:51234:0081"}, "Q2x"},
    {{"--machine", "at", "--fault", "ext:100FFF:0100"}, "4"},
    {{"--machine", "at", "--fault", "ext:1FFFFE:FFFF:flip:1"}, "Q4"},
    {{"--machine", "at", "--fault", "ems:5:3FFE:0001"}, "3"},
    {{"--machine", "at", "--fault", "ems:0:1000:8000:stuck0:3"}, "Q3"},
    {{"--machine", "at", "--fault", "parity:base:30000"}, "2"},
    {{"--machine", "at", "--fault", "parity:ems:3:10"}, "Q3"},
    {{"--machine", "at", "--fault", "parity:ext:100010"}, "4"},
    {{"--machine", "at", "--fault", "latch:parity"}, "P2"},
    {{"--machine", "xt", "--fault", "latch:iochk"}, "P2"},
    {{"--machine", "at", "--fault", "move:3:1"}, "4"},
    {{"--machine", "at", "--fault", "emm:44:80"}, "3"},
    {{"--machine", "at", "--fault", "parity:base:30000"}, "P2"},  // the NMI halts the machine
};

class CpuMode : public testing::TestWithParam<ModeCase> {};

TEST_P(CpuMode, TheProgramOnTheProcessorDoesWhatTheNativeBuildDoes) {
    if (!cpuModeHere())
        GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    const ModeCase& c = GetParam();
    std::vector<std::string> cpuArgs = {"--cpu"};
    cpuArgs.insert(cpuArgs.end(), c.args.begin(), c.args.end());
    const MemsiftRun native = runMemsift(c.args, c.keys);
    const MemsiftRun cpu = runMemsift(cpuArgs, c.keys, 300);
    EXPECT_EQ(cpu.status, native.status) << cpu.errors;
    EXPECT_EQ(comparableScreen(cpu), comparableScreen(native));
    EXPECT_EQ(comparableTrace(cpu), comparableTrace(native));
    EXPECT_EQ(cpu.events("end").size(), 1u);
    EXPECT_FALSE(cpu.trace.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, CpuMode, testing::ValuesIn(kModeCases));

std::string writeFile(const std::string& name, size_t bytes) {
    const std::string path = std::string("/tmp/memsift-cpu-") + name;
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, '\x90');
    return path;
}

TEST(CpuModeInput, BadComPathsAreRefused) {
    if (!cpuModeHere())
        GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--cpu", "--com", "/nonexistent/MEMSIFT.COM"},
         "--com /nonexistent/MEMSIFT.COM: not a readable file"},
        {{"--cpu", "--com", "/tmp"}, "--com /tmp: not a readable file"},
        {{"--cpu", "--com", writeFile("empty.com", 0)}, "0 bytes; a COM program has 1 to 65,278"},
        {{"--cpu", "--com", writeFile("big.com", 65279)}, "65279 bytes; a COM program has 1 to 65,278"},
        {{"--cpu", "--com="}, "--com: the path is empty"},
        {{"--com", "MEMSIFT.COM"}, "--com names the program for --cpu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const MemsiftRun run = runMemsift(c.args, "");
        EXPECT_EQ(run.status, 64);
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
        EXPECT_TRUE(run.trace.empty());
    }
}

}  // namespace
