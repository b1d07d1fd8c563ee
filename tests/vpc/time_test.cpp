// Virtual time: the timer interrupt, the benchmark calibration, the prefetch probe.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "program_access.h"
#include "shell/startup_survey.h"
#include "vpc_fixture.h"

using namespace vpctest;

namespace {

TEST(Timer, TicksAtThePitRateAndOnlyWhileInterruptsAreEnabled) {
    uint32_t start = 0, afterSecond = 0, afterDisabled = 0, afterEnable = 0;
    uint64_t elapsedWhileDisabled = 0;
    runOn(on("pc"), [&](vpc::VirtualPcImpl& pc) {
        double hz = pc.config().clockMHz * 1e6;
        start = ::biosTickCount();
        pc.charge(uint64_t(hz * 10));  // ten virtual seconds
        afterSecond = ::biosTickCount();
        ::disableInterrupts();
        uint64_t t0 = pc.ticks();
        pc.charge(uint64_t(pc.cyclesPerTick() * 5.5));
        elapsedWhileDisabled = pc.ticks() - t0;
        afterDisabled = ::biosTickCount();
        ::enableInterrupts();
        afterEnable = ::biosTickCount();
    });
    EXPECT_EQ(afterSecond - start, 182u) << "18.2065 ticks a second";
    EXPECT_GE(elapsedWhileDisabled, 5u) << "time goes on";
    EXPECT_LE(elapsedWhileDisabled, 6u);
    EXPECT_EQ(afterDisabled, afterSecond) << "but the handler does not run";
    EXPECT_EQ(afterEnable, afterSecond + 1) << "one tick was pending";
}

// measureBenchmarkTicks is the program's own; the machine only charges
// the time of the mix it names.
TEST(Timer, BenchmarkCalibration) {
    struct Case {
        const char* preset;
        double clockFactor;
        uint32_t ticks;
    };
    const Case cases[] = {{"pc", 1.0, 138}, {"pc", 2.0, 69}, {"xt", 1.0, 138}};
    for (const Case& c : cases) {
        vpc::MachineConfig config = preset(c.preset);
        config.clockMHz *= c.clockFactor;
        uint32_t ticks = 0;
        runOn(Rig{config, {}, {}, {}},
              [&](vpc::VirtualPcImpl&) { ticks = measureBenchmarkTicks(programState()); });
        EXPECT_EQ(ticks, c.ticks) << c.preset << " x" << c.clockFactor;
    }
}

TEST(Timer, TimerThatNeverTicksGivesZero) {
    uint32_t ticks = 99;
    runOn(on("at"), [&](vpc::VirtualPcImpl&) {
        ::pokeWord(0, 0x08 * 4, 0xFF53);  // the firmware's dummy IRET
        ticks = measureBenchmarkTicks(programState());
    });
    EXPECT_EQ(ticks, 0u);
}

TEST(Processor, PrefetchProbeSeesTheQueueOnceAndTheByteStaysOverwritten) {
    struct Case {
        vpc::Cpu cpu;
        uint16_t first;
    };
    const Case cases[] = {{vpc::Cpu::i8088, 0}, {vpc::Cpu::i8086, 1}, {vpc::Cpu::i80286, 1}};
    for (const Case& c : cases) {
        vpc::MachineConfig config = preset("at");
        config.cpu = c.cpu;
        uint16_t first = 9, second = 9, width = 0;
        uint8_t byte5 = 0;
        runOn(Rig{config, {}, {}, {}}, [&](vpc::VirtualPcImpl&) {
            first = ::runPrefetchProbe();
            second = ::runPrefetchProbe();
            byte5 = ::peekByte(::currentCodeSegment(), vpc::ImageLayout::kProbeQueued + 4);
        });
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, 0);
        EXPECT_EQ(byte5, 0x90);
        runOn(Rig{config, {}, {}, {}}, [&](vpc::VirtualPcImpl&) { width = detectBusWidth(); });
        EXPECT_EQ(width, c.first ? 16 : 8);
    }
}

}  // namespace
