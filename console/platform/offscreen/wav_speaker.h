// The speaker as a sound file: a 48000 Hz mono 16-bit PCM WAV file.
//
// Supports: the whole run from time 0 to the close time, sample-exact, rendered by the
// band-limited square wave as the events arrive, so memory stays small however long the run.
// Lacks: any sound while the program runs; a run longer than the format's 4 GiB (about
// 12 hours) keeps only its sizes clamped.
// Configured by the file's path (chosen by the platform selection). Depends on the C library's
// file output only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/platform/platform.h"
#include "console/sound/square_wave.h"

namespace console::platform {

class WavSpeaker : public Speaker {
public:
    // Creates the file; throws std::runtime_error if it cannot.
    explicit WavSpeaker(const std::string& path);
    ~WavSpeaker() override;
    WavSpeaker(const WavSpeaker&) = delete;
    WavSpeaker& operator=(const WavSpeaker&) = delete;

    void sound(Clocks at, std::uint16_t divisor) override;
    void off(Clocks at) override;
    // Writes the samples up to `at`, fills in the header's sizes and closes the file.
    void close(Clocks at) override;

private:
    // Writes every sample that no event at or after `at` can change any more.
    void writeUpTo(std::uint64_t samples);

    std::FILE* file_ = nullptr;
    SquareWave wave_;
    Clocks last_ = 0;
    std::array<std::int16_t, 4096> buffer_{};
    std::array<std::uint8_t, 2 * 4096> bytes_{};
};

}  // namespace console::platform
