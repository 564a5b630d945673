// The speaker on the sound card, through SDL2's audio subsystem.
//
// Supports: the band-limited square wave, rendered on SDL's audio thread at 48000 Hz mono
// 16-bit in 480-frame (10 ms) buffers. Event times are on the program's real clock; DeviceTime
// puts them among the device's samples at the device's own latency, a run of sound that
// starts from silence at the first sample the device has not taken yet (told of by
// willSound(), a sound tick before it is due).
// Lacks: output on machines without a sound device (open() then returns null and the caller
// runs silently); a choice of device or rate.
// Configured by CONSOLE_AUDIO=device, the default on the real clock (on the virtual clock it
// refuses, and silence plays). It tries the sound servers (PipeWire, PulseAudio), then the
// sound card through ALSA where the system has one. SDL's own variables choose otherwise,
// e.g. SDL_AUDIODRIVER=disk with SDL_DISKAUDIOFILE=path writes the raw samples to a file at
// real-time pace. Depends on SDL2 (the audio subsystem only), and on the ALSA library,
// reached by name at run time, only to keep its messages off standard error.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "console/platform/platform.h"
#include "console/sound/device_time.h"
#include "console/sound/square_wave.h"

namespace console::platform {

class AudioSpeaker : public Speaker {
public:
    static constexpr int kBufferFrames = 480;

    // What the audio thread has seen so far.
    struct Stats {
        std::uint64_t frames = 0;      // samples rendered for the device
        std::uint64_t lateEvents = 0;  // events whose time had already been rendered
        std::uint64_t lostEvents = 0;  // events dropped on a full hand-over queue
        std::uint64_t resyncs = 0;     // jumps of the time mapping (after a stall)
        double leadSeconds = 0;        // how far ahead of the rendering "now" maps
        double driftPpm = 0;           // device sample clock against `now`, since the start
    };

    // Opens the default device; null, with the reason in `why`, when there is none.
    // `now` gives the program's real time in clocks; it is also called on the audio thread.
    static std::unique_ptr<AudioSpeaker> open(std::function<Clocks()> now, std::string& why);
    ~AudioSpeaker() override;
    AudioSpeaker(const AudioSpeaker&) = delete;
    AudioSpeaker& operator=(const AudioSpeaker&) = delete;

    void willSound(Clocks at, std::uint16_t divisor) override;
    void sound(Clocks at, std::uint16_t divisor) override;
    void off(Clocks at) override;
    // Plays out what is due up to `at`, then closes the device; a device that has stopped
    // taking samples is only paused, and left to the end of the process.
    void close(Clocks at) override;

    Stats stats() const;

private:
    // Opens the default device of `driver` (an empty name: the driver SDL picks).
    static std::unique_ptr<AudioSpeaker> openWith(const std::string& driver, const std::function<Clocks()>& now,
                                                  std::string& why);

    enum class Kind : std::uint8_t { Sound, Off, Close };
    struct Event {
        Clocks at;
        std::uint16_t divisor;
        Kind kind;
    };
    static constexpr std::size_t kQueueSize = 8192;  // a power of two

    explicit AudioSpeaker(std::function<Clocks()> now);
    bool push(const Event& e);
    static void fill(void* self, std::uint8_t* stream, int bytes);
    void render(std::int16_t* out, std::size_t frames);

    std::function<Clocks()> now_;
    std::uint32_t device_ = 0;
    std::atomic<bool> closed_{false};

    // Hand-over from the program's threads (serialised by pushLock_) to the audio thread.
    std::mutex pushLock_;
    std::array<Event, kQueueSize> queue_{};
    std::atomic<std::size_t> head_{0};  // next to take; written by the audio thread
    std::atomic<std::size_t> tail_{0};  // next free; written under pushLock_

    // Audio thread only.
    SquareWave wave_;
    DeviceTime time_{0};  // given the device's buffer length once the device is open
    std::uint64_t drainedAt_ = UINT64_MAX;  // sample after which a close may cut the device

    std::atomic<bool> drained_{false};
    std::atomic<std::uint64_t> frames_{0}, late_{0}, lost_{0}, resyncs_{0};
    std::atomic<double> lead_{0}, drift_{0};
};

}  // namespace console::platform
