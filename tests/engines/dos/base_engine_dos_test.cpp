// The base engine of MEMSIFT.COM on DOSBox's real processor, where the
// running image's stack really changes under every call and interrupt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosbox_harness.h"

namespace {

int rowOf(const std::vector<std::string>& screen, const std::string& text) {
    for (size_t r = 0; r < screen.size(); ++r) {
        if (screen[r].find(text) != std::string::npos)
            return int(r);
    }
    return -1;
}

std::string dump(const std::vector<std::string>& screen) {
    std::string s;
    for (const std::string& row : screen)
        s += row + "\n";
    return s;
}

TEST(BaseEngineOnDos, SoundMemoryPassesAndNothingIsReportedAfterwards) {
    const unsigned keyTwo = 0x0332;
    DosRun run = runUnderDosbox("", {keyTwo}, DosMachine{});
    ASSERT_TRUE(run.finished) << run.error;
    if (rowOf(run.screen, "critical interrupt vectors point into base memory") >= 0)
        GTEST_SKIP() << "this DOSBox keeps a critical handler in base memory";
    int complete = rowOf(run.screen, "Base memory test complete.  No errors.");
    ASSERT_GE(complete, 0) << dump(run.screen);
    // No report follows: the lines down to the prompt stay blank.
    const int prompt = rowOf(run.screen, "Press any key to continue:");
    ASSERT_GT(prompt, complete) << dump(run.screen);
    for (int r = complete + 1; r < prompt; ++r)
        EXPECT_EQ(run.screen[r], "") << "row " << r << "\n" << dump(run.screen);
}

}  // namespace
