// A fresh virtual PC running a small body of test code as its program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "machine_run.h"
#include "vpc/board/virtual_pc_impl.h"
#include "vpc/presets.h"
#include "vpc/virtual_pc.h"

namespace vpctest {

using Outcome = testsupport::RunOutcome;
using testsupport::intField;
using testsupport::preset;

struct Rig {
    vpc::MachineConfig config;
    std::vector<vpc::Fault> faults;
    std::vector<vpc::ScriptKey> keys;
    std::vector<vpc::Key> pressedBefore;  // live keys pressed before the run
};

inline Rig on(const char* name) {
    return Rig{preset(name), {}, {}, {}};
}

// Runs body as the program; the machine is VirtualPcImpl::current() inside.
Outcome runOn(const Rig& run, const std::function<void(vpc::VirtualPcImpl&)>& body);

vpc::ScriptKey key(char c, bool typedAhead = false, uint32_t delayTicks = 0);

}  // namespace vpctest
