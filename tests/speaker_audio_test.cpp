/*
 * Plays one tone through the speaker class on a real-time clock, with the audio system writing its
 * samples to a temporary file, then measures that file. Length, pitch, surrounding silence and the
 * speaker's own counters are checked against the times at which the tone was switched on and off.
 * A second test covers the path where opening fails.
 */
#include "console/platform/sdl/audio_speaker.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "speaker_measure.h"

namespace console::platform {
namespace {

using namespace speaker_test;
using namespace std::chrono_literals;

// SDL's disk driver writes what the device would play, raw, at real-time pace.
TEST(AudioSpeakerDisk, PlaysAToneAtItsPitchForItsTime) {
    // The process id keeps test processes running in parallel from writing to the same file.
    const std::string path = (std::filesystem::path(::testing::TempDir()) / ("speaker_disk_audio" + std::to_string(getpid()) + ".raw")).string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    auto now = [start] {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        // Multiplying before dividing keeps the fraction of a second: 300 ms gives 357954 clocks.
        return static_cast<Clocks>(ns.count()) * kClocksPerSecond / 1000000000;
    };
    std::string why;
    auto speaker = AudioSpeaker::open(now, why);
    // Cleared before the assertion, which returns from the test on failure and would leave the
    // variables set for later tests.
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_TRUE(speaker) << why;

    std::this_thread::sleep_for(60ms);
    const Clocks on = now();
    speaker->sound(on, 2711);
    std::this_thread::sleep_for(300ms);
    const Clocks off = now();
    speaker->off(off);
    std::this_thread::sleep_for(30ms);
    speaker->close(now());
    const auto stats = speaker->stats();
    speaker.reset();

    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    // Two bytes make one 16-bit sample, low byte first.
    std::vector<double> x(bytes.size() / 2);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) | static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);

    // These starting values make the assertion below fail if no sample is loud enough.
    std::size_t first = x.size(), last = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) > 4000) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, last);
    // About 14400 samples for 300 ms, so the tolerance below is near 487; its 55 is half of a
    // 109-sample period.
    const double expectedLength = samplePosition(off - on);
    const double expectedPitch = static_cast<double>(kClocksPerSecond) / 2711;
    RecordProperty("lead_ms", std::to_string(stats.leadSeconds * 1000));
    RecordProperty("drift_ppm", std::to_string(stats.driftPpm));
    RecordProperty("length_error_samples", std::to_string(static_cast<double>(last - first) - expectedLength));
    // The mapping may slew by up to 3 % while the tone sounds; the cut falls within a half-period.
    EXPECT_NEAR(static_cast<double>(last - first), expectedLength, 0.03 * expectedLength + 55);
    // Trimming 50 samples at both ends keeps the edges out of the pitch count, about 440.1 Hz.
    EXPECT_NEAR(pitch(x, first + 50, last - 50), expectedPitch, expectedPitch * 5e-4);
    // Adding to i, rather than subtracting from first, avoids unsigned wraparound.
    for (std::size_t i = 0; i + SquareWave::kHalfTaps < first; ++i) ASSERT_EQ(x[i], 0.0) << i;
    for (std::size_t i = last + 60; i < x.size(); ++i) ASSERT_EQ(x[i], 0.0) << i;
    EXPECT_EQ(stats.lateEvents, 0u);
    EXPECT_EQ(stats.lostEvents, 0u);
    EXPECT_GE(stats.frames, x.size() - AudioSpeaker::kBufferFrames);
}

TEST(AudioSpeakerDisk, NoDeviceGivesNullAndAReason) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::string why;
    auto speaker = AudioSpeaker::open([] { return Clocks{0}; }, why);
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(speaker);
    EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace console::platform
