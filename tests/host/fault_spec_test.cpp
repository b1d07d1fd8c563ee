#include <gtest/gtest.h>

#include "host/input/fault_spec.h"
#include "host/input/profile.h"
#include "tests/test_label.h"
#include "vpc/presets.h"

namespace {

using vpc::FaultKind;
using vpc::FaultMode;

struct Accepted {
    const char* preset;
    const char* spec;
    vpc::Fault want;
};

vpc::Fault word(FaultKind kind, uint32_t address, uint16_t mask, FaultMode mode = FaultMode::flip,
                uint32_t count = 0) {
    vpc::Fault f;
    f.kind = kind;
    f.address = address;
    f.mask = mask;
    f.mode = mode;
    f.count = count;
    return f;
}

vpc::Fault expanded(FaultKind kind, uint16_t page, uint16_t offset, uint16_t mask = 0,
                    FaultMode mode = FaultMode::flip, uint32_t count = 0) {
    vpc::Fault f = word(kind, 0, mask, mode, count);
    f.page = page;
    f.offset = offset;
    return f;
}

vpc::Fault late(vpc::Fault f, uint32_t seconds) {
    f.appearSeconds = seconds;
    return f;
}

vpc::Fault status(FaultKind kind, uint16_t blockOrFunction, uint8_t code, uint32_t count = 0) {
    vpc::Fault f;
    f.kind = kind;
    if (kind == FaultKind::moveStatus)
        f.block = blockOrFunction;
    if (kind == FaultKind::emmStatus)
        f.function = static_cast<uint8_t>(blockOrFunction);
    f.status = code;
    f.count = count;
    return f;
}

void PrintTo(const Accepted& c, std::ostream* out) {
    *out << c.preset << ' ' << testlabel::shown(c.spec);
}

class FaultSpecAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(FaultSpecAccepted, AsThisFault) {
    const Accepted& c = GetParam();
    vpc::Fault f;
    std::string error;
    ASSERT_TRUE(host::parseFaultSpec(c.spec, *vpc::findPreset(c.preset), f, error)) << error;
    EXPECT_EQ(f.kind, c.want.kind);
    EXPECT_EQ(f.address, c.want.address);
    EXPECT_EQ(f.page, c.want.page);
    EXPECT_EQ(f.offset, c.want.offset);
    EXPECT_EQ(f.mask, c.want.mask);
    EXPECT_EQ(f.mode, c.want.mode);
    EXPECT_EQ(f.count, c.want.count);
    EXPECT_EQ(f.block, c.want.block);
    EXPECT_EQ(f.status, c.want.status);
    EXPECT_EQ(f.function, c.want.function);
    EXPECT_EQ(f.appearSeconds, c.want.appearSeconds);
}

// The at preset: 640 KB base, 1024 KB extended (100000h-1FFFFFh), 128 expanded pages.
INSTANTIATE_TEST_SUITE_P(
    Specs, FaultSpecAccepted,
    testing::Values(
        Accepted{"at", "base:51234:0001", word(FaultKind::base, 0x51234, 0x0001)},
        Accepted{"at", "base:0:8000", word(FaultKind::base, 0, 0x8000)},
        Accepted{"at", "base:0x9FFFE:FFFFh:stuck1:3",
                 word(FaultKind::base, 0x9FFFE, 0xFFFF, FaultMode::stuck1, 3)},
        Accepted{"at", "BASE:5bcdeH:0X0F0F:Stuck0",
                 word(FaultKind::base, 0x5BCDE, 0x0F0F, FaultMode::stuck0)},
        Accepted{"tiny", "base:1FFFE:1:flip:1", word(FaultKind::base, 0x1FFFE, 1, FaultMode::flip, 1)},
        Accepted{"at", "ext:100000:8000", word(FaultKind::extended, 0x100000, 0x8000)},
        Accepted{"at", "ext:1FFFFEh:2:stuck0:4294967295",
                 word(FaultKind::extended, 0x1FFFFE, 2, FaultMode::stuck0, 4294967295u)},
        Accepted{"at", "ems:127:3FFE:1:stuck0",
                 expanded(FaultKind::expanded, 127, 0x3FFE, 1, FaultMode::stuck0)},
        Accepted{"xt", "ems:0:0x10:ff00", expanded(FaultKind::expanded, 0, 0x10, 0xFF00)},
        Accepted{"at", "parity:base:9FFFF", word(FaultKind::parityBase, 0x9FFFF, 0)},
        Accepted{"at", "parity:ext:1FFFFF", word(FaultKind::parityExtended, 0x1FFFFF, 0)},
        Accepted{"at", "parity:ems:3:3FFF", expanded(FaultKind::parityExpanded, 3, 0x3FFF)},
        Accepted{"at", "latch:parity", word(FaultKind::latchParity, 0, 0)},
        Accepted{"pc", "latch:IOCHK", word(FaultKind::latchIoCheck, 0, 0)},
        Accepted{"at", "move:255:03", status(FaultKind::moveStatus, 255, 0x03)},
        Accepted{"at", "move:0:0xFF:2", status(FaultKind::moveStatus, 0, 0xFF, 2)},
        Accepted{"at", "emm:44:80", status(FaultKind::emmStatus, 0x44, 0x80)},
        Accepted{"xt", "emm:0x40:8Ah:1", status(FaultKind::emmStatus, 0x40, 0x8A, 1)},
        Accepted{"at", "emm:5Fh:0", status(FaultKind::emmStatus, 0x5F, 0)},
        // Appearing late, then (with a count) healing.
        Accepted{"at", "base:51234:1@90s", late(word(FaultKind::base, 0x51234, 1), 90)},
        Accepted{"at", "ext:100000:8000:stuck1:5@30m",
                 late(word(FaultKind::extended, 0x100000, 0x8000, FaultMode::stuck1, 5), 1800)},
        Accepted{"at", "parity:ems:3:3FFF@2h", late(expanded(FaultKind::parityExpanded, 3, 0x3FFF), 7200)},
        Accepted{"at", "latch:parity@01:02:03", late(word(FaultKind::latchParity, 0, 0), 3723)},
        Accepted{"at", "move:0:0xFF:2@100:00:00", late(status(FaultKind::moveStatus, 0, 0xFF, 2), 360000)},
        Accepted{"at", "base:0:1@10000h", late(word(FaultKind::base, 0, 1), 36000000)}));

struct Refused {
    const char* preset;
    const char* spec;
};

void PrintTo(const Refused& c, std::ostream* out) {
    *out << c.preset << ' ' << testlabel::shown(c.spec);
}

class FaultSpecRefused : public testing::TestWithParam<Refused> {};

TEST_P(FaultSpecRefused, WithOneLineReason) {
    vpc::Fault f;
    std::string error;
    EXPECT_FALSE(host::parseFaultSpec(GetParam().spec, *vpc::findPreset(GetParam().preset), f, error));
    EXPECT_EQ(error.rfind("--fault ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Specs, FaultSpecRefused,
    testing::Values(
        Refused{"at", ""}, Refused{"at", "bogus:1:1"}, Refused{"at", "base"}, Refused{"at", "base:1000"},
        // Appearance times: none, zero, no unit, a bad clock, too late, a second @, a bad fault before it.
        Refused{"at", "base:1000:1@"}, Refused{"at", "base:1000:1@0s"}, Refused{"at", "base:1000:1@90"},
        Refused{"at", "base:1000:1@1:2:3"}, Refused{"at", "base:1000:1@00:60:00"},
        Refused{"at", "base:1000:1@1:30"}, Refused{"at", "base:1000:1@10001h"},
        Refused{"at", "base:1000:1@2h@3h"}, Refused{"at", "base:A0000:1@2h"},
        Refused{"at", "base:1000:1@-5s"}, Refused{"at", "base:1000:1@5d"},
        // Outside base memory: the word's high byte, the top, video memory, beyond 20 bits.
        Refused{"at", "base:9FFFF:1"}, Refused{"at", "base:A0000:1"}, Refused{"at", "base:100000:1"},
        Refused{"tiny", "base:20000:1"},
        // Masks, modes, counts and number forms.
        Refused{"at", "base:1000:0"}, Refused{"at", "base:1000:10000"}, Refused{"at", "base:1000:1:wobble"},
        Refused{"at", "base:1000:1:flip:0"}, Refused{"at", "base:1000:1:flip:x"},
        Refused{"at", "base:1000:1:flip:4294967296"}, Refused{"at", "base:1000:1:flip:3:9"},
        Refused{"at", "base:0x:1"}, Refused{"at", "base:h:1"}, Refused{"at", "base:0x12h:1"},
        Refused{"at", "base:-1:1"}, Refused{"at", "base: 1000:1"}, Refused{"at", "base:1000:g"},
        // Extended memory: below 1 MB, past its top, on a machine with none.
        Refused{"at", "ext:FFFFE:1"}, Refused{"at", "ext:1FFFFF:1"}, Refused{"at", "ext:200000:1"},
        Refused{"xt", "ext:100000:1"}, Refused{"at", "ext:1000000:1"},
        // Expanded memory: page beyond the board, offset outside the page, decimal page, no board.
        Refused{"at", "ems:128:0:1"}, Refused{"at", "ems:0:4000:1"}, Refused{"at", "ems:0:3FFF:1"},
        Refused{"at", "ems:0x1:0:1"}, Refused{"pc", "ems:0:0:1"}, Refused{"at", "ems:0:0"},
        Refused{"at", "parity:base:A0000"}, Refused{"at", "parity:ext:200000"},
        Refused{"at", "parity:ems:0:4000"}, Refused{"at", "parity:foo:1"}, Refused{"at", "parity"},
        Refused{"at", "parity:base:1:2"}, Refused{"at", "latch:nmi"}, Refused{"at", "latch:parity:1"},
        Refused{"at", "latch"}, Refused{"at", "move:256:1"}, Refused{"at", "move:1:100"},
        Refused{"at", "move:1:1:0"}, Refused{"at", "move:0x1:1"}, Refused{"xt", "move:0:1"},
        Refused{"at", "move:1"}, Refused{"at", "emm:3F:80"}, Refused{"at", "emm:60:80"},
        Refused{"pc", "emm:44:80"}, Refused{"at", "emm:44:100"}, Refused{"at", "emm:44"},
        Refused{"at", "base:1000:1\n"}));

// The memory-test literature's fault models, on machines as the host builds
// them (with their physical banks): xt XT640 (banks 0-3 of 64K-bit and
// 256K-bit chips), at AT2 (a 16-bit bus), 386 SIMM30:1M (a 32-bit bus).
struct CellModelCase {
    const char* preset;
    const char* spec;
    bool accepted;
    FaultKind kind;
    uint32_t address = 0, other = 0;
    uint8_t bit = 0, otherBit = 0, value = 0;
    uint16_t bank = 0;
    uint8_t line = 0;
    bool extended = false;
};

void PrintTo(const CellModelCase& c, std::ostream* out) {
    *out << c.preset << ' ' << testlabel::shown(c.spec);
}

class CellModelSpec : public testing::TestWithParam<CellModelCase> {};

TEST_P(CellModelSpec, IsTakenOrRefusedInOneLine) {
    const CellModelCase& c = GetParam();
    vpc::MachineConfig machine;
    std::string error;
    ASSERT_TRUE(host::buildMachine(c.preset, {}, machine, error)) << error;
    vpc::Fault f;
    const bool ok = host::parseFaultSpec(c.spec, machine, f, error);
    ASSERT_EQ(ok, c.accepted) << error;
    if (!ok) {
        EXPECT_EQ(error.rfind("--fault ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.address, c.address);
    EXPECT_EQ(f.other, c.other);
    EXPECT_EQ(f.bit, c.bit);
    EXPECT_EQ(f.otherBit, c.otherBit);
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(f.bank, c.bank);
    EXPECT_EQ(f.line, c.line);
    EXPECT_EQ(f.extendedRegion, c.extended);
}

constexpr FaultKind kNone = FaultKind::base;

INSTANTIATE_TEST_SUITE_P(
    Specs, CellModelSpec,
    testing::Values(
        CellModelCase{"xt", "tf:base:52345.3:up", true, FaultKind::transition, 0x52345, 0, 3, 0, 1},
        CellModelCase{"at", "TF:EXT:1FFFFF.7:down", true, FaultKind::transition, 0x1FFFFF, 0, 7, 0, 0, 0, 0,
                      true},
        CellModelCase{"xt", "cf:base:50000.0:50100.0:st10", true, FaultKind::coupling, 0x50000, 0x50100},
        CellModelCase{"at", "cf:ext:100000.1:100002.1:inv-down", true, FaultKind::coupling, 0x100000,
                      0x100002, 1, 1, 0, 0, 0, true},
        CellModelCase{"xt", "af:base:4000:9FFFF", true, FaultKind::decoder, 0x4000, 0x9FFFF},
        CellModelCase{"xt", "pcell:base:9FFFF:1", true, FaultKind::parityCell, 0x9FFFF, 0, 0, 0, 1},
        CellModelCase{"xt", "addrline:base:3:7:1", true, FaultKind::addressLine, 0, 0, 0, 0, 1, 3, 7},
        CellModelCase{"xt", "addrline:base:0:8:0", true, FaultKind::addressLine, 0, 0, 0, 0, 0, 0, 8},
        CellModelCase{"386", "databit:base:31:1", true, FaultKind::dataLine, 0, 0, 0, 0, 1, 0, 31},
        CellModelCase{"386", "databit:base:9:0:4", true, FaultKind::dataLine, 0, 0, 0, 0, 0, 4, 9},
        CellModelCase{"at", "deadbank:base:1", true, FaultKind::deadBank, 0, 0, 0, 0, 0, 1},
        CellModelCase{"386", "deadbank:ext:2", true, FaultKind::deadBank, 0, 0, 0, 0, 0, 2, 0, true},
        CellModelCase{"386", "addrline:ext:1:9:1", true, FaultKind::addressLine, 0, 0, 0, 0, 1, 1, 9, true},
        CellModelCase{"xt", "refresh:stop", true, FaultKind::refreshStop},
        CellModelCase{"xt", "refresh:stop:5@30s", true, FaultKind::refreshStop},
        // A cell needs its bit; the aggressor is not its own victim; the
        // decoder's two ends differ; levels are 0 or 1.
        CellModelCase{"xt", "tf:base:52345:up", false, kNone},
        CellModelCase{"xt", "tf:base:52345.8:up", false, kNone},
        CellModelCase{"xt", "tf:base:A0000.0:up", false, kNone},
        CellModelCase{"xt", "tf:ext:100000.0:up", false, kNone},
        CellModelCase{"xt", "tf:rom:50000.0:up", false, kNone},
        CellModelCase{"xt", "tf:base:50000.0:sideways", false, kNone},
        CellModelCase{"xt", "cf:base:50000.1:50000.1:inv-up", false, kNone},
        CellModelCase{"xt", "cf:base:50000.1:50000.2:flip", false, kNone},
        CellModelCase{"xt", "cf:base:50000.1:50000.2", false, kNone},
        CellModelCase{"xt", "af:base:50000:50000", false, kNone},
        CellModelCase{"xt", "af:base:50000", false, kNone},
        CellModelCase{"xt", "pcell:base:50000:2", false, kNone},
        CellModelCase{"at", "pcell:ext:100000:1", false, kNone},
        // Banks and lines the machine's layout has not: the xt has 4 banks,
        // the 64K-bit chips of its bank 3 have 8 address lines, its bus 8 data lines.
        CellModelCase{"xt", "addrline:base:4:0:1", false, kNone},
        CellModelCase{"xt", "addrline:base:3:8:1", false, kNone},
        CellModelCase{"xt", "addrline:base:0:9:1", false, kNone},
        CellModelCase{"xt", "addrline:ext:0:0:1", false, kNone},
        CellModelCase{"at", "deadbank:base:2", false, kNone},
        CellModelCase{"386", "deadbank:ext:0", false, kNone},  // bank 0 holds base memory too
        CellModelCase{"386", "deadbank:ext:5", false, kNone},
        CellModelCase{"xt", "deadbank:base:x", false, kNone},
        CellModelCase{"xt", "databit:base:8:1", false, kNone},
        CellModelCase{"at", "databit:base:16:0", false, kNone},
        CellModelCase{"xt", "databit:base:3:0:4", false, kNone},
        CellModelCase{"xt", "databit:base:3:0:x", false, kNone},
        CellModelCase{"xt", "refresh:start", false, kNone},
        CellModelCase{"xt", "refresh:stop:0", false, kNone},
        CellModelCase{"xt", "refresh:stop:86401", false, kNone}));

}  // namespace
