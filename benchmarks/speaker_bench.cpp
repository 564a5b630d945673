// Speaker rendering throughput: samples a second, and how many times faster than real time
// ("x_realtime", 48000 samples being one second of sound).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "console/platform/offscreen/wav_speaker.h"
#include "console/sound/square_wave.h"

namespace {

using console::Clocks;
using console::SquareWave;

constexpr std::size_t kBlock = 480;  // one device buffer

void count(benchmark::State& state, std::uint64_t samples) {
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(samples) / SquareWave::kSampleRate,
                                                      benchmark::Counter::kIsRate);
}

// One steady tone, rendered a device buffer at a time.
void BM_RenderTone(benchmark::State& state) {
    SquareWave wave;
    wave.sound(0, static_cast<std::uint16_t>(state.range(0)));
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        wave.render(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    count(state, state.iterations() * kBlock);
}
BENCHMARK(BM_RenderTone)->Arg(18)->Arg(18356)->Arg(2711)->Arg(150)->Arg(60);

// Music as the sound timer gives it: a note every 40 sound ticks with a gap after it, the
// events handed in as time passes, 16-bit output.
void BM_RenderTune(benchmark::State& state) {
    SquareWave wave;
    std::vector<std::int16_t> out(kBlock);
    Clocks tick = 0;
    int n = 0;
    for (auto _ : state) {
        const Clocks end = (wave.position() + kBlock + SquareWave::kHalfTaps) * console::kClocksPerSecond / SquareWave::kSampleRate;
        for (; tick < end; tick += console::kClocksPerSoundTick, ++n) {
            if (n % 40 == 0) wave.sound(tick, static_cast<std::uint16_t>(150 + (n / 40 % 84) * 200));
            if (n % 40 == 35) wave.sound(tick, 18);
        }
        wave.render(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    count(state, state.iterations() * kBlock);
}
BENCHMARK(BM_RenderTune);

// The WAV sink for one minute of that music, file writing included.
void BM_WavSpeakerMinute(benchmark::State& state) {
    const auto path = (std::filesystem::temp_directory_path() / "speaker_bench.wav").string();
    for (auto _ : state) {
        console::platform::WavSpeaker speaker(path);
        int n = 0;
        for (Clocks tick = 0; tick < 60 * console::kClocksPerSecond; tick += console::kClocksPerSoundTick, ++n) {
            if (n % 40 == 0) speaker.sound(tick, static_cast<std::uint16_t>(150 + (n / 40 % 84) * 200));
            if (n % 40 == 35) speaker.sound(tick, 18);
        }
        speaker.close(60 * console::kClocksPerSecond);
    }
    std::filesystem::remove(path);
    count(state, state.iterations() * 60 * SquareWave::kSampleRate);
}
BENCHMARK(BM_WavSpeakerMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
