// Across the whole path: a fault injected into the machine, found by the
// engine, named by the report. The bank and bits the report prints must be
// the chip the fault sits in, worked out here from the fault's address and
// mask with banks as contiguous stretches of memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "engines/engines.h"
#include "machine/machine.h"
#include "program_access.h"
#include "report/report.h"
#include "report_fixture.h"
#include "shell/startup_survey.h"
#include "state/settings.h"
#include "vpc/presets.h"

using namespace report_test;

namespace {

enum class Memory { base, expanded, extended };

struct Injected {
    vpc::Fault fault;
    uint16_t chipSizeK;
};

const uint16_t kChipSizes[] = {0, 16, 64, 256, 1024};

// Bank of a byte-wide chip row, one based, as the repairer counts them.
int expectedBank(Memory memory, uint32_t linear, uint16_t chipSizeK, int busWidth) {
    uint32_t rowBytes;
    if (memory == Memory::extended)
        return static_cast<int>((linear - 0x100000) / (chipSizeK == 1024 ? 0x200000u : 0x80000u)) + 1;
    if (memory == Memory::base && chipSizeK == 16 && linear < 0x10000)
        rowBytes = 0x4000;
    else
        rowBytes = chipSizeK >= 256 ? 0x40000 : 0x10000;
    return static_cast<int>(linear / (rowBytes * (busWidth == 16 ? 2 : 1))) + 1;
}

// The bits of the chips that hold the failing bits, by chip bank.
std::string expectedBits(uint16_t mask, int busWidth) {
    auto list = [](uint8_t bits) {
        std::string s;
        for (int bit = 7; bit >= 0; --bit)
            if (bits & (1 << bit)) {
                s += s.empty() ? "" : ",";
                s += std::to_string(bit);
            }
        return s;
    };
    uint8_t low = mask & 0xFF, high = mask >> 8;
    if (busWidth == 8)
        return list(low != 0 ? low : high);
    std::string s;
    if (high)
        s = "High:" + list(high);
    if (low)
        s += (s.empty() ? "Low:" : " Low:") + list(low);
    return s;
}

struct Trial {
    const char* preset;
    Memory memory;
    int busWidth;
    int count;
};

void PrintTo(const Trial& t, std::ostream* out) {
    static const char* const memory[] = {"base", "expanded", "extended"};
    *out << t.preset << ' ' << memory[static_cast<int>(t.memory)] << ", " << t.busWidth << "-bit bus";
}

class DiagnosisAccuracy : public testing::TestWithParam<Trial> {};

}  // namespace

TEST_P(DiagnosisAccuracy, ReportNamesTheInjectedChipAndBit) {
    const Trial& trial = GetParam();
    const vpc::MachineConfig* config = vpc::findPreset(trial.preset);
    ASSERT_NE(config, nullptr);
    std::mt19937 random(20261223u + static_cast<unsigned>(trial.memory) * 7 +
                        static_cast<unsigned>(trial.busWidth));
    for (int i = 0; i < trial.count; ++i) {
        uint16_t chip = kChipSizes[random() % std::size(kChipSizes)];
        uint16_t mask = static_cast<uint16_t>(random() % 2 ? 1u << (random() % 16) : 1 + random() % 0xFFFF);
        vpc::Fault fault;
        fault.mask = mask;
        uint32_t linear = 0;
        switch (trial.memory) {
            case Memory::base:
                // Above the program's own load image, below the top of RAM.
                linear =
                    (0x1A000 + static_cast<uint32_t>(random() % ((config->ramK * 1024u - 0x1A000) / 2)) * 2);
                fault.kind = vpc::FaultKind::base;
                fault.address = linear;
                break;
            case Memory::extended:
                linear = 0x100000 + static_cast<uint32_t>(random() % (config->extendedK * 512u)) * 2;
                fault.kind = vpc::FaultKind::extended;
                fault.address = linear;
                break;
            case Memory::expanded:
                fault.kind = vpc::FaultKind::expanded;
                fault.page = static_cast<uint16_t>(random() % config->emsPages);
                fault.offset = static_cast<uint16_t>(random() % 0x2000 * 2);
                linear = static_cast<uint32_t>(fault.page) * 0x4000 + fault.offset;  // within the board
                break;
        }
        SCOPED_TRACE(testing::Message() << trial.preset << " fault at " << std::hex << linear << " mask "
                                        << mask << std::dec << " chip " << chip << "K");
        RunOutput out = runOnMachineWithFaults({trial.preset, {}, "", {}}, {fault}, [&] {
            runStartupSurvey(programState());
            programState()->settings.chipSizeK = chip;
            int16_t result = trial.memory == Memory::base       ? baseEngine(0)
                             : trial.memory == Memory::extended ? extendedEngine(0)
                                                                : expandedEngine(0);
            if (result != 0)
                reportFailure(programState());
            // DOS lies in the memory the base test overwrote: restart as the program does.
            if (trial.memory == Memory::base)
                ::jumpToResetEntry();
        });
        ASSERT_NE(out.result.how, vpc::RunEnd::crash) << out.result.reason;
        auto notes = eventsNamed(out, "failure");
        ASSERT_EQ(notes.size(), 1u);
        const vpc::TraceEvent& n = notes[0];
        EXPECT_EQ(fieldText(n, "kind"), trial.memory == Memory::base       ? "3"
                                        : trial.memory == Memory::extended ? "1"
                                                                           : "2");
        EXPECT_EQ(fieldText(n, "bank"),
                  std::to_string(expectedBank(trial.memory, linear, chip, trial.busWidth)));
        EXPECT_EQ(fieldText(n, "bits"), expectedBits(mask, trial.busWidth));
        char address[8];
        std::snprintf(address, sizeof address, trial.memory == Memory::base ? "%05X" : "%06X", linear);
        if (trial.memory != Memory::expanded) {
            EXPECT_EQ(fieldText(n, "address"), address);
            bool shown = false;
            for (const std::string& row : out.rows)
                shown |= row.find(address) != std::string::npos;
            EXPECT_TRUE(shown) << "address " << address << " not on the screen";
        }
    }
}

const Trial kTrials[] = {
    {"at", Memory::base, 16, 6},     {"pc", Memory::base, 8, 6},     {"at", Memory::extended, 16, 6},
    {"at", Memory::expanded, 16, 6}, {"xt", Memory::expanded, 8, 6},
};

std::string trialName(const testing::TestParamInfo<Trial>& info) {
    static const char* const memory[] = {"base", "expanded", "extended"};
    return std::string(info.param.preset) + "_" + memory[static_cast<int>(info.param.memory)];
}

INSTANTIATE_TEST_SUITE_P(EveryMemory, DiagnosisAccuracy, testing::ValuesIn(kTrials), trialName);
