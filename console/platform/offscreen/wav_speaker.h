// The speaker as a sound file: a 48000 Hz mono 16-bit PCM WAV file.
//
// Supports: the whole run from time 0 to the close time, sample-exact, rendered by the
// band-limited square wave as the events arrive, so memory stays small however long the run.
// The header's sizes are brought up to date after every second of sound, so a run that is
// killed leaves a file that plays up to about a second before its end; a failed write
// (a full disk) is reported once and leaves the file valid up to the failure; a signal
// that ends the run stops the writing where it is, the file valid up to there.
// Lacks: any sound while the program runs; a run longer than the format's 4 GiB (about
// 12 h 25 min): the file ends there, complete, and that is told as a loss.
// Configured by CONSOLE_AUDIO=wav:FILE. Depends on the C library's file output only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/platform/platform.h"
#include "console/sound/square_wave.h"

namespace console::platform {

class WavSpeaker : public Speaker {
public:
    // The most samples a file holds: its RIFF sizes count the bytes after them in 32 bits.
    static constexpr std::uint64_t kMostSamples = (0xFFFFFFFFu - 36) / 2;

    // Creates the file; throws std::runtime_error, with the reason, if it cannot. The file
    // ends after `mostSamples`.
    explicit WavSpeaker(const std::string& path, std::uint64_t mostSamples = kMostSamples);
    ~WavSpeaker() override;
    WavSpeaker(const WavSpeaker&) = delete;
    WavSpeaker& operator=(const WavSpeaker&) = delete;

    void sound(Clocks at, std::uint16_t divisor) override;
    void off(Clocks at) override;
    // Writes the samples up to `at`, fills in the header's sizes and closes the file.
    void close(Clocks at) override;
    void halt() override { halted_.store(true, std::memory_order_relaxed); }
    void onLoss(std::function<void(const std::string& file, const std::string& reason)> lost) override {
        lost_ = std::move(lost);
    }

private:
    // Writes every sample that no event at or after `at` can change any more.
    void writeUpTo(std::uint64_t samples);
    // Writes the header for the samples on disk; false if that failed.
    bool writeHeader();
    // After a failed write: the reason told, the file cut to its last whole sample with a
    // header to match, and closed.
    void fail(int error);
    // At the most samples the file holds: the header written, the file closed, the end told.
    void stopFull();

    std::string path_;
    std::uint64_t mostSamples_;
    std::vector<char> fileBuffer_ = std::vector<char>(1 << 16);  // the FILE's, until it is closed
    std::FILE* file_ = nullptr;
    std::function<void(const std::string& file, const std::string& reason)> lost_;
    std::uint64_t written_ = 0;      // samples handed to the file
    std::uint64_t checkpoint_ = 0;   // samples in the file when the header was last written
    SquareWave wave_;
    Clocks last_ = 0;
    std::atomic<bool> halted_{false};
    std::array<std::int16_t, 4096> buffer_{};
    std::array<std::uint8_t, 2 * 4096> bytes_{};
};

}  // namespace console::platform
