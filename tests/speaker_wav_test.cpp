#include "console/platform/offscreen/wav_speaker.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/sound/square_wave.h"
#include "speaker_measure.h"

namespace console::platform {
namespace {

using namespace speaker_test;

struct WavFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t u32(std::size_t at) const {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); }
    std::string tag(std::size_t at) const { return std::string(bytes.begin() + at, bytes.begin() + at + 4); }
    std::vector<double> samples() const {
        std::vector<double> out;
        for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) out.push_back(static_cast<std::int16_t>(u16(i)));
        return out;
    }
};

class WavSpeakerTest : public ::testing::Test {
protected:
    std::string path = (std::filesystem::path(::testing::TempDir()) /
                        ("speaker_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                         std::to_string(getpid()) + ".wav"))
                           .string();
    void TearDown() override { std::filesystem::remove(path); }
    WavFile read() const {
        std::ifstream in(path, std::ios::binary);
        return {std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})};
    }
};

// Samples whose time k / 48000 s lies before t clocks, counted independently of the renderer.
std::size_t samplesBefore(Clocks t) {
    std::size_t k = 0;
    while (k * kClocksPerSecond < t * 48000) ++k;
    return k;
}

TEST_F(WavSpeakerTest, HeaderDescribesMono16BitPcmFromZeroToClose) {
    for (Clocks close : {Clocks{0}, Clocks{25}, Clocks{596597}, Clocks{1193180}}) {
        SCOPED_TRACE(close);
        {
            WavSpeaker speaker(path);
            if (close > 1000) speaker.sound(1000, 2711);  // still sounding at the close
            speaker.close(close);
        }
        const WavFile f = read();
        ASSERT_GE(f.bytes.size(), 44u);
        const std::uint32_t data = static_cast<std::uint32_t>(2 * samplesBefore(close));
        EXPECT_EQ(f.tag(0), "RIFF");
        EXPECT_EQ(f.u32(4), 36 + data);
        EXPECT_EQ(f.tag(8), "WAVE");
        EXPECT_EQ(f.tag(12), "fmt ");
        EXPECT_EQ(f.u32(16), 16u);
        EXPECT_EQ(f.u16(20), 1);  // PCM
        EXPECT_EQ(f.u16(22), 1);  // mono
        EXPECT_EQ(f.u32(24), 48000u);
        EXPECT_EQ(f.u32(28), 96000u);
        EXPECT_EQ(f.u16(32), 2);
        EXPECT_EQ(f.u16(34), 16);
        EXPECT_EQ(f.tag(36), "data");
        EXPECT_EQ(f.u32(40), data);
        EXPECT_EQ(f.bytes.size(), 44u + data);
    }
}

// A tune on sound-tick times, as the console plays it: the file holds each note at its
// pitch from its tick on, silence in the gaps, and nothing after the cut.
TEST_F(WavSpeakerTest, NotesSoundAtTheirTicksAndPitches) {
    struct Note {
        int divisor;
        int ticks;
    };
    const Note notes[] = {{2711, 150}, {18356, 300}, {150, 150}};
    const Clocks start = 7 * 2048 + 333;  // ticks run from an arbitrary start
    std::vector<std::pair<Clocks, Clocks>> sounding;
    Clocks t = start;
    {
        WavSpeaker speaker(path);
        for (const Note& n : notes) {
            speaker.sound(t, static_cast<std::uint16_t>(n.divisor));
            sounding.push_back({t, t + 2048 * static_cast<Clocks>(n.ticks)});
            t += 2048 * static_cast<Clocks>(n.ticks);
            speaker.sound(t, 18);
            t += 2048 * 30;
        }
        speaker.off(t);
        speaker.close(t + 2048 * 10);
    }
    const auto x = read().samples();
    ASSERT_EQ(x.size(), samplesBefore(t + 2048 * 10));
    const int halfTaps = SquareWave::kHalfTaps;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(notes[i].divisor);
        const auto [on, end] = sounding[i];
        const double expected = static_cast<double>(kClocksPerSecond) / notes[i].divisor;
        const auto from = static_cast<std::size_t>(samplePosition(on)), to = static_cast<std::size_t>(samplePosition(end));
        EXPECT_NEAR(pitch(x, from + halfTaps, to - halfTaps), expected, expected * 1e-4);
        for (std::size_t k = from - 200; k + halfTaps < from; ++k) ASSERT_EQ(x[k], 0.0) << k;
        const double high = 32767 * 2 * SquareWave::kAmplitude * (notes[i].divisor / 2) / notes[i].divisor;
        if (notes[i].divisor > 5000) {  // a lone edge: its time is measurable
            const auto rise = crossing(x, from - halfTaps, high / 2, true);
            ASSERT_TRUE(rise);
            EXPECT_NEAR(edgeTime(x, *rise), samplePosition(on), 0.01);
        }
        // Silence comes at the end of the half-cycle under way at the note's end.
        const auto silent = static_cast<std::size_t>(samplePosition(end + notes[i].divisor)) + halfTaps + 1;
        for (std::size_t k = silent; k < silent + 1000; ++k) ASSERT_EQ(x[k], 0.0) << k;
    }
}

// Written as events arrive, the file holds the renderer's samples for the whole event list.
TEST_F(WavSpeakerTest, IncrementalWritingLosesNoSample) {
    std::vector<std::pair<Clocks, int>> events;
    for (Clocks t = 2048, i = 0; i < 900; ++i, t += 2048 * (1 + i % 4))
        events.push_back({t + (i % 9 == 0 ? 1000 : 0), i % 3 == 2 ? 18 : i % 11 == 0 ? -1 : static_cast<int>(150 + 31 * i)});
    const Clocks close = events.back().first + 5000;
    {
        WavSpeaker speaker(path);
        for (auto [at, d] : events) d < 0 ? speaker.off(at) : speaker.sound(at, static_cast<std::uint16_t>(d));
        speaker.close(close);
    }
    SquareWave wave;  // all events at once: within its pending capacity
    for (auto [at, d] : events) ASSERT_TRUE(d < 0 ? wave.off(at) : wave.sound(at, static_cast<std::uint16_t>(d)));
    wave.off(close);
    std::vector<std::int16_t> expected(SquareWave::samplesBefore(close));
    wave.render(expected.data(), expected.size());
    const auto x = read().samples();
    ASSERT_EQ(x.size(), expected.size());
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], expected[i]) << "sample " << i;
}

// The RIFF sizes count bytes in 32 bits: the default limit is the most whole samples whose
// sizes fit there.
TEST_F(WavSpeakerTest, TheDefaultLimitIsTheFormats) {
    const std::uint64_t riffSize = 36 + 2 * WavSpeaker::kMostSamples;
    EXPECT_LE(riffSize, 0xFFFFFFFFu);
    EXPECT_GT(riffSize + 2, 0xFFFFFFFFu);
}

// A run longer than the file can hold: the samples up to the limit, a header that says so,
// and the end told once as a loss; a run that ends at the limit loses nothing.
TEST_F(WavSpeakerTest, ARunPastTheLimitEndsTheFileThereAndSaysSo) {
    // Not a whole number of the writer's buffers or of its checkpoints.
    const std::uint64_t most = 2 * 48000 + 4321;
    struct Case {
        Clocks close;
        bool lost;
    } cases[] = {{10 * kClocksPerSecond, true}, {3 * kClocksPerSecond, true}, {2 * kClocksPerSecond, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.close);
        std::vector<std::string> losses;
        {
            WavSpeaker speaker(path, most);
            speaker.onLoss([&](const std::string& file, const std::string& reason) { losses.push_back(file + ": " + reason); });
            // A tone changed every tick, up to the close.
            for (Clocks t = 2048; t < c.close; t += 2048) speaker.sound(t, static_cast<std::uint16_t>(150 + t % 3000));
            speaker.close(c.close);
        }
        const WavFile f = read();
        const std::uint64_t kept = std::min<std::uint64_t>(most, samplesBefore(c.close));
        ASSERT_EQ(f.bytes.size(), 44 + 2 * kept);
        EXPECT_EQ(f.u32(4), 36 + 2 * kept);
        EXPECT_EQ(f.u32(40), 2 * kept);
        if (c.lost) {
            ASSERT_EQ(losses.size(), 1u);
            EXPECT_EQ(losses[0], path + ": the WAV format holds no more than 2 s of sound");
        } else {
            EXPECT_TRUE(losses.empty()) << losses[0];
        }
        // The samples kept are the first of the same run without the limit.
        const std::string whole = path + ".whole";
        {
            WavSpeaker speaker(whole);
            for (Clocks t = 2048; t < c.close; t += 2048) speaker.sound(t, static_cast<std::uint16_t>(150 + t % 3000));
            speaker.close(c.close);
        }
        std::ifstream in(whole, std::ios::binary);
        const auto expected = WavFile{std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})}.samples();
        std::filesystem::remove(whole);
        ASSERT_EQ(expected.size(), samplesBefore(c.close));
        const auto x = f.samples();
        for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(x[i], expected[i]) << "sample " << i;
    }
}

TEST_F(WavSpeakerTest, UnwritablePathThrows) {
    EXPECT_THROW(WavSpeaker("/nonexistent-dir/x.wav"), std::runtime_error);
}

}  // namespace
}  // namespace console::platform
