// The loops the emulated processor runs natively, held against the
// emulator: in whole runs of the built program, the first runs of each
// loop go again on the emulator alone from the same state, and both must
// end alike (registers, flags, memory, instruction count, where the
// processor goes on).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/machine_run.h"
#include "tests/support/read_file.h"
#include "vpc/board/virtual_pc_impl.h"
#include "vpc/cpu/emulated_processor.h"

namespace {

#ifdef MEMSIFT_BUILT_COM
vpc::ScriptKey key(uint8_t scanCode, uint8_t character) {
    vpc::ScriptKey k;
    k.key = {scanCode, character};
    return k;
}

// A cycle of one memory from the menu: the first repeat count, Enter, then the test's key.
std::vector<vpc::ScriptKey> oneCycleOf(char testKey) {
    return {key(0x02, '1'), key(0x03, '2'), key(0x1C, 0x0D),
            key(uint8_t(0x01 + (testKey - '0')), uint8_t(testKey))};
}

#endif

TEST(NativeLoops, EachRunsAsTheEmulatorRunsIt) {
#ifndef MEMSIFT_BUILT_COM
    GTEST_SKIP() << "this build makes no MEMSIFT.COM";
#else
    if (!vpc::VirtualPc::canRunCom())
        GTEST_SKIP() << "this build has no processor emulator";
    const std::string file = test_support::readFile(MEMSIFT_BUILT_COM);
    ASSERT_FALSE(file.empty());
    const std::vector<uint8_t> com(file.begin(), file.end());

    vpc::Fault stuck;  // the compare's way out at a mismatch, and the report's text
    stuck.kind = vpc::FaultKind::base;
    stuck.address = 0x30000;
    stuck.mask = 0x0004;
    stuck.mode = vpc::FaultMode::stuck1;
    vpc::Fault inTopBlock = stuck;  // the placement check's ways out, where the program moves
    inTopBlock.address = 0x95000;
    inTopBlock.mask = 0x0001;
    vpc::Fault marchFinds = stuck;  // the march's way out: a bit the pattern's words leave at 0
    marchFinds.address = 0x30002;
    marchFinds.mask = 0x0001;
    marchFinds.mode = vpc::FaultMode::stuck0;
    struct Case {
        const char* preset;
        char test;
        std::vector<vpc::Fault> faults;
        bool march = false;
    };
    const Case cases[] = {
        {"xt", '2', {}},  {"at", '2', {stuck}},  {"at", '2', {inTopBlock}},      {"at-ems4", '3', {}},
        {"386", '4', {}}, {"xt", '2', {}, true}, {"at", '2', {marchFinds}, true}};
    vpc::NativeLoopCheck total;
    for (const Case& c : cases) {
        vpc::VirtualPcImpl pc(testsupport::preset(c.preset));
        for (const vpc::Fault& f : c.faults)
            pc.addFault(f);
        pc.setKeyScript(oneCycleOf(c.test));
        vpc::NativeLoopCheck check;
        pc.checkNativeLoops(&check);
        const vpc::RunResult result = pc.runCom(
            com, c.march ? std::vector<std::string>{"MEMSIFT", "M"} : std::vector<std::string>{"MEMSIFT"});
        EXPECT_NE(result.how, vpc::RunEnd::crash) << c.preset << ": " << result.reason;
        for (int i = 0; i < vpc::kNativeLoopCount; ++i) {
            const vpc::NativeLoopCheck::Loop& loop = check.loops[i];
            EXPECT_EQ(loop.differing, 0) << vpc::kNativeLoopNames[i] << " on " << c.preset << " ("
                                         << c.faults.size() << " faults): " << loop.firstDifference;
            total.loops[i].checked += loop.checked;
            total.loops[i].instructions += loop.instructions;
        }
    }
    for (int i = 0; i < vpc::kNativeLoopCount; ++i) {
        EXPECT_GT(total.loops[i].checked, 0) << vpc::kNativeLoopNames[i] << " never ran natively";
        EXPECT_GT(total.loops[i].instructions, total.loops[i].checked)
            << vpc::kNativeLoopNames[i] << ": no run went past one instruction";
    }
#endif
}

}  // namespace
