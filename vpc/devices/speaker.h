// The PC speaker: PIT channel 2 (ports 42h, 43h) and the gate and data bits
// 0 and 1 of port 61h. Each time the speaker stops sounding it leaves a
// `note` trace event; with a WAV path it records its square wave in virtual
// time (mono, 16-bit PCM, 44.1 kHz).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "vpc/common/bus.h"
#include "vpc/devices/pit_clock.h"

namespace vpc {

class Speaker {
public:
    explicit Speaker(Bus& bus);
    ~Speaker();  // finishes the WAV
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Port 43h: control word. Only channel 2 is modelled; words for the
    // other channels are ignored here.
    void writeControl(uint8_t value);
    // Port 42h: channel 2 count, as the access mode of the control word says.
    void writeCounter(uint8_t value);
    // Port 61h as written; only bits 0 (timer 2 gate) and 1 (speaker data) are taken.
    void writeGate(uint8_t port61);
    // Bits 0 and 1 as last written, for reading port 61h back.
    uint8_t gateBits() const { return gateBits_; }

    // Divisor of channel 2; 0 stands for 65536 as on the 8253.
    uint16_t divisor() const { return divisor_; }
    // True while both bits are on; frequencyHz is the square wave's tone.
    bool sounding(double& frequencyHz) const;

    // Records to the path from now on (truncated). Returns false with a
    // message when it cannot be created. The recording starts with the first
    // sound and ends when the last sound stops; silences between are kept.
    bool setWavOutput(const std::string& path, std::string& error);
    // Writes what is still pending and the final header. Called at every end
    // of a run, crashes included; safe to call more than once.
    void finish();
    // The errno of the WAV file's first failed write, seek or close; 0 when none.
    int wavError() const { return wavError_; }

    static constexpr uint32_t kSampleRate = 44100;
    static constexpr int16_t kAmplitude = 12000;

private:
    void writeWav(const uint8_t* bytes, size_t count);
    void noteWavError();
    void startSound();
    void stopSound();
    double frequencyHz() const;
    double audibleHz() const;
    void renderUntil(double seconds);
    void writeHeader();

    Bus& bus_;
    uint8_t gateBits_ = 0;
    uint16_t divisor_ = 0;
    uint8_t accessMode_ = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool highByteNext_ = false;
    uint8_t pendingLow_ = 0;
    bool on_ = false;
    uint64_t onTick_ = 0;

    // WAV state: samples are written as time passes, the header after every
    // sound, so a killed run still leaves a playable file.
    std::FILE* wav_ = nullptr;
    int wavError_ = 0;
    bool recording_ = false;    // the first sound has come
    double originSeconds_ = 0;  // virtual time of sample 0
    uint64_t samplesWritten_ = 0;
    double phaseOriginSeconds_ = 0;  // where the current tone's square wave started
    double toneHz_ = 0;              // 0: silence
};

}  // namespace vpc
