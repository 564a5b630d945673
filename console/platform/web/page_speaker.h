// The speaker in the page: the band-limited square wave of the WAV file and the sound
// card, rendered here and handed to the browser.
//
// Supports: WebAudio (CONSOLE_AUDIO=device): the samples of emulated time up to the clock's
// last yield go to an AudioWorklet (speaker-worklet.js) at 48000 Hz, which plays them after
// a short start-up buffer (after a second of silence no more silence is posted, and the
// worklet plays its own); and the samples kept in the page for tests (CONSOLE_AUDIO=capture),
// as 16-bit values equal to the WAV file's of the same run; and silence (CONSOLE_AUDIO=none),
// which renders nothing. With each of them it tells the page every note it sounds, with its
// clock time and sample, so that the page lights the note's key when it is heard.
// Lacks: WebAudio on the virtual clock (its samples would come faster than they play).
// Configured by CONSOLE_AUDIO=device (the default; on the virtual clock silence plays instead),
// CONSOLE_AUDIO=capture or CONSOLE_AUDIO=none. Depends on page.js and the page's clock.
#pragma once

#include <array>
#include <cstdint>

#include "console/platform/platform.h"
#include "console/sound/square_wave.h"

namespace console::platform {

class PageSpeaker : public Speaker {
public:
    enum class Sink { WebAudio, Capture, Silent };
    explicit PageSpeaker(Sink sink) : sink_(sink) {}

    void sound(Clocks at, std::uint16_t divisor) override;
    void off(Clocks at) override;
    void close(Clocks at) override;
    // Hands on every sample that no later event can change: those before `now` less the
    // renderer's look-ahead.
    void flush(Clocks now);

private:
    void tell(std::uint16_t divisor);
    void renderUpTo(std::uint64_t samples);

    Sink sink_;
    bool closed_ = false;
    SquareWave wave_;
    Clocks last_ = 0;
    // Silent samples posted since the last sound; past a second, no more are.
    static constexpr std::uint64_t kLongSilence = SquareWave::kSampleRate;
    // The silence posted of a late stretch: the worklet's start-up buffer (speaker-worklet.js).
    static constexpr std::uint64_t kLateSilence = 1024;
    std::uint64_t silentRun_ = 0;
    std::array<float, 2048> floats_{};
    std::array<std::int16_t, 2048> ints_{};
};

}  // namespace console::platform
