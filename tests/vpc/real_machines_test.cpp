// What makes real PCs differ from the simplest picture: the model byte, the
// AT's own ports 62h, A0h and 70h/71h, the NMI a set latch raises when the
// mask is lifted, the real-time clock, the printer count, EMS handle 0000h.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "vpc/firmware/bios_data.h"
#include "vpc_fixture.h"

using namespace vpctest;

namespace {

// Checks hardware and firmware answers that depend on the class of machine, by running the same
// kind of short program on PC, XT and AT presets. Programs talk to the ports directly or through
// the BIOS and EMS wrappers, and leave their readings in locals for checking afterwards. Some
// tests change the preset's configuration or add a latch fault before the run. Order matters in
// several of them, because index registers, controller set-up and the NMI mask keep state from one
// port write to the next.
TEST(RealMachines, ModelByteAndPort62hFollowTheMachineClass) {
    struct Case {
        const char* machine;
        uint8_t model;
        uint8_t port62;  // PC/XT: the latches (none set); AT: the board's own answer
    };
    const Case cases[] = {{"pc", 0xFF, 0x00}, {"xt", 0xFE, 0x00},     {"tiny", 0xFF, 0x00},
                          {"at", 0xFC, 0xFF}, {"at-tsr", 0xFC, 0xFF}, {"at-ems4", 0xFC, 0xFF}};
    for (const Case& c : cases) {
        uint8_t model = 0, port62 = 0;
        runOn(on(c.machine), [&](vpc::VirtualPcImpl&) {
            model = ::peekByte(0xF000, 0xFFFE);
            port62 = ::inPort(0x62);
        });
        EXPECT_EQ(model, c.model) << c.machine;
        EXPECT_EQ(port62, c.port62) << c.machine;
    }
    // Both answers can be set in the configuration. The values differ from the AT's usual FCh and
    // FFh, so a setting that was ignored would show.
    Rig custom = on("at");
    custom.config.modelByte = 0xF8;
    custom.config.atPort62 = 0x3C;
    uint8_t model = 0, port62 = 0;
    runOn(custom, [&](vpc::VirtualPcImpl&) {
        model = ::peekByte(0xF000, 0xFFFE);
        port62 = ::inPort(0x62);
    });
    EXPECT_EQ(model, 0xF8);
    EXPECT_EQ(port62, 0x3C);
}

TEST(RealMachines, OnAnAtPortA0hIsTheSecondInterruptControllerNotTheNmiMask) {
    Outcome o = runOn(on("at"), [&](vpc::VirtualPcImpl& pc) {
        ::outPort(0x70, 0x80);
        ::outPort(0xA0, 0x00);  // the PC/XT "mask" value: an OCW2 here
        ::outPort(0xA0, 0x80);
        EXPECT_TRUE(pc.nmiMasked()) << "A0h does not touch the NMI on an AT";
        ::outPort(0xA0, 0x11);  // ICW1
        ::outPort(0xA1, 0x70);  // ICW2..ICW4
        ::outPort(0xA1, 0x02);
        ::outPort(0xA1, 0x01);
        ::outPort(0xA1, 0xFD);  // OCW1: the mask
        // 11h to port A0h starts the set-up, and the next three writes to A1h are taken as ICW2 to
        // ICW4. Only the fourth, FDh, is the mask that reads back; with one set-up word fewer, FDh
        // would be taken as part of the set-up.
        EXPECT_EQ(::inPort(0xA1), 0xFD);
        ::outPort(0xA0, 0x0B);  // OCW3
    });
    std::vector<std::string> commands;
    for (const auto* e : o.named("pic")) {
        for (const auto& [name, value] : e->fields) {
            if (name == "command")
                commands.push_back(std::get<std::string>(value));
        }
    }
    // Bits 3 and 4 of a write to A0h choose its kind: both clear (00h, 80h) is OCW2, bit 4 set
    // (11h) is ICW1, and bit 3 alone (0Bh) is OCW3. The writes to A1h add no command to this list.
    EXPECT_EQ(commands, (std::vector<std::string>{"ocw2", "ocw2", "icw1", "ocw3"}));
}

TEST(RealMachines, CmosIndexAndDataWithTheClockInBcd) {
    // EEh is not a BCD number, so a reading that was never taken cannot pass for a time.
    uint8_t seconds = 0xEE, minutes = 0xEE, statusB = 0, statusD = 0, extLow = 0, extHigh = 0;
    ::ClockTime clock{};
    Outcome o = runOn(on("at"), [&](vpc::VirtualPcImpl& pc) {
        // 75 virtual seconds from power-on (midnight).
        pc.charge(uint64_t(75.4 * 8e6) - pc.cycles());
        ::outPort(0x70, 0x80);  // index 0 with the NMI masked
        // Each index is written with bit 7 set, so the NMI stays masked while the registers are
        // read: 80h selects register 0, 82h register 2, 8Bh register 0Bh.
        seconds = ::inPort(0x71);
        EXPECT_TRUE(pc.nmiMasked());
        ::outPort(0x70, 0x82);
        minutes = ::inPort(0x71);
        ::outPort(0x70, 0x8B);
        statusB = ::inPort(0x71);
        ::outPort(0x70, 0x8D);
        statusD = ::inPort(0x71);
        ::outPort(0x70, 0x97);
        extLow = ::inPort(0x71);
        ::outPort(0x70, 0x98);
        extHigh = ::inPort(0x71);
        clock = ::biosReadRealTimeClock();
    });
    ASSERT_NE(o.result.how, vpc::RunEnd::crash) << o.result.reason;
    // 75 seconds are 1 minute and 15 seconds, in BCD 01h and 15h. The extra 0.4 s in the charge
    // keeps the reads well away from a change of second.
    EXPECT_EQ(seconds, 0x15);
    EXPECT_EQ(minutes, 0x01);
    // Bit 1 set means 24-hour time and bit 2 clear means BCD; the other bits are left out of the
    // comparison.
    EXPECT_EQ(statusB & 0x06, 0x02) << "24-hour BCD";
    EXPECT_EQ(statusD, 0x80) << "battery good";
    EXPECT_EQ(extLow | (extHigh << 8), 1024);
    EXPECT_TRUE(clock.present);
    EXPECT_EQ(clock.hours, 0x00);
    EXPECT_EQ(clock.minutes, 0x01);
    EXPECT_EQ(clock.seconds, 0x15);

    ::ClockTime xt{true, 1, 1, 1};
    // The clock starts out as present, so the false must come from the call.
    runOn(on("xt"), [&](vpc::VirtualPcImpl&) { xt = ::biosReadRealTimeClock(); });
    EXPECT_FALSE(xt.present) << "a PC/XT firmware has no real-time clock";
}

TEST(RealMachines, SettingTheTickCountIsWhatTheFirmwareCountsOnFrom) {
    uint32_t after = 0;
    runOn(on("at"), [&](vpc::VirtualPcImpl&) {
        ::biosSetTickCount(0x00123456);
        after = ::biosTickCount();
    });
    // A tick may pass between the two calls, so one more than the value set is accepted too.
    EXPECT_GE(after, 0x00123456u);
    EXPECT_LE(after, 0x00123457u);
}

// A latch that is set when the NMI mask is lifted raises the NMI at once,
// and the firmware halts; a latch cleared through port 61h first does not.
TEST(RealMachines, UnmaskingWithALatchSetHaltsTheMachine) {
    struct Case {
        const char* machine;
        vpc::FaultKind latch;
        uint16_t maskPort;
        uint8_t maskValue, unmaskValue, clearBits;
        const char* message;
    };
    // AT and XT differ in the mask port, in the polarity of its bit 7 and in the port 61h bits
    // that clear the latches: 0Ch on the AT, 30h on the XT.
    const Case cases[] = {
        {"at", vpc::FaultKind::latchParity, 0x70, 0x80, 0x00, 0x0C, "PARITY CHECK 1"},
        {"at", vpc::FaultKind::latchIoCheck, 0x70, 0x80, 0x00, 0x0C, "PARITY CHECK 2"},
        {"xt", vpc::FaultKind::latchParity, 0xA0, 0x00, 0x80, 0x30, "PARITY CHECK 1"},
        {"xt", vpc::FaultKind::latchIoCheck, 0xA0, 0x00, 0x80, 0x30, "PARITY CHECK 2"},
    };
    for (const Case& c : cases) {
        for (bool clearFirst : {false, true}) {
            Rig rig = on(c.machine);
            vpc::Fault f;
            f.kind = c.latch;
            rig.faults = {f};
            Outcome o = runOn(rig, [&](vpc::VirtualPcImpl&) {
                ::outPort(c.maskPort, c.maskValue);
                if (clearFirst) {
                    // The clear bits are raised and then dropped again, with the other bits of
                    // port 61h kept as read. Left raised, they would hold the checks switched off.
                    uint8_t v = ::inPort(0x61);
                    ::outPort(0x61, uint8_t(v | c.clearBits));
                    ::outPort(0x61, uint8_t(v & ~c.clearBits));
                }
                ::outPort(c.maskPort, c.unmaskValue);
            });
            if (clearFirst) {
                EXPECT_NE(o.result.how, vpc::RunEnd::crash) << c.machine << ": " << o.result.reason;
            } else {
                EXPECT_TRUE(o.crashedWith(c.message)) << c.machine << ": " << o.result.reason;
            }
        }
    }
}

TEST(RealMachines, EquipmentWordAndPrinterAddressesFollowThePrinterCount) {
    for (uint8_t printers : {0, 1, 2}) {
        Rig rig = on("at");
        rig.config.printers = printers;
        uint16_t equipment = 0, lpt1 = 0, lpt2 = 0;
        runOn(rig, [&](vpc::VirtualPcImpl&) {
            equipment = ::peekWord(0x40, 0x10);
            lpt1 = ::peekWord(0x40, 0x08);
            lpt2 = ::peekWord(0x40, 0x0A);
        });
        // The top two bits of the equipment word hold the printer count: two printers give 8000h,
        // and 8000h >> 14 is 2.
        EXPECT_EQ(equipment >> 14, printers);
        EXPECT_EQ(lpt1 != 0, printers >= 1);
        EXPECT_EQ(lpt2 != 0, printers >= 2);
    }
}

TEST(RealMachines, AnEms4ManagerListsHandleZeroAndFreeingItBringsTheSystemDown) {
    uint16_t count = 0, firstHandle = 0xFFFF, firstPages = 0, freePages = 0, totalPages = 0;
    Outcome o = runOn(on("at-ems4"), [&](vpc::VirtualPcImpl&) {
        ::FarPointer list = {0x9000, 0};
        // Each entry in the list is four bytes, the handle word and then its page count. The first
        // handle starts as FFFFh in the test, so the 0 checked below must have been read from the
        // list.
        count = ::emmGetAllHandlePages(&list).count;
        firstHandle = ::peekWord(list.segment, list.offset);
        firstPages = ::peekWord(list.segment, uint16_t(list.offset + 2));
        ::EmmPageCounts pages = ::emmGetPageCounts();
        freePages = pages.freePages;
        totalPages = pages.totalPages;
        ::emmDeallocatePages(0);
    });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(firstHandle, 0);
    EXPECT_EQ(firstPages, 4);
    EXPECT_EQ(totalPages, 128);
    // Handle 0 holds 4 of the 128 pages, which leaves 124. All counts are taken before the handle
    // is freed, because that call ends the run.
    EXPECT_EQ(freePages, 124);
    EXPECT_TRUE(o.crashedWith("handle 0000h")) << o.result.reason;
}

}  // namespace
