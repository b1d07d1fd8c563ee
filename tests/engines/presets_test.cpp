// Every preset, every engine its memory calls for, in the driver's order:
// the strict virtual PC must never end the run as a crash.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "engines/engines.h"
#include "machine/machine.h"
#include "program_access.h"
#include "state/machine_profile.h"
#include "state/settings.h"
#include "vpc/presets.h"

using namespace enginetest;

namespace {

TEST(EnginesOnPresets, NoPresetCrashesAndEveryRunComesHome) {
    for (const vpc::MachineConfig& config : vpc::machinePresets()) {
        int16_t extended = 99, expanded = 99, base = 99;
        uint16_t csAfter = 0, home = 0;
        Outcome o = runProgram(TestMachine{config, {}, 1}, [&] {
            if (programState()->machine.extendedMemoryK != 0)
                extended = extendedEngine(0);
            if (config.emsPages != 0)
                expanded = expandedEngine(0);
            base = baseEngine(0);
            // The driver never calls the expanded engine after a base run;
            // the extended engine's firmware lives in ROM and goes on working.
            if (programState()->machine.extendedMemoryK != 0)
                extended = static_cast<int16_t>(extended | extendedEngine(0));
            csAfter = ::currentCodeSegment();
            home = programState()->run.homeSegment;
        });
        ASSERT_FALSE(o.crashed()) << config.name << ": " << o.result.reason;
        EXPECT_EQ(csAfter, home) << config.name;
        if (config.extendedK != 0) {
            EXPECT_EQ(extended, 0) << config.name;
        }
        if (config.emsPages != 0) {
            EXPECT_EQ(expanded, 0) << config.name;
        }
        int16_t expectedBase = config.name == "tiny" ? -3 : 0;
        EXPECT_EQ(base, expectedBase) << config.name;
    }
}

}  // namespace
