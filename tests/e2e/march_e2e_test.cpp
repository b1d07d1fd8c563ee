// The march test behind the word M, and the probes that name a board's
// fault rather than its chips, through the real binary in both modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_harness.h"

using namespace e2e;

namespace {

std::string failureAddresses(const MemsiftRun& run) {
    std::string out;
    for (const std::string& e : run.events("failure"))
        out += (out.empty() ? "" : " ") + traceField(e, "address");
    return out;
}

// Faults the pattern test passes and the march finds: a coupling whose
// aggressor lies below its victim (in one unit; under the program's home
// and in the top block; in one 4 KB block of extended memory), a stuck
// parity cell (every byte the pattern writes keeps its parity), a bit the
// pattern's words leave as the fault holds it.
TEST(March, FindsWhatThePatternTestPasses) {
    struct Case {
        const char* machine;
        const char* fault;
        const char* keys;
        const char* found;  // the failure's address, or its bank for parity
        const char* says;
    };
    const Case cases[] = {
        {"xt", "cf:base:50010.3:50110.3:inv-up", "Q2", "50110", "Base memory read error at address 50110"},
        {"xt", "cf:base:144FC.5:9FBC0.5:inv-down", "Q2", "9FBC0", "Base memory read error at address 9FBC0"},
        {"at", "cf:ext:17EA27.4:17EFD9.4:down1", "Q4", "17EFD8",
         "Extended memory read error at address 17EFD8"},
        {"xt", "pcell:base:50011:1", "Q2", "", "Base memory parity error in the 6th 64k bank"},
        {"at", "base:30002:0001:stuck0", "Q2", "30002", "Base memory read error at address 30002"},
        {"at", "ext:150004:0001:stuck0", "Q4", "150004", "Extended memory read error at address 150004"},
    };
    for (const auto& mode : modes()) {
        for (const Case& c : cases) {
            const std::string where = std::string(mode.empty() ? "native " : "cpu ") + c.fault;
            const std::vector<std::string> args = with(mode, {"--machine", c.machine, "--fault", c.fault});
            const MemsiftRun without = runMemsift(args, c.keys, 300);
            EXPECT_EQ(without.status, 0) << where << ": the pattern alone finds it";
            const MemsiftRun run = runMemsift(with(args, {"--", "m"}), c.keys, 300);
            EXPECT_EQ(run.status, 1) << where << run.errors;
            ASSERT_EQ(run.events("failure").size(), 1u) << where;
            if (*c.found != 0) {
                EXPECT_EQ(failureAddresses(run), c.found) << where;
            }
            EXPECT_NE(screenText(run).find(c.says), std::string::npos) << where;
            EXPECT_EQ(run.row(8).substr(71), "March ON") << where;
            for (const std::string& e : run.events("section")) {
                if (traceField(e, "result") != "cycle-complete") {
                    EXPECT_EQ(traceField(e, "march"), "true") << where << ": " << e;
                }
            }
        }
    }
}

// A board's fault, named as such after the bit table, in place of the
// chips: a chip address line (in base memory, and above 1 MB through the
// block move, counted over the SIMM bus the board word names), a bank
// that does not answer, a data line that a chip of the first bank keeps
// driving, a refresh that stopped (which only the march's wait shows).
TEST(March, ReportsNameTheBoardsFaultNotTheChips) {
    struct Case {
        const char* machine;
        const char* fault;
        bool march;
        bool cpu;  // the stopped refresh takes the emulator a while: native only
        const char* says;
        const char* keys;
        const char* board = nullptr;  // the program word that names it
    };
    const Case cases[] = {
        {"xt", "addrline:base:3:2:1", false, true, "Chip address line A2 is stuck", "Q2"},
        {"at", "addrline:base:1:3:0", false, true, "Chip address line A3 is stuck", "Q2"},
        {"at", "deadbank:base:1", false, true, "The whole bank does not respond", "Q2"},
        {"xt", "databit:base:3:0:0", false, true, "Data line D3 fails in more than one bank", "Q2"},
        {"xt", "refresh:stop", true, false, "the refresh has stopped", "Q2"},
        // With the march's wait, a bank's addressing or selection is still named as such, not the refresh.
        {"xt", "addrline:base:1:3:0", true, false, "Chip address line A3 is stuck", "Q2"},
        {"xt", "deadbank:base:1", true, false, "The whole bank does not respond", "Q2"},
        {"at", "refresh:stop", true, false, "the refresh has stopped", "Q2"},
        {"386", "deadbank:ext:2", false, true, "The whole bank does not respond", "Q4"},
        {"386", "addrline:ext:3:4:1", false, true, "Chip address line A4 is stuck", "Q4", "bsimm30:1m"},
    };
    for (const auto& mode : modes()) {
        for (const Case& c : cases) {
            if (!mode.empty() && !c.cpu)
                continue;
            const std::string where = std::string(mode.empty() ? "native " : "cpu ") + c.fault;
            std::vector<std::string> args = with(mode, {"--machine", c.machine, "--fault", c.fault, "--"});
            if (c.march)
                args = with(args, {"m"});
            if (c.board)
                args = with(args, {c.board});
            const MemsiftRun run = runMemsift(args, c.keys, 300);
            EXPECT_EQ(run.status, 1) << where << run.errors;
            EXPECT_NE(screenText(run).find(c.says), std::string::npos) << where;
            EXPECT_EQ(screenText(run).find("Chips to check"), std::string::npos) << where;
            if (std::string(c.says).find("refresh") == std::string::npos) {
                EXPECT_EQ(screenText(run).find("the refresh has stopped"), std::string::npos) << where;
            }
        }
    }
    // The 386's base memory is the program's own bank, which its fetches
    // keep refreshed; its extended banks (here 1 MB ones) fade while the
    // march waits.
    {
        const MemsiftRun run = runMemsift({"--machine", "386", "--set", "extended_kb=3072", "--set",
                                           "board=SIMM30:256K", "--fault", "refresh:stop", "--", "m"},
                                          "Q4", 300);
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_NE(screenText(run).find("the refresh has stopped"), std::string::npos) << screenText(run);
    }
    // The same line failing in a second bank of extended memory: from there
    // on the reports name it, a 386's lines counted over its 32-bit SIMM bus.
    for (const auto& mode : modes()) {
        const MemsiftRun run = runMemsift(with(mode, {"--machine", "386", "--fault", "databit:base:21:1:0",
                                                      "--lpt1", "/dev/null", "--", "bsimm30:1m", "lpt1"}),
                                          "Q4", 300);
        EXPECT_EQ(run.status, 1) << run.errors;
        std::vector<std::string> named;
        for (const std::string& e : run.events("failure")) {
            if (traceField(e, "diagnosis") == "data-line")
                named.push_back(traceField(e, "line") + "@" + traceField(e, "address"));
        }
        ASSERT_FALSE(named.empty()) << mode.size();
        // Extended memory is tested from the top: bank 4 first, then bank 3.
        EXPECT_EQ(named.front(), "21@FFF002") << "the first failure in the second failing bank";
        EXPECT_EQ(run.events("failure").front().find("diagnosis"), std::string::npos);
    }
    // A chip's own stuck bit stays a chip's; a bank the board names past
    // the end of base RAM is probed only in RAM (no write reaches the ROM).
    for (const auto& mode : modes()) {
        const MemsiftRun chip = runMemsift(
            with(mode, {"--machine", "xt", "--fault", "base:50010:0004", "--", "bxt640", "m"}), "Q2");
        EXPECT_NE(screenText(chip).find("Chips to check"), std::string::npos);
        EXPECT_EQ(screenText(chip).find("is stuck"), std::string::npos);
        const MemsiftRun simm = runMemsift(
            with(mode, {"--machine", "at", "--fault", "base:70000:8080", "--", "bsimm30:256k"}), "Q2");
        EXPECT_EQ(simm.status, 1) << simm.errors;
        EXPECT_NE(screenText(simm).find("SIMMs to check"), std::string::npos) << simm.errors;
    }
}

// Going on after a march's failure in extended memory, the section marches
// the blocks below it (which hold the march's words, not the pattern): one
// stuck bit gives its own reports and no others, no dead bank among them.
TEST(March, GoingOnAfterAnExtendedFailureReportsOnlyTheFault) {
    const MemsiftRun run = runMemsift({"--machine", "386", "--fault", "ext:56E658:0001:stuck1", "--lpt1",
                                       "/dev/null", "--", "q", "lpt1", "m", "bsimm30:1m"},
                                      "4", 300);
    EXPECT_EQ(run.status, 1) << run.errors;
    const std::vector<std::string> failures = run.events("failure");
    EXPECT_FALSE(failures.empty());
    for (const std::string& e : failures) {
        EXPECT_EQ(traceField(e, "address"), "56E658") << e;
        EXPECT_EQ(traceField(e, "diagnosis"), "") << e;
    }
}

// Two chips stuck on the same bit in two banks are two chips, at either
// pair of levels: a shared data line holds one level throughout both banks,
// and the probes spread over the failing bank see the line read right.
TEST(DataLine, TwoChipsOnOneBitInTwoBanksAreNotTheLine) {
    for (const char* level : {"stuck0", "stuck1"}) {
        const MemsiftRun run =
            runMemsift({"--machine", "at", "--fault", "base:81000:0001:stuck1", "--fault",
                        std::string("base:52000:0001:") + level, "--lpt1", "/dev/null", "--", "q", "lpt1"},
                       "12{Enter}2");
        EXPECT_EQ(run.status, 1) << run.errors;
        const std::vector<std::string> failures = run.events("failure");
        EXPECT_EQ(failures.size(), 2u) << level;
        for (const std::string& e : failures)
            EXPECT_EQ(traceField(e, "diagnosis"), "") << level << ": " << e;
    }
}

// The menu key turns it on and off; the status row shows it only once on,
// and the log says what runs.
TEST(March, TheMenuKeyTogglesItWhereTheScreenWasBlank) {
    const MemsiftRun plain = runMemsift({"--machine", "at"}, "");
    EXPECT_LE(plain.row(8).size(), 71u) << plain.row(8);
    const MemsiftRun on = runMemsift({"--machine", "at"}, "M");
    EXPECT_EQ(on.row(8).substr(71), "March ON");
    const MemsiftRun off = runMemsift({"--machine", "at"}, "MM");
    EXPECT_EQ(off.row(8), plain.row(8));
}

}  // namespace
