// Speaker synthesis in times real time: the built keyorgan plays 6000 scripted notes on
// virtual time into a WAV file, and the same run with CONSOLE_AUDIO=none is taken away, so
// what is left is the sound's cost (rendering, and writing the file). Each round runs the
// two back to back; the figures are the children's processor time (rusage). Prints
// figures; asserts nothing.
//
//   synthesis_bench [rounds] [folder for the WAV]     (defaults: 5 rounds, a folder in /tmp)
//
// The WAV's folder decides what the file writes cost: /tmp is a disk here, /dev/shm memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/sound/square_wave.h"
#include "figures.h"
#include "program_runner.h"

using namespace console::testing;

using bench::childrenCpu;

namespace {

constexpr int kNotes = 6000;

// 6000 notes 102 ms apart, the octave moving on every seven notes through all seven.
std::string organKeys() {
    std::string keys;
    int ms = 100;
    for (int i = 0; i < kNotes; ++i, ms += 102) {
        keys += std::to_string(ms) + " ";
        if (i % 7 == 0) keys += std::string(1, "dfghjkl"[(i / 7) % 7]) + " ";
        keys += std::string(1, "1234567"[i % 7]) + "\n";
    }
    return keys + std::to_string(ms + 200) + " 0\n";
}

struct Run {
    double cpu = 0;
    double wall = 0;
    int exitCode = -1;
};

Run run(const std::string& program, const std::filesystem::path& keys, const std::string& audio) {
    const std::map<std::string, std::string> env{{"CONSOLE_CLOCK", "virtual"},
                                                 {"CONSOLE_VIDEO", "offscreen"},
                                                 {"CONSOLE_AUDIO", audio},
                                                 {"CONSOLE_KEYS", keys.string()}};
    const double cpuBefore = childrenCpu();
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = runProcess(program, env);
    Run r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = childrenCpu() - cpuBefore;
    r.exitCode = result.exitCode;
    if (result.exitCode != 0) std::fprintf(stderr, "synthesis_bench: %s ended with %d: %s\n", audio.c_str(), result.exitCode, result.output.c_str());
    return r;
}

using bench::Spread;
using bench::spread;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path wavDir = argc > 2 ? std::filesystem::path(argv[2]) : scratchDir("synthesis-bench");
    const auto keyDir = scratchDir("synthesis-keys");
    writeFile(keyDir / "keys", organKeys());
    const std::string program = programPath("keyorgan");
    const auto wav = wavDir / "organ.wav";

    std::vector<double> silentCpu, wavCpu, times;
    double soundSeconds = 0;
    for (int i = 0; i < rounds; ++i) {
        const Run silent = run(program, keyDir / "keys", "none");
        std::filesystem::remove(wav);  // a fresh file: overwriting one costs its old pages
        const Run sound = run(program, keyDir / "keys", "wav:" + wav.string());
        if (silent.exitCode != 0 || sound.exitCode != 0) return 1;
        soundSeconds = static_cast<double>(std::filesystem::file_size(wav) - 44) / 2 / console::SquareWave::kSampleRate;
        std::filesystem::remove(wav);
        silentCpu.push_back(silent.cpu);
        wavCpu.push_back(sound.cpu);
        times.push_back(soundSeconds / std::max(sound.cpu - silent.cpu, 1e-6));
        std::printf("round %d: none %6.1f ms, wav %6.1f ms CPU (%.2f s, %.2f s real): synthesis %5.0fx real time\n", i + 1,
                    silent.cpu * 1e3, sound.cpu * 1e3, silent.wall, sound.wall, times.back());
    }
    std::filesystem::remove_all(keyDir);
    if (argc <= 2) std::filesystem::remove_all(wavDir);

    const Spread none = spread(silentCpu), sound = spread(wavCpu), x = spread(times);
    std::printf("keyorgan, %d notes, %.1f s of sound into %s\n", kNotes, soundSeconds, wavDir.c_str());
    std::printf("  CONSOLE_AUDIO=none  CPU min/median/max %7.1f / %7.1f / %7.1f ms\n", none.min * 1e3, none.median * 1e3, none.max * 1e3);
    std::printf("  CONSOLE_AUDIO=wav   CPU min/median/max %7.1f / %7.1f / %7.1f ms\n", sound.min * 1e3, sound.median * 1e3, sound.max * 1e3);
    std::printf("  synthesis, x real time, min/median/max %7.0f / %7.0f / %7.0f (from the two least times: %.0f)\n", x.min, x.median,
                x.max, soundSeconds / std::max(sound.min - none.min, 1e-6));
    return 0;
}
