// Sound verdicts on machines as they are in the field: INT 15h hooked by a
// memory manager, faults where the program moves itself, stuck bits that
// match the pattern, latches left set, an EMS 4.0 manager's handle 0000h.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e_harness.h"

using namespace e2e;

namespace {

// The seed of a base unit: high byte of the segment, then its complement.
uint16_t unitSeed(uint16_t segment) {
    const unsigned high = segment >> 8;
    return static_cast<uint16_t>(high << 8 | (~high & 0xFF));
}

uint16_t lowestSetBit(uint16_t v) {
    return static_cast<uint16_t>(v & -v);
}

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// A resident memory manager owns INT 15h on every 386: the machine is still
// an AT, its latches are at 61h, and A0h is its second interrupt controller.
TEST(RealMachines, AnAtWithInt15hHookedGetsNoFalseVerdict) {
    struct Case {
        const char* machine;
        const char* keys;
        const char* shown;
    };
    const Case cases[] = {
        {"at", "2", "Base memory test complete"},
        {"at", "3", "Expanded memory test complete"},
        {"at-tsr", "2", "Base memory test complete"},
        {"at-ems4", "2", "Base memory test complete"},
        {"at-ems4", "3", "Expanded memory test complete"},
        {"at-locked", "3", "Expanded memory test complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + c.keys);
        const MemsiftRun run = runMemsift({"--machine", c.machine, "--set", "int15=tsr"}, c.keys);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(run.events("failure").empty()) << screenText(run);
        EXPECT_NE(screenText(run).find(c.shown), std::string::npos) << screenText(run);
        for (const std::string& e : run.events("port"))
            EXPECT_NE(traceField(e, "port"), "160") << "a write to A0h on an AT: " << e;
        EXPECT_TRUE(run.events("pic").empty());
    }
    // A real fault on that machine is still found and diagnosed.
    const MemsiftRun run = runMemsift({"--set", "int15=tsr", "--fault", "base:52344:0100"}, "2");
    const auto failures = run.events("failure");
    ASSERT_EQ(failures.size(), 1u) << screenText(run);
    EXPECT_EQ(traceField(failures[0], "address"), "52344");
    EXPECT_EQ(traceField(failures[0], "bits"), "High:0");
    EXPECT_NE(screenText(run).find("Base memory read error at address 52344"), std::string::npos);
}

// A stuck bit in the top block that matches the top-block pattern passes that
// test; the program's own image would then land on it. Where the image goes
// in, every bit must hold both values, so it is found before the move.
TEST(RealMachines, AFaultUnderTheTopBlockCopyIsReportedNotRunInto) {
    const uint16_t offset = 0x0120;
    const uint16_t pattern = patternWord(unitSeed(0x9000), offset / 2);
    const uint16_t mask = lowestSetBit(pattern);  // stuck at 1 where the pattern has a 1
    const std::string fault = "base:" + hex(0x90000 + offset) + ":" + hex(mask) + ":stuck1";
    struct Case {
        const char* keys;
        std::vector<std::string> reported;
        const char* shown;
    };
    // Quit: the report stays up. Continue: the test went on one bank lower,
    // through the pass below (DOS is gone: the menu offers the reboot).
    const Case cases[] = {{"2", {hex(0x90000 + offset)}, "Base memory read error at address 90120"},
                          {"Q2x", {hex(0x90000 + offset)}, "Esc. Reboot"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const MemsiftRun run = runMemsift({"--fault", fault}, c.keys);
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_FALSE(endedAs(run, "crash")) << run.errors;
        std::vector<std::string> reported;
        for (const std::string& e : run.events("failure")) {
            reported.push_back(traceField(e, "address"));
            EXPECT_EQ(traceField(e, "kind"), "3");
            EXPECT_EQ(traceField(e, "memory"), "base");
        }
        EXPECT_EQ(reported, c.reported);
        EXPECT_NE(screenText(run).find(c.shown), std::string::npos) << screenText(run);
    }
}

// Each unit gets the same pattern every cycle; the even cycles write its
// complement, so a stuck bit that matched in cycle 1 is found in cycle 2.
TEST(RealMachines, TheSecondCycleFindsTheStuckBitsTheFirstMissed) {
    const uint16_t baseOffset = 0x0456;
    const uint16_t basePattern = patternWord(unitSeed(0x5000), baseOffset / 2);
    const uint16_t extPattern = patternWord(200 + 1, 0x10 / 2);  // block 200, offset 10h
    const uint16_t emsPattern = patternWord(7 + 1, 0x20 / 2);    // page 7, offset 20h
    struct Case {
        const char* what;
        std::string fault;
        const char* test;
        std::string address;
    };
    const Case cases[] = {
        {"base, stuck at 0",
         "base:" + hex(0x50000 + baseOffset) + ":" + hex(lowestSetBit(~basePattern)) + ":stuck0", "2",
         hex(0x50000 + baseOffset)},
        {"base, stuck at 1",
         "base:" + hex(0x50000 + baseOffset) + ":" + hex(lowestSetBit(basePattern)) + ":stuck1", "2",
         hex(0x50000 + baseOffset)},
        {"extended",
         "ext:" + hex(0x100000 + 200 * 0x1000 + 0x10) + ":" + hex(lowestSetBit(~extPattern)) + ":stuck0", "4",
         hex(0x100000 + 200 * 0x1000 + 0x10)},
        {"expanded", "ems:7:20:" + hex(lowestSetBit(emsPattern)) + ":stuck1", "3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MemsiftRun once = runMemsift({"--fault", c.fault}, c.test);
        EXPECT_TRUE(once.events("failure").empty()) << "cycle 1 keeps the specified pattern";
        const MemsiftRun twice = runMemsift({"--fault", c.fault}, std::string("12{Enter}") + c.test);
        const auto failures = twice.events("failure");
        ASSERT_EQ(failures.size(), 1u) << screenText(twice);
        EXPECT_EQ(traceField(failures[0], "cycle"), "2");
        if (!c.address.empty()) {
            EXPECT_EQ(traceField(failures[0], "address"), c.address);
        }
        EXPECT_NE(screenText(twice).find("Test 2 of 2"), std::string::npos);
    }
}

// Found with the NMI masked, a parity error leaves the latch set; it is
// reported once, cleared, and lifting the mask (key P) halts nothing.
TEST(RealMachines, AReportedParityLatchIsClearedBeforeTheNmiComesBack) {
    for (const char* machine : {"at", "xt"}) {
        SCOPED_TRACE(machine);
        const MemsiftRun run = runMemsift({"--machine", machine, "--fault", "parity:base:60010"}, "Q2xP");
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_FALSE(endedAs(run, "crash")) << run.errors;
        const auto failures = run.events("failure");
        ASSERT_EQ(failures.size(), 1u) << "the stale latch is not reported again one bank lower";
        EXPECT_EQ(traceField(failures[0], "kind"), "5");
        EXPECT_EQ(traceField(failures[0], "verdict"), "parity");
        EXPECT_TRUE(endedAs(run, "keys-used-up"));
    }
}

// An I/O channel check comes from an adapter, not a parity chip of the bank.
TEST(RealMachines, AChannelCheckIsOtherHardware) {
    const MemsiftRun run = runMemsift({"--fault", "latch:iochk"}, "2");
    const auto failures = run.events("failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(traceField(failures[0], "verdict"), "other-hardware");
    EXPECT_NE(screenText(run).find("This error is indicative of a hardware failure other than a RAM chip."),
              std::string::npos);
    EXPECT_EQ(screenText(run).find("Parity chip"), std::string::npos);
}

TEST(RealMachines, AnEms4ManagersOwnHandleIsLeftAlone) {
    const MemsiftRun run = runMemsift({"--machine", "at-ems4"}, "3");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(endedAs(run, "crash")) << run.errors;
    EXPECT_NE(screenText(run).find("Expanded memory test complete"), std::string::npos) << screenText(run);
}

}  // namespace

namespace {

// 386 and 486 PCs with more than 16 MB and EMS 4.0's 32 MB: the sizes as
// the firmware gives them, every block tested where the block move reaches
// it, and a fault far above 16 MB named exactly.
TEST(RealMachines, MemoryAbove16MAndThirtyTwoMegabytesOfExpandedMemory) {
    struct Case {
        std::vector<std::string> args;
        const char* keys;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{"--machine", "486"}, "", {"Extended memory: 64512k bytes"}},
        {{"--machine", "386"},
         "4",
         {"Extended memory: 19456k bytes", "Extended memory test complete.  No errors."}},
        {{"--machine", "at", "--set", "ems_pages=2048"},
         "3",
         {"Expanded memory: 32768k bytes", "Expanded memory test complete.  No errors."}},
        // Firmware without the 386 descriptor extension: 15 MB tested, the rest named.
        {{"--machine", "386", "--set", "move_base_high=false"},
         "4",
         {"Extended memory test complete.  No errors.",
          "4096k of extended memory above 16M not tested: the BIOS moves reach 16M only."}},
    };
    for (const Case& c : cases) {
        const MemsiftRun run = runMemsift(c.args, c.keys);
        EXPECT_EQ(run.status, 0) << c.args[1] << run.errors;
        EXPECT_FALSE(endedAs(run, "crash")) << c.args[1] << ": " << endEvent(run);
        for (const std::string& text : c.shown)
            EXPECT_NE(screenText(run).find(text), std::string::npos) << c.args[1] << ": " << text << "\n"
                                                                     << screenText(run);
    }

    // Block (2000000h - 100000h) / 4 KB = 7936: seed 7937, its first word.
    const MemsiftRun run = runMemsift({"--machine", "486", "--fault", "ext:2000000:0040"}, "4");
    const auto failures = run.events("failure");
    ASSERT_EQ(failures.size(), 1u) << screenText(run);
    EXPECT_EQ(traceField(failures[0], "address"), "2000000");
    EXPECT_EQ(traceField(failures[0], "bank"), "63");
    EXPECT_EQ(traceField(failures[0], "bits"), "Low:6");
    EXPECT_EQ(traceField(failures[0], "expected"), hex(patternWord(7937, 0)));
    EXPECT_EQ(traceField(failures[0], "found"), hex(patternWord(7937, 0) ^ 0x0040));

    // The last word of EMS 4.0's 2,048th page (no handle 0000h holding any,
    // so the test's logical pages are the board's): seed 2048, word 1FFFh.
    const MemsiftRun ems =
        runMemsift({"--machine", "486", "--set", "ems_pages=2048", "--fault", "ems:2047:3FFE:8000"}, "3");
    const auto emsFailures = ems.events("failure");
    ASSERT_FALSE(emsFailures.empty()) << screenText(ems);
    EXPECT_EQ(traceField(emsFailures[0], "memory"), "expanded");
    EXPECT_EQ(traceField(emsFailures[0], "bank"), "256");
    EXPECT_EQ(traceField(emsFailures[0], "bits"), "High:7");
    EXPECT_EQ(traceField(emsFailures[0], "expected"), hex(patternWord(2048, 0x1FFF)));
}

}  // namespace
