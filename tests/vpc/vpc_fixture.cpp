/*
 * Turns a Rig into the settings of the shared runner and hands the test body the current machine,
 * which is looked up inside the run, once it exists.
 */
#include "vpc_fixture.h"

namespace vpctest {

Outcome runOn(const Rig& run, const std::function<void(vpc::VirtualPcImpl&)>& body) {
    testsupport::RunSetup setup;
    setup.config = run.config;
    setup.faults = run.faults;
    setup.keys = run.keys;
    setup.pressedBefore = run.pressedBefore;
    return testsupport::runInMachine(setup, [&] { body(*vpc::VirtualPcImpl::current()); });
}

// Escape gets 0x01 as its first key value; other characters share 0x10.
vpc::ScriptKey key(char c, bool typedAhead, uint32_t delayTicks) {
    return vpc::ScriptKey{vpc::Key{uint8_t(c == '\x1b' ? 0x01 : 0x10), uint8_t(c)}, typedAhead, delayTicks};
}

}  // namespace vpctest
