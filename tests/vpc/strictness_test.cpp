// The virtual PC as the oracle: deliberately wrong programs end as crashes
// with the reason, and the same steps done right do not.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "vpc_fixture.h"

using namespace vpctest;

namespace {

// Runs programs that break a rule on purpose and checks that the virtual PC stops them with a
// crash naming the reason; their correct counterparts must end normally. Damage is done with pokes
// over linear ranges or with faults in the rig. Much of it comes to light only later, when an
// interrupt, a DOS call or a jump uses what was damaged, so many programs do the damage first and
// then let time pass or make the call. The remaining tests cover moving the program, parity
// latches and chains of resident programs.
void fill(uint32_t from, uint32_t to, uint16_t value) {
    for (uint32_t a = from; a < to; a += 2)
        ::pokeWord(uint16_t(a >> 4), uint16_t(a & 15), value);
}

void runTime(vpc::VirtualPcImpl& pc, double ticks) {
    ::enableInterrupts();
    // Charging cycles is what makes ticks fall due. Interrupts are enabled first, since a timer
    // interrupt cannot be taken while they are off. Two whole ticks cross at least one tick
    // boundary wherever in a tick the charge begins.
    pc.charge(uint64_t(pc.cyclesPerTick() * ticks));
}

// Sets neither mode nor count, so both stay at the defaults of the fault type; the mask touches
// bit 2 alone.
vpc::Fault flipAt(uint32_t address) {
    vpc::Fault f;
    f.kind = vpc::FaultKind::base;
    f.address = address;
    f.mask = 0x0004;
    return f;
}

vpc::Fault cellAt(uint32_t address) {
    vpc::Fault f;
    f.kind = vpc::FaultKind::transition;
    f.address = address;
    f.value = 1;
    return f;
}

TEST(Strictness, WrongProgramsCrashWithTheReason) {
    using Body = std::function<void(vpc::VirtualPcImpl&)>;
    // The segment the program runs in at the start. Its 64 KB reach from 0A000h up to 1A000h, with
    // code at offset 1000h and stack at FF00h, and the addresses in the cases below rely on this.
    const uint16_t home = 0x0A00;
    struct Case {
        const char* what;
        const char* machine;
        std::vector<vpc::Fault> faults;
        Body body;
        const char* reason;  // null: must not crash
    };
    // Two addresses follow from the size of the image: 0B00:0000 is only 1000h bytes above the
    // program's start, so that copy lands on the running code, and 92000h is 2000h bytes into the
    // copy made at 9000:0000, so the fault damages the copy and not the original.
    const Case cases[] = {
        {"writes into its running code",
         "at",
         {},
         [&](vpc::VirtualPcImpl&) { ::pokeByte(home, 0x1000, 0); },
         "program overwrote its own running code at 0A00:1000"},
        {"writes into its stack",
         "at",
         {},
         [&](vpc::VirtualPcImpl&) { ::pokeWord(home, 0xFF00, 0); },
         "program overwrote its own stack at 0A00:FF00"},
        {"writes its data blocks",
         "at",
         {},
         [&](vpc::VirtualPcImpl&) {
             ::FarPointer p = ::programBlockAddress(::programBlockMoveDescriptorTable);
             // 48 bytes are the six 8-byte descriptors of a block-move table. The block lies in
             // the program's own memory, yet writing to it is allowed, unlike writing to code or
             // stack.
             fill(vpc::linearOf(p.segment, p.offset), vpc::linearOf(p.segment, p.offset) + 48, 0);
         },
         nullptr},
        {"copies over itself",
         "at",
         {},
         [&](vpc::VirtualPcImpl&) { ::copyImageAndContinue(0x0B00); },
         "program overwrote its own running code"},
        {"continues in a damaged copy",
         "at",
         {flipAt(0x92000)},
         [&](vpc::VirtualPcImpl&) { ::copyImageAndContinue(0x9000); },
         "continued in a damaged copy"},
        {"writes the old image after moving",
         "at",
         {},
         [&](vpc::VirtualPcImpl&) {
             ::copyImageAndContinue(0x9000);
             // Clears the whole 64 KB the program has just left. This is right only after the
             // move; before it, the same fill would hit the running code. The program can then
             // move back into the cleared range.
             fill(0xA000, 0x1A000, 0);
             ::copyImageAndContinue(home);
         },
         nullptr},
        {"leaves an overwritten timer handler hooked",
         "at-tsr",
         {},
         [&](vpc::VirtualPcImpl& pc) {
             fill(0x6000, 0x7000, 0x1234);
             // The overwriting itself is no crash. It shows when the next tick sends INT 08h to
             // the handler.
             runTime(pc, 2);
         },
         "INT 08h reached the overwritten handler of a resident program"},
        {"points the timer vector nowhere",
         "at",
         {},
         [&](vpc::VirtualPcImpl& pc) {
             ::pokeWord(0, 0x20, 0x1234);
             // Only the offset word of vector 8, at 0000:0020, was changed. The segment is still
             // the firmware's, hence F000:1234 in the reason.
             runTime(pc, 2);
         },
         "INT 08h went to F000:1234, where no handler is"},
        {"overwrites the resident handler's saved vector",
         "at-tsr",
         {},
         [&](vpc::VirtualPcImpl& pc) {
             // These four bytes are the old vector that the resident passes the timer on to. Its
             // own code stays whole, so the tick gets through it and fails one step later, at
             // 0000:0000.
             fill(0x6010, 0x6014, 0);
             runTime(pc, 2);
         },
         "INT 08h went to 0000:0000"},
        {"types with an overwritten keyboard handler",
         "at-tsr",
         {},
         [&](vpc::VirtualPcImpl& pc) {
             fill(0x6080 + 0x100, 0x60C0 + 0x100, 0);  // the INT 09h handler only
             pc.pressKey(vpc::Key{0x10, 'q'});
             // The key press needs running time before INT 09h is served. The timer handler was
             // left whole, so the tick in that time does not crash first with INT 08h.
             runTime(pc, 1);
         },
         "INT 09h reached the overwritten handler"},
        {"calls the video service through an overwritten resident",
         "at-locked",
         {},
         [&](vpc::VirtualPcImpl&) {
             // No time has to pass here: the teletype call goes through INT 10h, whose handler on
             // this preset is in the overwritten range.
             fill(0x6000, 0x7000, 0);
             ::biosTeletype('x', 0, 7);
         },
         "INT 10h reached the overwritten handler"},
        {"calls DOS after overwriting it",
         "at",
         {},
         [&](vpc::VirtualPcImpl&) {
             fill(0x1000, 0x3000, 0x9999);
             ::dosGetVector(0x10);
         },
         "DOS called after its memory was overwritten"},
        {"calls the manager after overwriting it",
         "xt",
         {},
         [&](vpc::VirtualPcImpl&) {
             // Stops at 9000h, below the running image at 0A000h, so the crash comes from the call
             // to the manager and not from the fill.
             fill(0x1000, 0x9000, 0);
             ::emmGetPageCounts();
         },
         "expanded-memory manager called after its memory was overwritten"},
        {"waits on a clock whose vector reaches a bare IRET",
         "at",
         {},
         [&](vpc::VirtualPcImpl&) {
             ::pokeWord(0, 0x68, 0xFF53);  // INT 1Ah to the firmware's dummy handler
             // The loop has no way out of its own; the run ends only because the machine notices
             // the repeated calls.
             for (;;)
                 ::biosTickCount();
         },
         "the machine hung: the program called INT 1Ah again and again"},
        {"starts with a cell the power-on test finds bad",
         "xt",
         {cellAt(0x1000)},
         [&](vpc::VirtualPcImpl&) {},
         "the power-on test failed on a faulty cell in the first 16 KB"},
        {"starts with a faulty cell above what the power-on test covers",
         "xt",
         {cellAt(0x4000)},
         [&](vpc::VirtualPcImpl&) {},
         nullptr},
        {"unhooked timer runs while the resident is overwritten",
         "at-tsr",
         {},
         [&](vpc::VirtualPcImpl& pc) {
             ::pokeWord(0, 0x20, 0xFEA5);
             ::pokeWord(0, 0x22, 0xF000);
             // The timer vector was set to F000:FEA5 before this, so the ticks go to the firmware
             // and miss the resident. With the vector still hooked, the next tick would enter
             // overwritten code.
             fill(0x1000, 0x9000, 0);
             runTime(pc, 3);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        Rig run = on(c.machine);
        // The faults belong to the machine from the start, so the power-on test can meet them. The
        // first 16 KB end at 3FFFh: a bad cell at 1000h stops the start, and one at 4000h is the
        // first address beyond the test.
        run.faults = c.faults;
        Outcome o = runOn(run, c.body);
        if (c.reason) {
            EXPECT_TRUE(o.crashedWith(c.reason)) << c.what << ": " << o.result.reason;
            // A crash, too, must leave exactly one end event in the trace.
            auto ends = o.named("end");
            ASSERT_EQ(ends.size(), 1u) << c.what;
        } else {
            // Asks for more than the absence of a crash: a reboot or a usage end would fail as
            // well.
            EXPECT_EQ(o.result.how, vpc::RunEnd::exit) << c.what << ": " << o.result.reason;
        }
    }
}

TEST(Strictness, ACopyMovesTheRunningImageAndItsBlocks) {
    uint16_t cs = 0;
    ::FarPointer table{};
    ::StackPosition stack{};
    // The poke at the end is the same one that crashes as a write into running code when the
    // program has not moved. Here it must pass, and code segment, data block and stack must all
    // report the new segment.
    Outcome o = runOn(on("at"), [&](vpc::VirtualPcImpl&) {
        ::copyImageAndContinue(0x9000);
        cs = ::currentCodeSegment();
        table = ::programBlockAddress(::programBlockMoveDescriptorTable);
        stack = ::currentStack();
        ::pokeByte(0x0A00, 0x1000, 0);  // the old image is free memory now
    });
    ASSERT_EQ(o.result.how, vpc::RunEnd::exit) << o.result.reason;
    EXPECT_EQ(cs, 0x9000);
    EXPECT_EQ(table.segment, 0x9000);
    EXPECT_EQ(stack.segment, 0x9000);
    EXPECT_GE(stack.pointer, 0xFF00);
}

TEST(Strictness, ParityErrorWithTheNmiUnmaskedHalts) {
    struct Case {
        const char* machine;
        uint16_t maskPort;
        uint8_t maskValue;
        uint16_t latchPort;
        bool masked;
    };
    const Case cases[] = {{"at", 0x70, 0x80, 0x61, true},
                          {"xt", 0xA0, 0x00, 0x62, true},
                          {"at", 0x70, 0x00, 0x61, false},
                          {"xt", 0xA0, 0x80, 0x62, false}};
    for (const Case& c : cases) {
        vpc::Fault f;
        f.kind = vpc::FaultKind::parityBase;
        // The odd address is the high byte of the word at 5000:0000, so the word read below
        // touches the faulty byte.
        f.address = 0x50001;
        uint8_t before = 0, after = 0;
        uint16_t word = 0;
        Rig run = on(c.machine);
        run.faults = {f};
        Outcome o = runOn(run, [&](vpc::VirtualPcImpl&) {
            ::outPort(c.maskPort, c.maskValue);
            ::pokeWord(0x5000, 0, 0xBEEF);
            // Read between the write and the read of memory, to show that the write alone sets no
            // latch.
            before = ::inPort(c.latchPort);
            word = ::peekWord(0x5000, 0);
            after = ::inPort(c.latchPort);
        });
        if (c.masked) {
            ASSERT_EQ(o.result.how, vpc::RunEnd::exit) << c.machine << o.result.reason;
            EXPECT_EQ(before & 0xC0, 0);
            // Bit 7 is the parity latch and bit 6 the I/O check, so 80h means the parity latch
            // alone was set.
            EXPECT_EQ(after & 0xC0, 0x80);
            EXPECT_EQ(word, 0xBEEF) << "the data reads back right";
        } else {
            // With the NMI unmasked the run ends at the memory read, so the readings after it are
            // never taken and only the reason is checked.
            EXPECT_TRUE(o.crashedWith("parity check")) << c.machine << o.result.reason;
        }
    }
}

TEST(Strictness, LatchesFromPowerOnRaiseNoNmi) {
    vpc::Fault parity, iochk;
    parity.kind = vpc::FaultKind::latchParity;
    iochk.kind = vpc::FaultKind::latchIoCheck;
    uint8_t at61 = 0, xt62 = 0;
    Outcome a = runOn(Rig{preset("at"), {parity, iochk}, {}, {}},
                      [&](vpc::VirtualPcImpl&) { at61 = ::inPort(0x61); });
    Outcome x =
        runOn(Rig{preset("xt"), {iochk}, {}, {}}, [&](vpc::VirtualPcImpl&) { xt62 = ::inPort(0x62); });
    // The program never writes to the mask port. The latches can be read, bit 7 for parity and bit
    // 6 for I/O check, but being set from power-on they do not stop the run.
    EXPECT_EQ(a.result.how, vpc::RunEnd::exit);
    EXPECT_EQ(at61 & 0xC0, 0xC0);
    EXPECT_EQ(xt62 & 0xC0, 0x40);
}

}  // namespace

namespace {

TEST(Residents, ProfilePlacesTheResidentAndWhatLiesUnderIt) {
    vpc::MachineConfig inTopBlock = preset("at-tsr");
    inTopBlock.residentSegment = 0x9800;
    vpc::MachineConfig stacked = preset("at-tsr");
    stacked.residentUnderneath = true;
    ::FarPointer timer{}, saved{}, underneath{};
    Outcome top = runOn(Rig{inTopBlock, {}, {}, {}}, [&](vpc::VirtualPcImpl& pc) {
        timer = ::dosGetVector(0x08);
        // Time passes once with the resident whole, then again after the fill. The fill from
        // 90000h up to A0000h includes the resident at 98000h, and the segment in the expected
        // reason shows that its new place is the one reported.
        runTime(pc, 2);
        fill(0x90000, 0xA0000, 0x1234);  // the top block's test pattern
        runTime(pc, 2);
    });
    EXPECT_EQ(timer.segment, 0x9800);
    EXPECT_TRUE(top.crashedWith("INT 08h reached the overwritten handler of a resident program at 9800:"))
        << top.result.reason;

    Outcome s = runOn(Rig{stacked, {}, {}, {}}, [&](vpc::VirtualPcImpl& pc) {
        timer = ::dosGetVector(0x08);
        // The resident keeps the vector it replaced at offset 10h, offset word first and segment
        // word at 12h. The program under it has the same layout, so reading the same places there
        // leads one step further down the chain.
        saved = {::peekWord(timer.segment, 0x12), ::peekWord(timer.segment, 0x10)};
        underneath = {::peekWord(saved.segment, 0x12), ::peekWord(saved.segment, 0x10)};
        // Sends ticks down the whole chain, from the resident through the one under it to the
        // firmware; a broken link would end the run in a crash.
        runTime(pc, 3);
    });
    EXPECT_EQ(s.result.how, vpc::RunEnd::exit) << s.result.reason;
    EXPECT_EQ(timer.segment, vpc::kResidentSegment);
    EXPECT_EQ(saved.segment, vpc::kUnderneathSegment) << "the resident passes on to the one under it";
    EXPECT_EQ(underneath.segment, 0xF000) << "which passes on to the firmware";
}

}  // namespace
