#include "vpc/devices/speaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fake_bus.h"

namespace fs = std::filesystem;
using vpc::Speaker;
using vpc_ports::FakeBus;

namespace {

constexpr double kTickSeconds = 65536.0 / 1193182.0;

void program(Speaker& s, uint16_t divisor) {
    s.writeControl(0xB6);
    s.writeCounter(static_cast<uint8_t>(divisor & 0xFF));
    s.writeCounter(static_cast<uint8_t>(divisor >> 8));
}

// Moves the fake clock to `phase` of the way into the next tick.
void alignToTick(FakeBus& bus, double phase) {
    double now = bus.virtualSeconds() / kTickSeconds;
    bus.advanceSeconds((std::floor(now) + 1 + phase - now) * kTickSeconds);
}

struct Wav {
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0, riffSize = 0, dataSize = 0;
    std::vector<int16_t> samples;
};

Wav readWav(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wav w;
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
        std::string(b.begin() + 36, b.begin() + 40) != "data")
        throw std::runtime_error("not a canonical WAV: " + p.string());
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16);
    };
    w.riffSize = u32(4);
    w.format = u16(20);
    w.channels = u16(22);
    w.rate = u32(24);
    w.bits = u16(34);
    w.dataSize = u32(40);
    for (size_t at = 44; at + 1 < b.size(); at += 2)
        w.samples.push_back(static_cast<int16_t>(u16(at)));
    return w;
}

// Tone of a stretch of samples by its sign changes; 0 when it is silent.
double zeroCrossingHz(const std::vector<int16_t>& s, size_t from, size_t to, uint32_t rate) {
    int crossings = 0, lastSign = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) {
        int sign = s[i] > 0 ? 1 : s[i] < 0 ? -1 : 0;
        if (sign != 0 && lastSign != 0 && sign != lastSign)
            ++crossings;
        if (sign != 0)
            lastSign = sign;
    }
    return crossings / 2.0 / (static_cast<double>(to - from) / rate);
}

}  // namespace

// A note event when the speaker stops, counting the tick changes it sounded
// through; half-on states (gate or data alone) make no sound.
TEST(Speaker, NotesAreTracedWhenTheSpeakerStops) {
    FakeBus bus;
    Speaker speaker(bus);
    struct Case {
        uint16_t divisor;
        double startPhase;  // within a tick
        double durationTicks;
        int64_t ticks;  // tick edges crossed
    } cases[] = {
        {0x1000, 0.3, 12.0, 12}, {1, 0.9, 0.2, 1}, {0x0D80, 0.1, 0.5, 0},
        {0x0E74, 0.05, 3.9, 3},  {0, 0.5, 1.0, 1},
    };
    for (const Case& c : cases) {
        program(speaker, c.divisor);
        alignToTick(bus, c.startPhase);
        speaker.writeGate(0x4C | 3);  // other bits of port 61h are not the speaker's
        double hz = 0;
        EXPECT_TRUE(speaker.sounding(hz));
        EXPECT_NEAR(hz, 1193182.0 / (c.divisor == 0 ? 65536 : c.divisor), 1e-6);
        bus.advanceSeconds(c.durationTicks * kTickSeconds);
        speaker.writeGate(0x4C);
        EXPECT_FALSE(speaker.sounding(hz));
    }
    for (uint8_t half : {1, 2}) {
        speaker.writeGate(half);
        EXPECT_EQ(speaker.gateBits(), half);
        bus.advanceSeconds(kTickSeconds);
        speaker.writeGate(0);
    }
    auto notes = bus.eventsNamed("note");
    ASSERT_EQ(notes.size(), std::size(cases));
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(vpc_ports::intField(notes[i], "divisor"), cases[i].divisor) << i;
        EXPECT_EQ(vpc_ports::intField(notes[i], "ticks"), cases[i].ticks) << i;
    }
}

TEST(Speaker, CounterAccessModes) {
    FakeBus bus;
    Speaker speaker(bus);
    struct Case {
        std::vector<std::pair<int, uint8_t>> writes;  // port 43h or 42h, value
        uint16_t divisor;
    } cases[] = {
        {{{0x43, 0xB6}, {0x42, 0x34}, {0x42, 0x12}}, 0x1234},
        {{{0x43, 0x96}, {0x42, 0x80}}, 0x0080},  // low byte only
        {{{0x43, 0xA6}, {0x42, 0x0D}}, 0x0D00},  // high byte only
        // A control word for channel 0 leaves channel 2's byte order alone.
        {{{0x43, 0xB6}, {0x42, 0x74}, {0x43, 0x36}, {0x42, 0x0E}}, 0x0E74},
        {{{0x43, 0xB6}, {0x42, 0x00}, {0x42, 0x11}, {0x42, 0x01}, {0x42, 0x10}}, 0x1001},
    };
    for (const Case& c : cases) {
        for (auto [port, value] : c.writes)
            port == 0x43 ? speaker.writeControl(value) : speaker.writeCounter(value);
        EXPECT_EQ(speaker.divisor(), c.divisor);
    }
}

// The recording starts with the first sound and keeps virtual time: each
// stretch has the tone of its divisor, gaps and inaudible tones are silent.
TEST(Speaker, WavRecordsTheSquareWaveInVirtualTime) {
    fs::path wavPath = fs::temp_directory_path() / ("speaker_test_" + std::to_string(::getpid()) + ".wav");
    FakeBus bus;
    {
        Speaker speaker(bus);
        std::string error;
        ASSERT_TRUE(speaker.setWavOutput(wavPath.string(), error)) << error;
        bus.advanceSeconds(2.0);  // silence before the first sound is not recorded

        struct Stretch {
            uint16_t divisor;  // 0: speaker off
            double seconds;
            bool retune;  // new count while sounding
        } stretches[] = {
            {0x1000, 0.5, false},  {1, 0.055, false},    {0x0D80, 0.3, false}, {0, 0.2, false},
            {0x0E74, 0.25, false}, {0x1100, 0.25, true}, {0x1000, 0.4, false},
        };
        double origin = bus.virtualSeconds();
        struct Expect {
            size_t from, to;
            double hz;
        };
        std::vector<Expect> expects;
        for (const Stretch& s : stretches) {
            double start = bus.virtualSeconds() - origin;
            if (s.divisor == 0) {
                speaker.writeGate(0);
            } else {
                if (!s.retune)
                    speaker.writeGate(0);
                program(speaker, s.divisor);
                speaker.writeGate(3);
            }
            bus.advanceSeconds(s.seconds);
            double hz = s.divisor == 0 || s.divisor == 1 ? 0 : 1193182.0 / s.divisor;
            // Leave a few samples at each edge out of the measurement.
            expects.push_back({static_cast<size_t>(start * 44100) + 4,
                               static_cast<size_t>((start + s.seconds) * 44100) - 4, hz});
        }
        speaker.writeGate(0);
        double total = bus.virtualSeconds() - origin;

        Wav before = readWav(wavPath);  // as a killed run would leave it
        EXPECT_EQ(before.dataSize, before.samples.size() * 2);
        EXPECT_NEAR(static_cast<double>(before.samples.size()), total * 44100, 1.0);

        bus.advanceSeconds(3.0);  // silence after the last sound is not recorded either
        speaker.finish();
        speaker.finish();

        Wav w = readWav(wavPath);
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.rate, 44100u);
        EXPECT_EQ(w.bits, 16);
        EXPECT_EQ(w.dataSize, w.samples.size() * 2);
        EXPECT_EQ(w.riffSize, 36 + w.dataSize);
        EXPECT_NEAR(static_cast<double>(w.samples.size()), total * 44100, 1.0);
        for (const Expect& e : expects) {
            double hz = zeroCrossingHz(w.samples, e.from, e.to, w.rate);
            if (e.hz == 0)
                EXPECT_EQ(hz, 0.0) << "samples " << e.from;
            else
                EXPECT_NEAR(hz, e.hz, e.hz * 0.01) << "samples " << e.from;
        }
    }
    fs::remove(wavPath);
}

TEST(Speaker, WavPathThatCannotBeCreated) {
    FakeBus bus;
    Speaker speaker(bus);
    std::string error;
    EXPECT_FALSE(speaker.setWavOutput("/nonexistent-dir/x.wav", error));
    EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
    program(speaker, 0x1000);
    speaker.writeGate(3);
    bus.advanceSeconds(0.1);
    speaker.writeGate(0);
    EXPECT_EQ(bus.eventsNamed("note").size(), 1u);  // the trace does not depend on a recording
}
