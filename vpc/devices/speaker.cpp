#include "vpc/devices/speaker.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace vpc {

namespace {

void putLe16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void putLe32(uint8_t* at, uint32_t v) {
    putLe16(at, static_cast<uint16_t>(v));
    putLe16(at + 2, static_cast<uint16_t>(v >> 16));
}

constexpr long kHeaderBytes = 44;
// A WAV file counts its bytes in 32 bits; a recording that long just stops.
constexpr uint64_t kMaxSamples = (0xFFFFFFFFull - 36) / 2;

}  // namespace

Speaker::Speaker(Bus& bus) : bus_(bus) {}

Speaker::~Speaker() {
    finish();
}

void Speaker::writeControl(uint8_t value) {
    if ((value >> 6) != 2)
        return;
    uint8_t access = (value >> 4) & 3;
    if (access == 0)
        return;  // counter latch: nothing to model for the speaker
    accessMode_ = access;
    highByteNext_ = false;
}

void Speaker::writeCounter(uint8_t value) {
    uint16_t next = divisor_;
    bool complete = true;
    switch (accessMode_) {
        case 1:
            next = value;
            break;
        case 2:
            next = static_cast<uint16_t>(value << 8);
            break;
        default:
            if (!highByteNext_) {
                pendingLow_ = value;
                highByteNext_ = true;
                complete = false;
            } else {
                next = static_cast<uint16_t>(pendingLow_ | (value << 8));
                highByteNext_ = false;
            }
            break;
    }
    if (!complete)
        return;
    divisor_ = next;
    if (on_ && wav_ && recording_) {
        // A new count while sounding retunes the wave from now on.
        double now = bus_.virtualSeconds();
        renderUntil(now);
        toneHz_ = audibleHz();
        phaseOriginSeconds_ = now;
    }
}

void Speaker::writeGate(uint8_t port61) {
    gateBits_ = port61 & 3;
    bool sound = gateBits_ == 3;
    if (sound && !on_)
        startSound();
    else if (!sound && on_)
        stopSound();
}

double Speaker::frequencyHz() const {
    return kPitInputHz / (divisor_ == 0 ? 65536.0 : static_cast<double>(divisor_));
}

// The speaker cannot follow a tone above what the recording can hold; such
// a tone (divisor 1 drives it at the PIT's input clock) is heard as silence.
double Speaker::audibleHz() const {
    double hz = frequencyHz();
    return hz < kSampleRate / 2.0 ? hz : 0.0;
}

bool Speaker::sounding(double& frequency) const {
    if (!on_)
        return false;
    frequency = frequencyHz();
    return true;
}

void Speaker::startSound() {
    on_ = true;
    onTick_ = bus_.ticks();
    double now = bus_.virtualSeconds();
    if (!wav_)
        return;
    if (!recording_) {
        recording_ = true;
        originSeconds_ = now;
        samplesWritten_ = 0;
    } else {
        renderUntil(now);
    }
    toneHz_ = audibleHz();
    phaseOriginSeconds_ = now;
}

void Speaker::stopSound() {
    on_ = false;
    uint64_t now = bus_.ticks();
    bus_.trace(TraceEvent{
        now, "note", {{"divisor", int64_t{divisor_}}, {"ticks", static_cast<int64_t>(now - onTick_)}}});
    if (!wav_)
        return;
    renderUntil(bus_.virtualSeconds());
    toneHz_ = 0;
    writeHeader();
}

void Speaker::renderUntil(double seconds) {
    if (!wav_ || !recording_)
        return;
    double target = std::floor((seconds - originSeconds_) * kSampleRate + 0.5);
    if (target <= static_cast<double>(samplesWritten_))
        return;
    uint64_t end = std::min(static_cast<uint64_t>(target), kMaxSamples);
    if (end <= samplesWritten_)
        return;
    std::vector<uint8_t> chunk;
    chunk.reserve(8192);
    for (uint64_t i = samplesWritten_; i < end; ++i) {
        int16_t value = 0;
        if (toneHz_ > 0) {
            double t = originSeconds_ + static_cast<double>(i) / kSampleRate - phaseOriginSeconds_;
            double phase = t * toneHz_;
            value = phase - std::floor(phase) < 0.5 ? kAmplitude : static_cast<int16_t>(-kAmplitude);
        }
        uint8_t bytes[2];
        putLe16(bytes, static_cast<uint16_t>(value));
        chunk.push_back(bytes[0]);
        chunk.push_back(bytes[1]);
        if (chunk.size() >= 8192) {
            writeWav(chunk.data(), chunk.size());
            chunk.clear();
        }
    }
    if (!chunk.empty())
        writeWav(chunk.data(), chunk.size());
    samplesWritten_ = end;
}

void Speaker::writeHeader() {
    if (!wav_)
        return;
    uint32_t dataBytes = static_cast<uint32_t>(samplesWritten_ * 2);
    uint8_t h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    putLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1);  // PCM
    putLe16(h + 22, 1);  // mono
    putLe32(h + 24, kSampleRate);
    putLe32(h + 28, kSampleRate * 2);
    putLe16(h + 32, 2);
    putLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLe32(h + 40, dataBytes);
    if (std::fseek(wav_, 0, SEEK_SET) != 0)
        noteWavError();
    writeWav(h, sizeof h);
    if (std::fseek(wav_, 0, SEEK_END) != 0 || std::fflush(wav_) != 0)
        noteWavError();
}

void Speaker::writeWav(const uint8_t* bytes, size_t count) {
    if (std::fwrite(bytes, 1, count, wav_) != count)
        noteWavError();
}

void Speaker::noteWavError() {
    if (wavError_ == 0)
        wavError_ = errno != 0 ? errno : EIO;
}

bool Speaker::setWavOutput(const std::string& path, std::string& error) {
    finish();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    wav_ = f;
    wavError_ = 0;
    recording_ = false;
    samplesWritten_ = 0;
    toneHz_ = 0;
    writeHeader();
    if (on_) {  // already sounding: record from now
        recording_ = true;
        originSeconds_ = phaseOriginSeconds_ = bus_.virtualSeconds();
        toneHz_ = audibleHz();
    }
    return true;
}

void Speaker::finish() {
    if (!wav_)
        return;
    if (on_)
        renderUntil(bus_.virtualSeconds());
    writeHeader();
    if (std::fclose(wav_) != 0)
        noteWavError();
    wav_ = nullptr;
}

}  // namespace vpc
