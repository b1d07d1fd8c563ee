// The direct pages and bulk passes are only a faster way to the same
// machine: every run must leave the same screen, trace (ticks included)
// and status as with every access taken the checked way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_harness.h"

using namespace e2e;

namespace {

MemsiftRun runChecked(const std::vector<std::string>& args, const std::string& keys) {
    setenv("MEMSIFT_CHECKED_PATH", "1", 1);
    MemsiftRun run = runMemsift(args, keys);
    unsetenv("MEMSIFT_CHECKED_PATH");
    return run;
}

TEST(FastPath, EveryRunMatchesTheCheckedPath) {
    struct Case {
        std::vector<std::string> args;
        const char* keys;
    };
    const Case cases[] = {
        // Clean machines, both polarities, continuous until Esc.
        {{"--machine", "at"}, "12{Enter}7"},
        {{"--machine", "xt"}, "7"},
        {{"--machine", "pc"}, "2"},
        {{"--machine", "at-tsr"}, "7"},
        {{"--machine", "at-ems4"}, "7"},
        {{"--machine", "at"}, "10{Enter}7[x{Wait 1500}{Esc}]"},
        // Every fault kind; faults on page edges, in the top block and under the image.
        {{"--machine", "at", "--fault", "base:30000:0080"}, "7"},
        {{"--machine", "at", "--fault", "base:9FFFE:0080:stuck1"}, "7"},
        {{"--machine", "xt", "--fault", "base:1FFFF:8001:stuck0:2"}, "Q7"},
        {{"--machine", "at", "--fault", "base:0AFFE:0100"}, "2"},
        {{"--machine", "at", "--fault", "ext:100FFF:0100"}, "7"},
        {{"--machine", "at", "--fault", "ext:1FFFFE:FFFF:flip:1"}, "Q7"},
        {{"--machine", "at", "--fault", "ems:5:3FFE:0001"}, "7"},
        {{"--machine", "at", "--fault", "ems:0:1000:8000:stuck0:3"}, "Q7"},
        {{"--machine", "xt", "--fault", "ems:63:0:FFFF"}, "7"},
        {{"--machine", "at", "--fault", "parity:base:30000"}, "7"},
        {{"--machine", "at", "--fault", "parity:ems:3:10"}, "Q7"},
        {{"--machine", "at", "--fault", "parity:ext:100010"}, "7"},
        {{"--machine", "at", "--fault", "latch:parity"}, "P7"},
        {{"--machine", "at", "--fault", "move:3:1"}, "7"},
        {{"--machine", "at", "--fault", "emm:44:80"}, "7"},
        {{"--machine", "at", "--fault", "base:40000:1:flip:3", "--fault", "ems:9:20:2", "--fault",
          "ext:140000:4:stuck1:2"},
         "Q10{Enter}7[{Wait 2000}{Esc}]"},
        // Paced: the front end's polls are events too.
        {{"--machine", "at", "--speed", "40"}, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " keys " + c.keys);
        const MemsiftRun fast = runMemsift(c.args, c.keys);
        const MemsiftRun checked = runChecked(c.args, c.keys);
        EXPECT_EQ(fast.status, checked.status);
        EXPECT_EQ(fast.screen, checked.screen);
        EXPECT_EQ(fast.trace, checked.trace);
        EXPECT_FALSE(fast.trace.empty());
    }
}

}  // namespace
