// MEMSIFT.COM on the emulated processor against the native build, from one
// table: the same input must give the same screens, reports, trace events
// and status. What may differ is only what follows the instruction timing:
// the performance index, the ticks at which events happen, and the
// refresh and timer bits that a read of port 61h happens to catch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e_harness.h"
#include "tests/support/scratch_dir.h"

using namespace e2e;

namespace {

std::vector<std::string> comparableScreen(const MemsiftRun& run) {
    static const std::regex rpi("RPI = [0-9]+\\.[0-9] *");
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

// A note's length in ticks follows where in a tick it began: the same
// tune on other code may sound one tick longer or shorter. The trace
// without those lengths, and the lengths apart.
struct TraceAndNotes {
    std::vector<std::string> trace;
    std::vector<int> noteTicks;
};

TraceAndNotes withNotesApart(const MemsiftRun& run) {
    static const std::regex ticks("(\"event\":\"note\".*\"ticks\":)([0-9]+)");
    TraceAndNotes out;
    for (const std::string& line : comparableTrace(run)) {
        std::smatch m;
        if (std::regex_search(line, m, ticks)) {
            out.noteTicks.push_back(std::stoi(m[2].str()));
            out.trace.push_back(m.prefix().str() + m[1].str() + "?" + m.suffix().str());
        } else {
            out.trace.push_back(line);
        }
    }
    return out;
}

struct ModeCase {
    std::vector<std::string> args;
    const char* keys;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    for (const std::string& a : c.args)
        *os << a << ' ';
    *os << "keys \"" << c.keys << '"';
}

const ModeCase kModeCases[] = {
    // Every preset through a whole cycle: relocation, unhooking, the
    // locked and the too-small machine, handle 0000h.
    {{"--machine", "at"}, "7"},
    {{"--machine", "xt"}, "7"},
    {{"--machine", "pc"}, "7"},
    {{"--machine", "at-tsr"}, "7"},
    {{"--machine", "at-locked"}, "7"},
    {{"--machine", "at-ems4"}, "7"},
    {{"--machine", "tiny"}, "7"},
    // The machines MEMSIFT.COM runs on: above 16 MB where the firmware's
    // move reaches, or the part above it named; EMS 4.0's 32 MB.
    {{"--machine", "386"}, "6"},
    {{"--machine", "486-ems4"}, "5"},
    {{"--machine", "486", "--fault", "ext:2000000:0040"}, "4"},
    {{"--machine", "386", "--set", "move_base_high=false"}, "4"},
    // Resident handlers in the way: two deep under the timer and keyboard
    // (the unhook would hand the vectors to one the test overwrites), and
    // one under INT 16h, through which every key is read.
    {{"--machine", "at-tsr", "--set", "resident_underneath=true"}, "7"},
    {{"--machine", "at", "--set", "int16=tsr-plain"}, "7"},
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
    // Boards chosen by the word and by the B key: bank, chip, SIMM and
    // parity chip names, the status line and the help page.
    {{"--machine", "xt", "--fault", "base:92000:0004", "--", "bxt640"}, "2"},
    {{"--machine", "at-type3", "--fault", "ext:120000:8000", "--", "BAT2"}, "4"},
    {{"--machine", "at", "--fault", "base:92000:1030", "--", "bcpq2"}, "2"},
    {{"--machine", "at", "--fault", "ext:180002:0101", "--", "bsimm30:256k"}, "4"},
    {{"--machine", "at-type1", "--fault", "parity:base:50010", "--", "bat1"}, "2"},
    {{"--machine", "at"}, "bbbbbbb{F1}b{Esc}{Esc}bbbbbbbbbbb"},
    // The cell models: the processor's stores reach the cells as the native build's do.
    {{"--machine", "xt", "--fault", "tf:base:52345.3:down"}, "Q12{Enter}2"},
    {{"--machine", "at", "--fault", "cf:base:50110.3:50010.3:inv-up"}, "Q12{Enter}2"},
    {{"--machine", "at", "--fault", "af:ext:150010:150110"}, "4"},
    {{"--machine", "xt", "--fault", "addrline:base:3:2:1"}, "Q2"},
    {{"--machine", "at", "--fault", "deadbank:base:1", "--", "bat2"}, "Q2"},
    {{"--machine", "xt", "--fault", "pcell:base:52345:1"}, "2"},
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
    const TraceAndNotes cpuTrace = withNotesApart(cpu), nativeTrace = withNotesApart(native);
    EXPECT_EQ(cpuTrace.trace, nativeTrace.trace);
    ASSERT_EQ(cpuTrace.noteTicks.size(), nativeTrace.noteTicks.size());
    for (size_t i = 0; i < cpuTrace.noteTicks.size(); ++i)
        EXPECT_LE(std::abs(cpuTrace.noteTicks[i] - nativeTrace.noteTicks[i]), 1) << "note " << i;
    EXPECT_EQ(cpu.events("end").size(), 1u);
    EXPECT_FALSE(cpu.trace.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, CpuMode, testing::ValuesIn(kModeCases));

// The native runs of the program's loops and its data pages mapped apart
// are only a faster way to the same machine: screens, traces (ticks
// included) and status as with every instruction on the emulator.
const ModeCase kShortcutCases[] = {
    {{"--machine", "at"}, "7"},
    {{"--machine", "xt"}, "12{Enter}7"},
    {{"--machine", "at-tsr"}, "7"},    // the resident's code under the test: its translations go
    {{"--machine", "486-ems4"}, "5"},  // a manager that maps its frame pages
    {{"--machine", "at", "--set", "int10=tsr"}, "6"},  // the text's INT 10h through a resident
    {{"--machine", "at"}, "10{Enter}7[x{Wait 1500}{Esc}]"},
    {{"--machine", "at", "--fault", "base:30000:0080"}, "Q2"},
    {{"--machine", "xt", "--fault", "base:1FFFF:8001:stuck0:2"}, "Q2"},
    {{"--machine", "at", "--fault", "base:19F00:0101:flip:3"}, "Q2"},  // in the program's stack page
    {{"--machine", "at", "--fault", "base:0A3F0:0001"}, "2"},          // under the loaded image
    // Placing the image finds the fault: after its second write, and after its first.
    {{"--machine", "at", "--fault", "base:95000:0001:stuck1"}, "Q2"},
    {{"--machine", "at", "--fault", "base:0C000:0001:stuck0"}, "Q2"},
    {{"--machine", "at", "--fault", "ems:5:3FFE:0001"}, "Q3"},
    {{"--machine", "at", "--fault", "ems:0:1000:8000:stuck0:3"}, "Q3"},
    {{"--machine", "at", "--fault", "ext:100FFF:0100"}, "Q4"},
    {{"--machine", "at", "--fault", "parity:base:50010"}, "2"},
    {{"--machine", "at", "--fault", "parity:ems:3:10"}, "Q3"},
    {{"--machine", "at", "--fault", "base:40000:1:flip:3", "--fault", "ems:9:20:2", "--fault",
      "ext:140000:4:stuck1:2"},
     "Q7"},
    {{"--machine", "xt", "--fault", "tf:base:52345.3:down"}, "Q12{Enter}2"},
    {{"--machine", "at", "--fault", "cf:base:50010.3:50110.3:st01"}, "Q2"},
};

class CpuShortcuts : public testing::TestWithParam<ModeCase> {};

TEST_P(CpuShortcuts, EveryRunMatchesTheProcessorAlone) {
    if (!cpuModeHere())
        GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    const ModeCase& c = GetParam();
    std::vector<std::string> args = {"--cpu"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const MemsiftRun fast = runMemsift(args, c.keys, 300);
    setenv("MEMSIFT_EMULATE_ALL", "1", 1);
    const MemsiftRun reference = runMemsift(args, c.keys, 300);
    unsetenv("MEMSIFT_EMULATE_ALL");
    EXPECT_EQ(fast.status, reference.status) << fast.errors;
    EXPECT_EQ(fast.screen, reference.screen);
    EXPECT_EQ(fast.trace, reference.trace);
    EXPECT_FALSE(fast.trace.empty());
    EXPECT_EQ(fast.events("end").size(), 1u);
    EXPECT_TRUE(reference.events("end").at(0).find("crash") == std::string::npos) << reference.errors;
}

INSTANTIATE_TEST_SUITE_P(Table, CpuShortcuts, testing::ValuesIn(kShortcutCases));

std::string writeFile(const std::string& name, size_t bytes) {
    const std::string path = test_support::scratchPath(name);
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
        {{"--cpu", "--com", writeFile("empty.com", 0)}, "0 bytes; a COM program has 1 to 65,277"},
        // One byte more than fits: loaded, it would have lost its last byte.
        {{"--cpu", "--com", writeFile("big.com", 65278)}, "65278 bytes; a COM program has 1 to 65,277"},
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

namespace {

std::string writeProgram(const std::string& name, std::vector<uint8_t> bytes) {
    bytes.resize(std::max<size_t>(bytes.size(), 0x40), 0x90);  // NOP padding: room for a damaged byte
    const std::string path = test_support::scratchPath(name + ".com");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Small programs that do what would crash a real PC, and one that does not.
TEST(CpuModeStrict, WrongProgramsEndAsCrashes) {
    if (!cpuModeHere())
        GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    struct Case {
        const char* name;
        std::vector<uint8_t> program;  // at 0100h
        int status;
        const char* says;  // in the crash line, or the end event
        std::vector<std::string> options = {};
    };
    // Copies itself to 5000h and jumps in (it never gets to the INT 21h there).
    const std::vector<uint8_t> copier = {0xBE, 0x00, 0x00, 0xBF, 0x00, 0x00, 0xB8, 0x00, 0x50,
                                         0x8E, 0xC0, 0xB9, 0x00, 0x02, 0xFC, 0xF3, 0xA4, 0xEA,
                                         0x16, 0x01, 0x00, 0x50, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    const Case cases[] = {
        {"exits", {0xB8, 0x05, 0x4C, 0xCD, 0x21}, 0, "\"how\":\"exit\",\"code\":5"},
        // JMP FAR 5000:0000, where no copy of it is.
        {"jumps-away", {0xEA, 0x00, 0x00, 0x00, 0x50}, 70, "the program ran outside its image, at 5000:0000"},
        // Copies itself to 5000h, damages byte 0130h of the copy, jumps in.
        {"damaged-copy",
         {0xBE, 0x00, 0x00, 0xBF, 0x00, 0x00, 0xB8, 0x00, 0x50, 0x8E, 0xC0,
          0xB9, 0x00, 0x02, 0xFC, 0xF3, 0xA4, 0x26, 0xC6, 0x06, 0x30, 0x01,
          0xAA, 0xEA, 0x1C, 0x01, 0x00, 0x50, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
         70,
         "continued in a damaged copy of the program at 5000:0000: byte 5000:0130 holds AAh, not 90h"},
        // MOV SP,0104h (into its own code), then INT 21h.
        {"leaves-stack", {0xBC, 0x04, 0x01, 0xB8, 0x00, 0x4C, 0xCD, 0x21}, 70, "the program left its stack"},
        // Points INT 16h at 5000:0000 and calls it.
        {"bad-vector",
         {0x31, 0xC0, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x58, 0x00, 0x00, 0x00,
          0x26, 0xC7, 0x06, 0x5A, 0x00, 0x00, 0x50, 0xB4, 0x00, 0xCD, 0x16},
         70,
         "INT 16h went to 5000:0000"},
        // INT 21h AH=09h, a function this machine does not offer.
        {"unmodelled", {0xB4, 0x09, 0xBA, 0x00, 0x00, 0xCD, 0x21}, 70, "INT 21h AX=0900h"},
        // Faulty RAM under its first instruction: a real processor would run something else.
        {"faulty-code",
         {0xB8, 0x05, 0x4C, 0xCD, 0x21},
         70,
         "ran code from faulty memory: byte 0A00:0100 reads back as B9h, not B8h",
         {"--fault", "base:A100:0001"}},
        // A copy read through faulty RAM is a damaged copy, though it matches what was read.
        {"copy-through-fault",
         copier,
         70,
         "continued in a damaged copy of the program at 5000:0000: byte 5000:0130 holds 98h, not 90h",
         {"--fault", "base:A130:0008:stuck1"}},
        // Overwrites the first byte of the resident timer handler at
        // 0600:0100, then waits with interrupts enabled.
        // An instruction the machine's processor does not have: what an 8088
        // would run in its place is anything but the program.
        {"386-on-pc",
         {0x66, 0x31, 0xC0, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
         70,
         "the 8088 has no such instruction: the 80386's operand-size prefix (66h) at 0A00:0100",
         {"--machine", "pc"}},
        {"186-on-xt",
         {0x6A, 0x00, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
         70,
         "the 8088 has no such instruction: the 80186's PUSH immediate (6Ah) at 0A00:0100",
         {"--machine", "xt"}},
        {"186-on-at", {0x6A, 0x00, 0x58, 0xB8, 0x00, 0x4C, 0xCD, 0x21}, 0, "\"how\":\"exit\",\"code\":0"},
        {"386-on-at",
         {0x0F, 0xB6, 0xC0, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
         70,
         "the 80286 has no such instruction: a 0Fh instruction of the 80386 (0F B6h) at 0A00:0100"},
        {"destroyed-handler",
         {0xB8, 0x00, 0x06, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x00, 0x01, 0xCC,
          0xFB, 0x31, 0xC9, 0xE2, 0xFE, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
         70,
         "INT 08h reached the overwritten handler of a resident program at 0600:0100",
         {"--machine", "at-tsr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--cpu", "--com", writeProgram(c.name, c.program)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const MemsiftRun run = runMemsift(args, "");
        EXPECT_EQ(run.status, c.status) << run.errors;
        ASSERT_EQ(run.events("end").size(), 1u);
        const std::string end = run.events("end")[0];
        EXPECT_NE((c.status == 0 ? end : run.errors).find(c.says), std::string::npos) << end << run.errors;
    }
}

// What the processor leaves on the stack shows the interrupt path ran as
// code: the frame an interrupt pushes, and each resident handler's saved
// registers and call on to the handler behind it. The programs fill the 64
// bytes under SP = F000h, wait, and exit with how deep the writes went (FFh:
// no tick came, or the key read was wrong).
TEST(CpuModeInterrupts, FramesAndResidentHandlersRunOnTheProcessor) {
    if (!cpuModeHere())
        GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    // CLI; MOV SP,F000h; ES = CS; fill ES:EFC0h..EFFFh with AAh.
    const std::vector<uint8_t> fill = {0xFA, 0xBC, 0x00, 0xF0, 0x8C, 0xC8, 0x8E, 0xC0, 0xBF, 0xC0,
                                       0xEF, 0xB9, 0x40, 0x00, 0xB0, 0xAA, 0xFC, 0xF3, 0xAA};
    // Then: the lowest byte that changed, F000h minus its offset, as the exit code.
    const std::vector<uint8_t> depth = {0xBF, 0xC0, 0xEF, 0x26, 0x80, 0x3D, 0xAA, 0x75, 0x03, 0x47, 0xEB,
                                        0xF7, 0xB8, 0x00, 0xF0, 0x29, 0xF8, 0xB4, 0x4C, 0xCD, 0x21};
    // STI and wait (a bounded loop) for the tick count at 0040:006Ch to move.
    std::vector<uint8_t> tick = fill;
    tick.insert(tick.end(), {0xB8, 0x40, 0x00, 0x8E, 0xD8, 0x8B, 0x1E, 0x6C, 0x00, 0x31, 0xC9, 0xFB, 0x3B,
                             0x1E, 0x6C, 0x00, 0x75, 0x07, 0xE2, 0xF8, 0xB8, 0xFF, 0x4C, 0xCD, 0x21, 0xFA});
    tick.insert(tick.end(), depth.begin(), depth.end());
    // STI; INT 16h AH=00h, which must give 'x'.
    std::vector<uint8_t> key = fill;
    key.insert(key.end(),
               {0xFB, 0xB4, 0x00, 0xCD, 0x16, 0x3C, 0x78, 0x74, 0x05, 0xB8, 0xFF, 0x4C, 0xCD, 0x21});
    key.insert(key.end(), depth.begin(), depth.end());
    const std::string tickProgram = writeProgram("tick-depth", tick),
                      keyProgram = writeProgram("key-depth", key);
    const std::vector<std::string> underneath = {"--machine", "at-tsr", "--set", "resident_underneath=true"};
    struct Case {
        std::vector<std::string> machine;
        int timer;     // the timer interrupt's frame, and 12 bytes per resident handler
        int keyboard;  // the key read's frame, the keyboard interrupt's on top of it while it waits
    };
    const Case cases[] = {
        {{"--machine", "at"}, 6, 12},
        {{"--machine", "pc"}, 6, 12},
        {{"--machine", "at-tsr"}, 18, 24},
        {underneath, 30, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.machine));
        for (const auto& [program, deepest] :
             {std::pair{tickProgram, c.timer}, std::pair{keyProgram, c.keyboard}}) {
            std::vector<std::string> args = {"--cpu", "--com", program};
            args.insert(args.end(), c.machine.begin(), c.machine.end());
            const MemsiftRun run = runMemsift(args, "x");
            EXPECT_EQ(run.status, 0) << run.errors;
            ASSERT_EQ(run.events("end").size(), 1u) << program;
            EXPECT_NE(run.events("end")[0].find("\"code\":" + std::to_string(deepest) + "}"),
                      std::string::npos)
                << program << ": " << run.events("end")[0];
        }
    }
}

// INT 11h and 12h give the words the power-on self test left at 0040:0010
// and 0040:0013. The programs exit with AH of the equipment word (printers
// in bits 7-6, serial ports in bits 3-1) and the memory size in 16 KB.
TEST(CpuModeServices, EquipmentAndMemorySizeComeFromTheDataArea) {
    if (!cpuModeHere())
        GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    // INT 11h; MOV AL,AH; MOV AH,4Ch; INT 21h
    const std::string equipment = writeProgram("equipment", {0xCD, 0x11, 0x88, 0xE0, 0xB4, 0x4C, 0xCD, 0x21});
    // INT 12h; MOV CL,4; SHR AX,CL; MOV AH,4Ch; INT 21h
    const std::string memory =
        writeProgram("memory-size", {0xCD, 0x12, 0xB1, 0x04, 0xD3, 0xE8, 0xB4, 0x4C, 0xCD, 0x21});
    struct Case {
        std::vector<std::string> options;
        const std::string& program;
        int code;
    };
    const Case cases[] = {
        {{"--machine", "at"}, equipment, 0x84},  // two printers, two serial ports
        {{"--machine", "at", "--set", "printers=1"}, equipment, 0x44},
        {{"--machine", "at"}, memory, 640 / 16},
        {{"--machine", "tiny"}, memory, 128 / 16},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--cpu", "--com", c.program};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const MemsiftRun run = runMemsift(args, "");
        EXPECT_EQ(run.status, 0) << run.errors;
        ASSERT_EQ(run.events("end").size(), 1u);
        EXPECT_NE(run.events("end")[0].find("\"code\":" + std::to_string(c.code) + "}"), std::string::npos)
            << run.events("end")[0];
    }
}

}  // namespace
