// The start-up survey on modelled machines: memory probe, firmware
// answers, bus width, performance index and the summary lines.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "program_access.h"
#include "program_fixture.h"
#include "shell/startup_survey.h"
#include "state/machine_profile.h"
#include "tests/test_label.h"

using namespace programtest;

namespace {

constexpr uint16_t on = 0xFFFF;

struct ProbeCase {
    const char* name;
    uint16_t ramK, biosK;
    std::vector<uint16_t> silentBlocks;
    uint16_t baseK, topBlock;
};

void PrintTo(const ProbeCase& c, std::ostream* out) {
    *out << c.name;
}

class BaseMemoryProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(BaseMemoryProbe, FindsTheEndOfBaseRamInWholeBlocks) {
    const ProbeCase& c = GetParam();
    vpc::MachineConfig config = preset("at");
    config.ramK = c.ramK;
    config.biosK = c.biosK;
    config.silentBlocks = c.silentBlocks;
    const Outcome o = run(config, [] { runStartupSurvey(programState()); });
    EXPECT_EQ(programState()->machine.baseMemoryK, c.baseK);
    EXPECT_EQ(programState()->run.testableBaseK, c.baseK);
    EXPECT_EQ(programState()->machine.topBlockSegment, c.topBlock);
    EXPECT_EQ(programState()->run.relocationSegment, c.topBlock);
    char line[16];
    std::snprintf(line, sizeof line, "%5uk bytes", c.baseK);
    EXPECT_EQ(o.row(8).substr(0, 29), std::string("Base memory:     ") + line);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, BaseMemoryProbe,
    testing::Values(ProbeCase{"all blocks", 640, 640, {}, 640, 0x9000},
                    ProbeCase{"blocks above the firmware count", 640, 512, {}, 640, 0x9000},
                    ProbeCase{"one block above the firmware count", 576, 512, {}, 576, 0x8000},
                    ProbeCase{"silent block below the count", 640, 640, {0x8}, 640, 0x9000},
                    ProbeCase{"firmware and RAM end at 544", 544, 544, {}, 576, 0x8000},
                    ProbeCase{"128 KB", 128, 128, {}, 128, 0x1000}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

struct MachineCase {
    const char* presetName;
    vpc::Cpu cpu;
    uint16_t busWidth;
    uint16_t atClass;
    uint16_t extendedK;
};

TEST(StartupSurvey, FirmwareAnswersAndBusWidth) {
    const std::vector<MachineCase> cases = {
        {"pc", vpc::Cpu::i8088, 8, 0, 0},       {"xt", vpc::Cpu::i8088, 8, 0, 0},
        {"at", vpc::Cpu::i80286, 16, on, 1024}, {"at", vpc::Cpu::i8086, 16, on, 1024},
        {"tiny", vpc::Cpu::i8088, 8, 0, 0},
    };
    for (const MachineCase& c : cases) {
        vpc::MachineConfig config = preset(c.presetName);
        config.cpu = c.cpu;
        uint16_t second = 0;
        run(config, [&] {
            runStartupSurvey(programState());
            second = detectBusWidth();
        });
        EXPECT_EQ(programState()->machine.busWidth, c.busWidth) << c.presetName;
        EXPECT_EQ(second, 8) << c.presetName << ": the probe answers only once";
        EXPECT_EQ(programState()->machine.atClass, c.atClass) << c.presetName;
        EXPECT_EQ(programState()->machine.extendedMemoryK, c.extendedK) << c.presetName;
        EXPECT_EQ(programState()->run.homeSegment, config.loadSegment) << c.presetName;
    }
}

TEST(StartupSurvey, HookedInt15MeansNoExtendedMemoryAndNotAtClass) {
    vpc::MachineConfig config = preset("at");
    config.vectorOwners[4] = vpc::VectorOwner::tsr;  // 15h
    const Outcome o = run(config, [] { runStartupSurvey(programState()); });
    EXPECT_EQ(programState()->machine.extendedMemoryK, 0);
    EXPECT_EQ(programState()->machine.atClass, 0);
    EXPECT_EQ(o.row(9).substr(0, 16), "Expanded memory:");
    EXPECT_EQ(o.row(10), std::string(80, ' '));
}

TEST(StartupSurvey, VectorSnapshotAndHomeSegment) {
    vpc::MachineConfig config = preset("at-tsr");
    config.loadSegment = 0x1000;
    run(config, [] { runStartupSurvey(programState()); });
    EXPECT_NE(programState()->machine.vectorSegments[slotInt08], 0xF000);
    EXPECT_NE(programState()->machine.vectorSegments[slotInt09], 0xF000);
    EXPECT_LT(programState()->machine.vectorSegments[slotInt08], programState()->machine.topBlockSegment)
        << "resident low";
    for (const VectorSlot slot : {slotInt10, slotInt14, slotInt16, slotInt17}) {
        EXPECT_EQ(programState()->machine.vectorSegments[slot], 0xF000) << int(slot);
    }
    EXPECT_EQ(programState()->run.homeSegment, 0x1000);
}

struct SummaryCase {
    const char* name;
    uint16_t emsPages;
    bool zeroPages;
    uint16_t extendedK;
    std::vector<std::string> rows9and10;
    uint16_t expandedK;
};

TEST(StartupSurvey, SummaryLinesByMemoryFound) {
    const std::vector<SummaryCase> cases = {
        {"both", 128, false, 1024, {"Expanded memory:  2048k bytes", "Extended memory:  1024k bytes"}, 2048},
        {"expanded only", 64, false, 0, {"Expanded memory:  1024k bytes", ""}, 1024},
        {"extended only", 0, false, 384, {"Extended memory:   384k bytes", ""}, 0},
        {"manager with 0 pages", 128, true, 0, {"Expanded memory:     0k bytes", ""}, 0},
        {"neither", 0, false, 0, {"", ""}, 0},
    };
    for (const SummaryCase& c : cases) {
        vpc::MachineConfig config = preset("at");
        config.emsPages = c.emsPages;
        config.emsReportsZeroPages = c.zeroPages;
        config.extendedK = c.extendedK;
        const Outcome o = run(config, [] { runStartupSurvey(programState()); });
        EXPECT_EQ(o.row(9), rowWith(0, c.rows9and10[0])) << c.name;
        EXPECT_EQ(o.row(10), rowWith(0, c.rows9and10[1])) << c.name;
        EXPECT_EQ(programState()->run.expandedMemoryK, c.expandedK) << c.name;
        EXPECT_EQ(o.row(11), std::string(80, ' ')) << c.name;
        EXPECT_EQ(o.row(7), std::string(80, ' ')) << c.name;
    }
}

struct RpiCase {
    const char* name;
    double clockFactor;
    std::string shown;
};

TEST(StartupSurvey, PerformanceIndexScalesWithTheClock) {
    const std::vector<RpiCase> cases = {
        {"reference PC", 1.0, "Base memory:       640k bytes        RPI = 1.0"},
        {"doubled clock", 2.0, "Base memory:       640k bytes        RPI = 2.0"},
        {"halved clock", 0.5, "Base memory:       640k bytes        RPI = 0.5"},
    };
    for (const RpiCase& c : cases) {
        vpc::MachineConfig config = preset("pc");
        config.clockMHz *= c.clockFactor;
        uint32_t ticks = 0;
        const Outcome o = run(config, [&] {
            runStartupSurvey(programState());
            ticks = measureBenchmarkTicks(programState());
        });
        EXPECT_EQ(o.row(8), rowWith(0, c.shown)) << c.name;
        EXPECT_EQ(programState()->machine.rpiTenths, rpiTenths(int16_t(ticks)))
            << c.name << ": a second run takes as long";
    }
}

// The index for every positive tick count, in integers, as the C library
// prints the double 138/ticks with one decimal (nearest by the double's
// exact value, ties to even).
TEST(StartupSurvey, IndexShowsAsTheQuotientPrintedWithOneDecimal) {
    int wrong = 0;
    for (int ticks = 1; ticks <= 32767 && wrong < 5; ++ticks) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%3.1f", 138.0 / ticks);
        const uint16_t tenths = rpiTenths(int16_t(ticks));
        const std::string shown = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
        if (shown != expected)
            ++wrong;
        EXPECT_EQ(shown, expected) << ticks << " ticks";
    }
}

}  // namespace
