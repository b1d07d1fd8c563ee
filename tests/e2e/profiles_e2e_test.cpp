// The example profiles under profiles/: resident handlers the base test
// would overwrite although the plain vector check passes them.
#include <gtest/gtest.h>

#include <string>

#include "e2e_harness.h"

namespace {

const std::string kWarning = "Because one or more critical interrupt vectors point into base memory,";

std::string profile(const std::string& name) {
    return std::string(PROFILES_DIR) + "/" + name + ".toml";
}

TEST(ExampleProfiles, HandlersTheBaseTestWouldOverwriteMakeBaseMemoryUntestable) {
    for (const char* name : {"at-tsr-in-top-block", "at-tsr-over-plain"}) {
        e2e::MemsiftRun run = e2e::runMemsift({"--machine", profile(name)}, "2");
        EXPECT_EQ(run.status, 0) << name << ": " << run.errors;
        EXPECT_EQ(run.row(17).rfind("║  " + kWarning, 0), 0u) << name << ": " << run.row(17);
        EXPECT_TRUE(run.events("failure").empty()) << name;
        // Still no base test after the key: the menu comes back offering the exit to DOS.
        e2e::MemsiftRun after = e2e::runMemsift({"--machine", profile(name)}, "2{Enter}");
        EXPECT_EQ(after.status, 0) << name << ": " << after.errors;
        EXPECT_NE(after.row(22).find("Esc. Exit MEMSIFT"), std::string::npos) << name;
    }
}

TEST(ExampleProfiles, AnUnhookableHandlerInLowMemoryStillLetsTheTestRun) {
    e2e::MemsiftRun run = e2e::runMemsift({"--machine", "at-tsr"}, "2");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.row(14), "Base memory test complete.  No errors.");
}

}  // namespace
