// The alarm tune as the machine sounds it: its notes in the trace, when it
// plays, and the recording of the speaker.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "program_access.h"
#include "report/report.h"
#include "report_fixture.h"
#include "state/failure_record.h"
#include "state/settings.h"

using namespace report_test;

namespace {

struct Entry {
    uint16_t divisor, ticks;
};
// divisor 1 for one tick separates the notes
const Entry kTune[] = {{4096, 12}, {1, 1},    {4096, 8}, {1, 1},    {4096, 4}, {1, 1},    {4096, 12},
                       {1, 1},     {3456, 8}, {1, 1},    {3700, 4}, {1, 1},    {3700, 8}, {1, 1},
                       {4096, 4},  {1, 1},    {4096, 8}, {1, 1},    {4352, 4}, {1, 1},    {4096, 12}};
constexpr double kTickSeconds = 65536.0 / 1193182.0;

std::vector<int16_t> wavSamples(const std::string& path, uint32_t& rate) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 36, b.begin() + 40) != "data")
        throw std::runtime_error("not a WAV file");
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
    rate = u16(24) | static_cast<uint32_t>(u16(26)) << 16;
    uint32_t dataBytes = u16(40) | static_cast<uint32_t>(u16(42)) << 16;
    if (dataBytes != b.size() - 44 || u16(22) != 1 || u16(34) != 16)
        throw std::runtime_error("bad WAV header");
    std::vector<int16_t> s;
    for (size_t at = 44; at + 1 < b.size(); at += 2)
        s.push_back(static_cast<int16_t>(u16(at)));
    return s;
}

double zeroCrossingHz(const std::vector<int16_t>& s, size_t from, size_t to, uint32_t rate) {
    int crossings = 0, lastSign = 0;
    for (size_t i = from; i < to; ++i) {
        int sign = s[i] > 0 ? 1 : s[i] < 0 ? -1 : 0;
        if (sign != 0 && lastSign != 0 && sign != lastSign)
            ++crossings;
        if (sign != 0)
            lastSign = sign;
    }
    return crossings / 2.0 / (static_cast<double>(to - from) / rate);
}

}  // namespace

TEST(AlarmTune, NotesFollowTheTable) {
    RunOutput out = runOnMachine({"at", {}, "", {}}, [] { playAlarmTune(); });
    ASSERT_EQ(out.result.how, vpc::RunEnd::exit) << out.result.reason;
    auto notes = eventsNamed(out, "note");
    ASSERT_EQ(notes.size(), std::size(kTune));
    uint64_t previousEnd = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(fieldText(notes[i], "divisor"), std::to_string(kTune[i].divisor)) << "entry " << i + 1;
        EXPECT_EQ(fieldText(notes[i], "ticks"), std::to_string(kTune[i].ticks)) << "entry " << i + 1;
        if (i > 0) {
            EXPECT_EQ(notes[i].tick - previousEnd, kTune[i].ticks) << "entry " << i + 1;
        }
        previousEnd = notes[i].tick;
    }
    // Each entry: mode word, divisor low and high, speaker on, then off.
    std::vector<std::pair<std::string, std::string>> writes;
    for (const auto& e : eventsNamed(out, "port"))
        writes.push_back({fieldText(e, "port"), fieldText(e, "value")});
    ASSERT_GE(writes.size(), 5u);
    EXPECT_EQ(writes[0], (std::pair<std::string, std::string>{"67", "182"}));  // 43h, B6h
    EXPECT_EQ(writes[1], (std::pair<std::string, std::string>{"66", "0"}));
    EXPECT_EQ(writes[2], (std::pair<std::string, std::string>{"66", "16"}));
    EXPECT_EQ(writes[3].first, "97");
    EXPECT_EQ(std::stoi(writes[3].second) & 3, 3);
    EXPECT_EQ(std::stoi(writes[4].second) & 3, 0);
}

// The tune follows every report when the sound is on, whatever the kind, and never when it is off.
TEST(AlarmTune, PlaysAfterEveryReportWhenSoundIsOn) {
    struct Case {
        uint16_t sound;
        std::vector<uint16_t> kinds;
    } cases[] = {{0, {6}}, {0xFFFF, {6}}, {1, {0x8000, 0x8100}}, {0, {0x8000, 6, 3}}};
    for (const Case& c : cases) {
        RunOutput out = runOnMachine({"at", {2}, "", {}}, [&] {
            programState()->settings.soundOnError = c.sound;
            programState()->settings.echoPort = 3;
            for (uint16_t kind : c.kinds) {
                programState()->failure.kind = kind;
                reportFailure(programState());
            }
        });
        // Per report: the note of the failure, then the tune after its text and echo.
        size_t notesAfterFailure = 0, failures = 0;
        bool echoAfterNote = false;
        for (const auto& e : out.events) {
            if (e.event == "failure") {
                EXPECT_TRUE(failures == 0 || notesAfterFailure == (c.sound ? std::size(kTune) : 0));
                ++failures;
                notesAfterFailure = 0;
            } else if (e.event == "note") {
                ++notesAfterFailure;
            } else if (e.event == "echo" && notesAfterFailure > 0 && failures == c.kinds.size()) {
                echoAfterNote = true;
            }
        }
        EXPECT_EQ(failures, c.kinds.size());
        EXPECT_EQ(notesAfterFailure, c.sound ? std::size(kTune) : 0u);
        EXPECT_FALSE(echoAfterNote);
        EXPECT_EQ(eventsNamed(out, "note").size(), c.sound ? c.kinds.size() * std::size(kTune) : 0u);
    }
}

// The recording: the tune's length, every note at its pitch, every gap silent.
TEST(AlarmTune, WavHoldsTheTune) {
    TempDir dir;
    std::string wav = (dir.path / "tune.wav").string();
    RunOutput out = runOnMachine({"at", {}, wav, {}}, [] { playAlarmTune(); });
    ASSERT_EQ(out.result.how, vpc::RunEnd::exit) << out.result.reason;
    uint32_t rate = 0;
    std::vector<int16_t> s = wavSamples(wav, rate);
    ASSERT_EQ(rate, 44100u);
    double totalTicks = 0;
    for (const Entry& e : kTune)
        totalTicks += e.ticks;
    // Only the first entry may be short: its wait starts somewhere in a tick.
    double seconds = static_cast<double>(s.size()) / rate;
    EXPECT_GT(seconds, (totalTicks - 1) * kTickSeconds);
    EXPECT_LT(seconds, (totalTicks + 0.1) * kTickSeconds);
    // Walk back from the end, entry by entry, measuring inside each.
    double end = seconds;
    for (size_t i = std::size(kTune); i-- > 1;) {
        double start = end - kTune[i].ticks * kTickSeconds;
        size_t from = static_cast<size_t>((start + 0.004) * rate),
               to = static_cast<size_t>((end - 0.004) * rate);
        double hz = zeroCrossingHz(s, from, to, rate);
        if (kTune[i].divisor == 1) {
            EXPECT_EQ(hz, 0.0) << "entry " << i + 1;
        } else {
            EXPECT_NEAR(hz, 1193182.0 / kTune[i].divisor, 1193182.0 / kTune[i].divisor * 0.01)
                << "entry " << i + 1;
        }
        end = start;
    }
    EXPECT_NEAR(zeroCrossingHz(s, 0, static_cast<size_t>((end - 0.004) * rate), rate), 1193182.0 / 4096, 3.0);
}
