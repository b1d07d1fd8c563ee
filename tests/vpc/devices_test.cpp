// The other devices as the core wires them: the page frame in the address
// space, the block move's interrupt flag, the echo ports and the speaker.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "machine/machine.h"
#include "vpc_fixture.h"

using namespace vpctest;

namespace {

// Both values go to the same address, frame offset 10h, with a different logical page mapped
// behind it each time. Only a real change of mapping keeps 1111h and 2222h apart.
TEST(Devices, PageFrameShowsTheMappedPagesThroughTheProcessorsAccesses) {
    uint16_t frame = 0, unmapped = 0, first = 0, second = 0, again = 0;
    Outcome o = runOn(on("at"), [&](vpc::VirtualPcImpl&) {
        frame = ::emmGetPageFrame().segment;
        unmapped = ::peekWord(frame, 0);
        ::EmmAllocation a = ::emmAllocatePages(2);
        ::emmMapPage(0, 0, a.handle);
        ::pokeWord(frame, 0x10, 0x1111);
        ::emmMapPage(0, 1, a.handle);
        ::pokeWord(frame, 0x10, 0x2222);
        // This read has to come before page 0 is mapped back, while logical page 1 still answers
        // at the start of the frame.
        second = ::peekWord(frame, 0x10);
        ::emmMapPage(0, 0, a.handle);
        first = ::peekWord(frame, 0x10);
        ::emmMapPage(1, 1, a.handle);
        // Offset 4010h is 10h into the frame's second 16 KB window, so logical page 1 must show
        // the same 2222h there.
        again = ::peekWord(frame, 0x4010);
    });
    ASSERT_EQ(o.result.how, vpc::RunEnd::exit) << o.result.reason;
    EXPECT_EQ(frame, 0xE000);
    EXPECT_EQ(unmapped, 0xFFFF);
    EXPECT_EQ(first, 0x1111);
    EXPECT_EQ(second, 0x2222);
    EXPECT_EQ(again, 0x2222);
}

TEST(Devices, BlockMoveRunsWithInterruptsDisabledAndGivesTheFlagBack) {
    vpc::MachineConfig slow = preset("at");
    slow.clockMHz = 0.25;  // a tick is about 13,700 cycles: the move spans several
    struct Case {
        bool callerInterrupts;
        uint32_t ticksAfter;  // BIOS ticks counted by the move and the STI after it
    };
    // With interrupts off, the timer can leave only one request pending however many ticks go by.
    // A caller that had them on gets that one tick when the flag returns; a caller that had them
    // off gets none.
    for (Case c : {Case{true, 1}, Case{false, 0}}) {
        uint32_t before = 0, after = 0, elapsed = 0;
        // Starts as the wrong answer, so a run that ends before the move fails the check.
        bool flagAfter = !c.callerInterrupts;
        runOn(Rig{slow, {}, {}, {}}, [&](vpc::VirtualPcImpl& pc) {
            ::FarPointer t = ::programBlockAddress(::programBlockMoveDescriptorTable);
            // Clears 48 bytes, six descriptors of 8 bytes each, before the two that matter are
            // filled in.
            for (uint16_t i = 0; i < 48; i += 2)
                ::pokeWord(t.segment, uint16_t(t.offset + i), 0);
            // Offsets 16 and 24 are the source and destination descriptors. Each gets limit FFFFh,
            // which just covers the 8000h words moved, and 93h, a present, writable data segment.
            // Byte 4 then holds bits 16 to 23 of the base.
            for (uint16_t d : {16, 24}) {
                ::pokeWord(t.segment, uint16_t(t.offset + d), 0xFFFF);
                ::pokeByte(t.segment, uint16_t(t.offset + d + 5), 0x93);
            }
            ::pokeByte(t.segment, uint16_t(t.offset + 16 + 4), 0x02);  // 20000h ...
            ::pokeByte(t.segment, uint16_t(t.offset + 24 + 4), 0x10);  // ... to 100000h
            if (!c.callerInterrupts)
                ::disableInterrupts();
            before = ::biosTickCount();
            uint64_t t0 = pc.ticks();
            EXPECT_EQ(::biosMoveBlock(0x8000, &t), 0);
            // Counts timer periods that passed, whether or not the BIOS could handle their
            // interrupts.
            elapsed = uint32_t(pc.ticks() - t0);
            flagAfter = pc.interruptsEnabled();
            after = ::biosTickCount();
        });
        // Without several ticks inside the move, the counts of 1 and 0 below would prove nothing.
        EXPECT_GE(elapsed, 3u);
        EXPECT_EQ(flagAfter, c.callerInterrupts);
        EXPECT_EQ(after - before, c.ticksAfter);
    }
}

// A file that cannot be opened reads as an empty string, so it shows up as a mismatch in the
// caller.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int echoEntry(int16_t, const char* const*) {
    ::biosSerialSend(0, 'O');
    ::biosSerialSend(0, 'K');
    ::biosSerialSend(1, '!');  // COM2 is not attached
    ::biosPrinterSend(0, 'P');
    return 0;
}

TEST(Devices, EchoPortsReachTheirHostFilesAndTimeOutWhenNotAttached) {
    std::string com1 = ::testing::TempDir() + "vpc_com1.txt";
    std::string lpt1 = ::testing::TempDir() + "vpc_lpt1.txt";
    // Old files go first, so that what is read back can only come from this run.
    std::remove(com1.c_str());
    std::remove(lpt1.c_str());
    vpc::VirtualPc pc(preset("at"));
    std::string error;
    ASSERT_TRUE(pc.attachPort(0, com1, error)) << error;
    ASSERT_TRUE(pc.attachPort(2, lpt1, error)) << error;
    std::vector<vpc::TraceEvent> events;
    pc.setTraceSink([&](const vpc::TraceEvent& e) { events.push_back(e); });
    double before = pc.virtualSeconds();
    pc.run(echoEntry, {"MEMSIFT"});
    // The machine still exists here, so the bytes must have reached the file by the time run
    // returns.
    EXPECT_EQ(readFile(com1), "OK");
    EXPECT_EQ(readFile(lpt1), "P");
    EXPECT_GE(pc.virtualSeconds() - before, 1.0) << "the unattached port's time-out";
    int echoes = 0;
    for (const auto& e : events)
        echoes += e.event == "echo";
    // O, K and P; the character sent to COM2 leaves no echo event.
    EXPECT_EQ(echoes, 3);
}

TEST(Devices, SpeakerSoundsThroughThePitAndPort61h) {
    Outcome o = runOn(on("at"), [](vpc::VirtualPcImpl& pc) {
        ::outPort(0x43, 0xB6);
        ::outPort(0x42, 0xA9);
        ::outPort(0x42, 0x04);  // 04A9h: about 1 kHz
        // The other bits of port 61h are kept; only bits 0 and 1, the timer gate and the speaker
        // data, are switched.
        uint8_t gate = ::inPort(0x61);
        ::outPort(0x61, uint8_t(gate | 3));
        pc.charge(uint64_t(pc.cyclesPerTick() * 4));
        ::outPort(0x61, uint8_t(gate & 0xFC));
    });
    // Setting and then clearing the two bits makes one note, whose length covers the four ticks
    // charged between.
    auto notes = o.named("note");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(intField(*notes[0], "divisor"), 0x04A9);
    EXPECT_GE(intField(*notes[0], "ticks"), 4);
}

}  // namespace
