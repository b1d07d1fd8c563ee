// INT 16h, the 15-key buffer, key scripts and live keys.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "vpc_fixture.h"

using namespace vpctest;

namespace {

TEST(Keyboard, BufferHoldsFifteenKeysInOrderWithTheirCodes) {
    Rig run = on("at");
    // Two keys more than fit. The BIOS ring has 16 slots but keeps one empty, so that a full
    // buffer differs from an empty one.
    for (int i = 0; i < 17; ++i)
        run.pressedBefore.push_back(vpc::Key{uint8_t(0x10 + i), uint8_t('a' + i)});
    std::vector<::KeyPress> got;
    ::KeyStatus status{};
    Outcome o = runOn(run, [&](vpc::VirtualPcImpl&) {
        status = ::biosKeyStatus();
        // The loop has no exit of its own: the run ends inside the read that finds no key left,
        // and what was captured until then is checked outside.
        for (;;)
            got.push_back(::biosReadKey());
    });
    EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp);
    EXPECT_TRUE(status.waiting);
    EXPECT_EQ(status.key.character, 'a') << "status leaves the key in place";
    ASSERT_EQ(got.size(), 15u) << "a full buffer loses the keys after the fifteenth";
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].scanCode, 0x10 + i);
        EXPECT_EQ(got[i].character, 'a' + i);
    }
}

TEST(Keyboard, ScriptKeysArePressedWhenTheProgramWaits) {
    Rig run = on("at");
    run.keys = {key('x'), key('y')};
    std::vector<bool> waitingBefore;
    std::string read;
    Outcome o = runOn(run, [&](vpc::VirtualPcImpl&) {
        for (;;) {
            waitingBefore.push_back(::biosKeyStatus().waiting);
            read += char(::biosReadKey().character);
        }
    });
    EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp);
    EXPECT_EQ(read, "xy");
    // A plain script key goes in only once a read waits for it, so the status call before each
    // read finds nothing. The third entry comes from the round whose read ends the run.
    EXPECT_EQ(waitingBefore, (std::vector<bool>{false, false, false}));
}

TEST(Keyboard, TypedAheadKeysArriveAfterTheKeyBeforeIsTakenAndAfterTheirWait) {
    Rig run = on("at");
    // Second argument: typed ahead; third: the ticks to wait before the key arrives.
    run.keys = {key('2'), key('a', true), key('\x1b', true, 20)};
    uint64_t tickAtTwo = 0, tickAtEsc = 0;
    // Both flags start opposite to what is expected, so a run that stops early cannot pass.
    bool waitingBeforeTwo = true, aSeenWhileBusy = false;
    Outcome o = runOn(run, [&](vpc::VirtualPcImpl& pc) {
        waitingBeforeTwo = ::biosKeyStatus().waiting;
        ::biosReadKey();  // '2'
        tickAtTwo = pc.ticks();
        // A small fraction of a tick: 'a' has no wait and must be there almost at once.
        pc.charge(1000);
        aSeenWhileBusy = ::biosKeyStatus().waiting;
        ::biosReadKey();  // 'a'
        // Steps well below a tick keep the measured arrival of Esc within one tick of its 20.
        while (!::biosKeyStatus().waiting)
            pc.charge(10000);
        tickAtEsc = pc.ticks();
        ::biosReadKey();
        ::biosReadKey();
    });
    EXPECT_FALSE(waitingBeforeTwo) << "typed-ahead keys wait for the key before the bracket";
    EXPECT_TRUE(aSeenWhileBusy);
    EXPECT_GE(tickAtEsc - tickAtTwo, 20u);
    EXPECT_LE(tickAtEsc - tickAtTwo, 21u);
    EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp);
}

// "2[a][b]": each group goes in once the key before its bracket was taken.
TEST(Keyboard, EachTypedAheadGroupWaitsForTheKeyBeforeItsBracket) {
    // Both keys are typed ahead, and each opens a group of its own; without startsGroup nothing
    // would mark where [b] begins.
    Rig run = on("at");
    vpc::ScriptKey a = key('a', true), b = key('b', true);
    a.startsGroup = b.startsGroup = true;
    run.keys = {key('2'), a, b};
    auto buffered = [] {
        // Head and tail offsets of the BIOS ring, 32 bytes at two per key. The mask handles the
        // wrap: head 3Ch and tail 1Eh give -1Eh, masked to 2, which is one key.
        const uint16_t head = ::peekWord(0x40, 0x1A), tail = ::peekWord(0x40, 0x1C);
        return ((tail - head) & 0x1F) / 2;
    };
    // No count can be -1, so it marks a step that was never reached.
    int afterTwo = -1, afterA = -1;
    runOn(run, [&](vpc::VirtualPcImpl& pc) {
        ::biosReadKey();  // '2'
        // Two ticks leave time for [b] to turn up too early, which would make the count 2.
        pc.charge(uint64_t(pc.cyclesPerTick() * 2));
        afterTwo = buffered();
        ::biosReadKey();  // 'a'
        pc.charge(uint64_t(pc.cyclesPerTick() * 2));
        afterA = buffered();
    });
    EXPECT_EQ(afterTwo, 1) << "only [a] follows the 2";
    EXPECT_EQ(afterA, 1) << "[b] follows once a was taken";
}

TEST(Keyboard, KeysReachTheBufferOnlyWhileInterruptsAreEnabled) {
    Rig run = on("xt");
    // Due after one tick, while the program keeps interrupts off for three. The key must be held
    // back, not lost, and be in the buffer as soon as they are enabled again.
    run.keys = {key('q', true, 1)};
    bool whileDisabled = true, afterEnable = false;
    runOn(run, [&](vpc::VirtualPcImpl& pc) {
        ::disableInterrupts();
        pc.charge(uint64_t(pc.cyclesPerTick() * 3));
        whileDisabled = ::biosKeyStatus().waiting;
        ::enableInterrupts();
        afterEnable = ::biosKeyStatus().waiting;
    });
    EXPECT_FALSE(whileDisabled);
    EXPECT_TRUE(afterEnable);
}

TEST(Keyboard, ReadingWithNothingToReadEndsTheRun) {
    Outcome o = runOn(on("pc"), [](vpc::VirtualPcImpl&) {
        for (;;)
            ::biosReadKey();
    });
    // With no script at all, the very first read ends the run instead of hanging.
    EXPECT_EQ(o.result.how, vpc::RunEnd::keysUsedUp);
    auto ends = o.named("end");
    ASSERT_EQ(ends.size(), 1u);
}

// Presses Enter on the third poll made while the program waits and asks for a stop on the tenth.
// The pc pointer is not owned and must be set before the run.
struct CountingFrontend : vpc::Frontend {
    vpc::VirtualPc* pc = nullptr;
    int polls = 0, waitingPolls = 0;
    bool poll(bool waiting) override {
        ++polls;
        // The short circuit keeps polls made during normal running out of waitingPolls.
        if (waiting && ++waitingPolls == 3)
            pc->pressKey(vpc::Key{0x1C, 0x0D});
        return waitingPolls < 10;
    }
};

// The work loop gives the front end time to be polled without a wait. The first read then takes
// Enter and the second never returns, as the stop comes during it.
int frontendEntry(int16_t, const char* const*) {
    for (int i = 0; i < 100; ++i)
        ::spendInstructions(::mixBenchmarkPass, 200);
    ::biosReadKey();
    ::biosReadKey();
    return 0;
}

TEST(Keyboard, FrontendIsPolledAndItsKeysArriveThenItCanStopTheRun) {
    vpc::VirtualPc pc(preset("at"));
    CountingFrontend fe;
    fe.pc = &pc;
    pc.setFrontend(&fe);
    vpc::RunResult r = pc.run(frontendEntry, {"MEMSIFT"});
    EXPECT_EQ(r.how, vpc::RunEnd::hostStop);
    EXPECT_GT(fe.polls - fe.waitingPolls, 10) << "polled while time runs";
    // Three polls for the first read and seven for the second.
    EXPECT_EQ(fe.waitingPolls, 10) << "the first read took the pressed key, the second waited until the stop";
}

// A paced front end's waits stand for the wall time they took: the timer
// ticks on while the program waits for a key.
struct IdlingFrontend : vpc::Frontend {
    int waits = 0;
    // Polls outside a wait do not count. The first ten waiting polls let the run go on and the
    // eleventh stops it.
    bool poll(bool waiting) override { return !waiting || ++waits <= 10; }
    double idleSeconds() const override { return 0.1; }
};

TEST(Keyboard, WaitingForAKeyLetsTheTimerRunForTheTimeTheFrontEndWaited) {
    vpc::VirtualPc pc(preset("at"));
    IdlingFrontend fe;
    pc.setFrontend(&fe);
    // No key ever arrives, so the program spends the run in its one read and the ticks come almost
    // wholly from idleSeconds.
    const vpc::RunResult r = pc.run(
        [](int16_t, const char* const*) -> int {
            ::enableInterrupts();
            ::biosReadKey();
            return 0;
        },
        {"MEMSIFT"});
    EXPECT_EQ(r.how, vpc::RunEnd::hostStop);
    // Ten waits of 0.1 s: 18.2 ticks of the timer, give or take the edges.
    EXPECT_GE(pc.ticks(), 17u);
    EXPECT_LE(pc.ticks(), 20u);
}

}  // namespace
