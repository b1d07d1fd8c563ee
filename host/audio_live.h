// The PC speaker played live on the host's sound device.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace host {

class LiveSpeaker {
public:
    LiveSpeaker();
    ~LiveSpeaker();
    LiveSpeaker(const LiveSpeaker&) = delete;
    LiveSpeaker& operator=(const LiveSpeaker&) = delete;

    // Opens the default sound device and starts playing silence. Without a
    // device (or without sound support in this build) it returns false and
    // stays silent; that is not an error.
    bool open();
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
