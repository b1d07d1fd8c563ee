/*
 * Makes the PC speaker's square wave and feeds it to ALSA from a thread of its own. The machine's
 * side only stores the on/off state and the pitch in atomics through set(), and the thread picks
 * them up for each chunk it renders. close() joins the thread before it frees the device, since
 * play() uses the device without a lock. Built without ALSA, open() returns false and no thread
 * starts.
 */
#include "host/terminal/audio_live.h"

#include <cmath>
#include <vector>

#ifdef MEMSIFT_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace host {

namespace {

constexpr unsigned kRate = kLiveSampleRate;
constexpr unsigned kChunkFrames = 441;  // 10 ms: how fast a note change is heard
constexpr unsigned kLatencyMicroseconds = 50000;
constexpr int16_t kAmplitude = 6000;
constexpr double kHighestHz = 20000;  // above this a square wave is only aliasing

#ifdef MEMSIFT_HAVE_ALSA
// ALSA reports a missing card on stderr, which would scribble over the
// full-screen display; a missing device is reported through the result only.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

}  // namespace

void renderSpeakerSamples(int16_t* samples, size_t count, bool on, double frequencyHz, double& phase) {
    const bool sounding = on && frequencyHz > 0 && frequencyHz <= kHighestHz;
    if (!sounding)
        phase = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!sounding) {
            samples[i] = 0;
            continue;
        }
        // High for the first half of each period, low for the second. At 441 Hz the phase moves
        // 0.01 per sample, so a period takes about 100 samples.
        samples[i] = phase < 0.5 ? kAmplitude : static_cast<int16_t>(-kAmplitude);
        phase += frequencyHz / kRate;
        // Keeps just the fraction of a period, so phase stays below 1 however long the tone is
        // held.
        phase -= std::floor(phase);
    }
}

#ifdef MEMSIFT_HAVE_ALSA
struct LiveSpeaker::Device {
    snd_pcm_t* pcm = nullptr;
};
#else
struct LiveSpeaker::Device {};
#endif

LiveSpeaker::LiveSpeaker() = default;
// Destroying a std::thread that is still joinable ends the process, so the thread has to be joined
// first.
LiveSpeaker::~LiveSpeaker() {
    close();
}

bool LiveSpeaker::open(const char* deviceName) {
#ifdef MEMSIFT_HAVE_ALSA
    if (playing())
        return true;
    snd_lib_error_set_handler(quietAlsa);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           kLatencyMicroseconds) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    // The device must be in place before the thread starts, as play() uses it at once. quit_ is
    // reset because an earlier close() leaves it true.
    device_ = std::make_unique<Device>();
    device_->pcm = pcm;
    quit_ = false;
    thread_ = std::thread([this] { play(); });
    return true;
#else
    (void)deviceName;
    return false;
#endif
}

void LiveSpeaker::set(bool on, double frequencyHz) {
    // The pitch is stored before the release store of on_, and play() loads on_ with acquire
    // first, so a tone just switched on is not played at the pitch from before it.
    frequencyHz_.store(frequencyHz, std::memory_order_relaxed);
    on_.store(on, std::memory_order_release);
}

void LiveSpeaker::close() {
    // Still joinable when play() has ended by itself after a device error, so playing() stays true
    // until this join. A second close() finds nothing to do.
    if (thread_.joinable()) {
        quit_ = true;
        thread_.join();
    }
#ifdef MEMSIFT_HAVE_ALSA
    if (device_ && device_->pcm) {
        // Discards the sound still queued, so closing does not wait for it to play out.
        snd_pcm_drop(device_->pcm);
        snd_pcm_close(device_->pcm);
        device_->pcm = nullptr;
    }
#endif
    device_.reset();
}

void LiveSpeaker::play() {
#ifdef MEMSIFT_HAVE_ALSA
    std::vector<int16_t> chunk(kChunkFrames);
    double phase = 0;
    while (!quit_.load(std::memory_order_relaxed)) {
        const bool on = on_.load(std::memory_order_acquire);
        renderSpeakerSamples(chunk.data(), chunk.size(), on, frequencyHz_.load(std::memory_order_relaxed),
                             phase);
        // Blocks while the device's buffer is full, which is what paces this loop.
        snd_pcm_sframes_t written = snd_pcm_writei(device_->pcm, chunk.data(), chunk.size());
        // Recovers from an underrun or a suspend. The chunk that failed is not sent again; the
        // loop renders the next one.
        if (written < 0)
            written = snd_pcm_recover(device_->pcm, static_cast<int>(written), 1);
        if (written < 0)
            break;  // the device went away: go on silently
    }
#endif
}

}  // namespace host
