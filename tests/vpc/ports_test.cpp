// The port table, the NMI masks, firmware answers and the ends of a run.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "vpc_fixture.h"

using namespace vpctest;

namespace {

// Runs short programs on preset machines and judges them mostly by the trace they leave. The
// outcome of a run carries its events in order; the tests pick them out by name and read single
// fields from them. Port accesses and NMI mask changes are checked this way, as are the end of a
// run and the program's failure note. The firmware and expanded-memory tests compare values that
// the program itself read.
TEST(Ports, UnhandledPortsReadFFhAndAreNotedOnceEveryWriteIsTraced) {
    uint8_t first = 0, second = 0;
    Outcome o = runOn(on("at"), [&](vpc::VirtualPcImpl&) {
        first = ::inPort(0x2F0);
        // The second read is there to show that the port is noted once, not per access.
        second = ::inPort(0x2F0);
        ::outPort(0x2F0, 0x12);
        ::outPort(0x43, 0xB6);
    });
    EXPECT_EQ(first, 0xFF);
    EXPECT_EQ(second, 0xFF);
    auto notes = o.named("port-unhandled");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(intField(*notes[0], "port"), 0x2F0);
    // Two reads and two writes leave two events here, so reads are not traced under this name. The
    // write to the handled port 43h is listed as well as the one to the unhandled port.
    auto writes = o.named("port");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(intField(*writes[0], "port"), 0x2F0);
    EXPECT_EQ(intField(*writes[0], "value"), 0x12);
    EXPECT_EQ(intField(*writes[1], "port"), 0x43);
}

TEST(Ports, NmiMaskChangesAreTracedOnTheMachinesPort) {
    struct Case {
        const char* machine;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
        std::vector<int64_t> maskedEvents;
    };
    // The two machines have opposite polarity. On the AT, bit 7 set at port 70h masks: 80h gives
    // 1, 8Fh changes nothing, 00h gives 0, and A0h has no effect. On the XT, 00h at port A0h masks
    // and 80h lifts the mask; the repeated 00h gives no second event, and port 70h has no effect.
    const Case cases[] = {
        {"at", {{0x70, 0x80}, {0x70, 0x8F}, {0x70, 0x00}, {0xA0, 0x80}}, {1, 0}},
        {"xt", {{0xA0, 0x00}, {0xA0, 0x00}, {0xA0, 0x80}, {0x70, 0x80}}, {1, 0}},
    };
    for (const Case& c : cases) {
        Outcome o = runOn(on(c.machine), [&](vpc::VirtualPcImpl&) {
            for (auto [port, value] : c.writes)
                ::outPort(port, value);
        });
        std::vector<int64_t> got;
        for (const auto* e : o.named("nmi"))
            got.push_back(intField(*e, "masked"));
        EXPECT_EQ(got, c.maskedEvents) << c.machine;
    }
}

TEST(Firmware, ExtendedMemorySizeAndTheInt15hVector) {
    struct Case {
        const char* machine;
        bool hookInt15;
        uint16_t size;
        uint16_t vectorSegment;
    };
    // A machine without the service answers 8600h: AH holds 86h, the code for an unsupported
    // function. That is not a size, so a caller has to look at the supported flag before using the
    // number.
    const Case cases[] = {{"at", false, 1024, 0xF000},
                          {"xt", false, 0x8600, 0xF000},
                          {"pc", false, 0x8600, 0xF000},
                          {"at", true, 1024, vpc::kResidentSegment}};
    for (const Case& c : cases) {
        vpc::MachineConfig config = preset(c.machine);
        if (c.hookInt15)
            config.vectorOwners[4] = vpc::VectorOwner::tsr;
        uint16_t size = 0, segment = 0;
        bool supported = false;
        runOn(Rig{config, {}, {}, {}}, [&](vpc::VirtualPcImpl&) {
            const ::ExtendedSize answer = ::biosExtendedMemorySize();
            size = answer.sizeK;
            supported = answer.supported;
            // Vector 15h lies at 0000:0054 (15h * 4), its offset word first, so the segment word
            // is at 56h.
            segment = ::peekWord(0, 0x56);
        });
        EXPECT_EQ(size, c.size) << c.machine;
        EXPECT_EQ(supported, config.atFirmware) << c.machine;
        EXPECT_EQ(segment, c.vectorSegment) << c.machine;
    }
}

TEST(Firmware, ManagerIsFoundByItsDeviceNameWhenInstalled) {
    for (const char* name : {"at", "xt", "pc"}) {
        std::string device;
        uint16_t total = 0;
        bool installed = vpc::findPreset(name)->emsPages > 0;
        runOn(on(name), [&](vpc::VirtualPcImpl&) {
            ::FarPointer v = ::dosGetVector(0x67);
            // A device driver's header has its eight-character name at offset 0Ah of the driver's
            // segment. Only the segment of the vector is used; its offset points at the handler.
            for (uint16_t i = 0; i < 8; ++i)
                device += char(::peekByte(v.segment, uint16_t(0x0A + i)));
            // The manager is called only where there is one. Elsewhere the total stays 0, which
            // equals the preset's page count.
            if (installed)
                total = ::emmGetPageCounts().totalPages;
        });
        // This checks both directions: the name must be there with a manager and must not be there
        // without one.
        EXPECT_EQ(device == "EMMXXXX0", installed) << name;
        EXPECT_EQ(total, vpc::findPreset(name)->emsPages) << name;
    }
}

TEST(RunEnd, EveryEndIsTracedWithItsFields) {
    struct Case {
        const char* what;
        std::function<void(vpc::VirtualPcImpl&)> body;
        vpc::RunEnd how;
        int code;
        uint16_t resetFlag;
    };
    // The reset flag is expected only from the reboot, which stores 1000h at 0040:0072 before it
    // jumps; the other ends report 0. A body that simply returns counts as an exit with code 0.
    const Case cases[] = {
        {"exit", [](vpc::VirtualPcImpl&) { ::dosExit(3); }, vpc::RunEnd::exit, 3, 0},
        {"usage",
         [](vpc::VirtualPcImpl&) {
             ::noteUsageShown(1);
             ::dosExit(0);
         },
         vpc::RunEnd::usage, 0, 0},
        {"reboot",
         [](vpc::VirtualPcImpl&) {
             ::pokeWord(0x0040, 0x0072, 0x1000);
             ::jumpToResetEntry();
         },
         vpc::RunEnd::reboot, 0, 0x1000},
        {"return from the entry", [](vpc::VirtualPcImpl&) {}, vpc::RunEnd::exit, 0, 0},
    };
    for (const Case& c : cases) {
        Outcome o = runOn(on("at"), c.body);
        EXPECT_EQ(o.result.how, c.how) << c.what;
        EXPECT_EQ(o.result.exitCode, c.code) << c.what;
        EXPECT_EQ(o.result.resetFlag, c.resetFlag) << c.what;
        auto ends = o.named("end");
        ASSERT_EQ(ends.size(), 1u) << c.what;
        // Compares addresses, not contents: the single end event must be the very last element of
        // the trace, so nothing may be recorded after it.
        ASSERT_EQ(&o.events.back(), ends[0]) << c.what;
        if (c.how == vpc::RunEnd::reboot) {
            EXPECT_EQ(intField(*ends[0], "reset-flag"), 0x1000);
        }
        if (c.how == vpc::RunEnd::exit) {
            EXPECT_EQ(intField(*ends[0], "code"), c.code);
        }
    }
}

TEST(RunEnd, FailureNoteBecomesATraceEvent) {
    Outcome o = runOn(on("at"), [](vpc::VirtualPcImpl&) {
        // The numbers agree with one another: 51234h lies in the bank from 40000h up to 60000h,
        // which is number 2 when counted in steps of 20000h, and 1CBAh XOR 1CB8h is 0002h, the
        // table bits.
        const ::FailureNote n{.kind = 3,
                              .memory = ::memoryBase,
                              .address = "51234",
                              .bank = 2,
                              .bits = "3 9",
                              .hasData = true,
                              .found = 0x1CBA,
                              .expected = 0x1CB8,
                              .verdict = ::verdictNone,
                              .cycle = 1,
                              .page = -1,
                              .offset = 0,
                              .hasLinear = true,
                              .linear = 0x51234,
                              .hasBank = true,
                              .bankStart = 0x40000,
                              .bankBytes = 0x20000,
                              .bankOnOption = false,
                              .tableBits = 0x0002,
                              .chipSizeK = 64,
                              .boardChoice = 0,
                              .diagnosis = 0,
                              .diagnosisDetail = 0};
        ::noteFailureReport(&n);
    });
    auto f = o.named("failure");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(intField(*f[0], "kind"), 3);
    EXPECT_EQ(intField(*f[0], "bank"), 2);
    EXPECT_EQ(intField(*f[0], "cycle"), 1);
    // Keeps two cases apart that would otherwise look alike: a field that is present but holds no
    // string gives "(null)", and one that is not there at all gives "(missing)".
    auto text = [&](const char* name) {
        for (const auto& [k, v] : f[0]->fields) {
            if (k == name) {
                if (auto* s = std::get_if<std::string>(&v))
                    return *s;
                return std::string("(null)");
            }
        }
        return std::string("(missing)");
    };
    EXPECT_EQ(text("memory"), "base");
    EXPECT_EQ(text("address"), "51234");
    EXPECT_EQ(text("bits"), "3 9");
    // Found and expected are traced as hexadecimal text, unlike the addresses below, which are
    // numbers.
    EXPECT_EQ(text("found"), "1CBA");
    EXPECT_EQ(text("expected"), "1CB8");
    // The same facts as numbers, for the page.
    EXPECT_EQ(intField(*f[0], "linear"), 0x51234);
    EXPECT_EQ(intField(*f[0], "bank-start"), 0x40000);
    EXPECT_EQ(intField(*f[0], "bank-bytes"), 0x20000);
    EXPECT_EQ(intField(*f[0], "table-bits"), 2);
    EXPECT_EQ(intField(*f[0], "chip-k"), 64);
    // No verdict must still leave the field in the event, without a string in it.
    EXPECT_EQ(text("verdict"), "(null)");
}

}  // namespace
