// The PC speaker played live on the host's sound device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace host {

inline constexpr unsigned kLiveSampleRate = 44100;

// Fills samples with the speaker's square wave (or silence when it is off,
// silent at 0 Hz, or above what the ear and the sample rate can carry).
// phase, in periods, carries the wave across calls so a held tone does not
// click; it restarts at 0 after silence.
void renderSpeakerSamples(int16_t* samples, size_t count, bool on, double frequencyHz, double& phase);

class LiveSpeaker {
public:
    LiveSpeaker();
    ~LiveSpeaker();
    LiveSpeaker(const LiveSpeaker&) = delete;
    LiveSpeaker& operator=(const LiveSpeaker&) = delete;

    // Opens the default sound device and starts playing silence. Without a
    // device (or without sound support in this build) it returns false and
    // stays silent; that is not an error.
    bool open(const char* device = "default");
    bool playing() const { return thread_.joinable(); }

    // The speaker's state as the machine has it now; 0 Hz or off is silence.
    void set(bool on, double frequencyHz);

    // Stops the sound and closes the device.
    void close();

private:
    void play();

    struct Device;
    std::unique_ptr<Device> device_;
    std::atomic<bool> on_{false};
    std::atomic<double> frequencyHz_{0};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace host
