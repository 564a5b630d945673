// What a recording costs: the built sawscene runs its saw for 25 minutes (space at 1 s, and
// again 25 minutes later) on virtual time, offscreen and silent, once without CONSOLE_RECORD
// and once with it, back to back in each round. Prints the children's processor time
// (rusage) of each, the ratio of the two and the recording's size in bytes. Other sawscenes
// named after the options (an older build's) run in the same rounds, each against its own
// run without a recording, so that a busy machine slows them alike. Asserts nothing.
//
//   recording_bench [--rounds N] [--minutes M] [--folder DIR] [sawscene ...]
//
// Defaults: 3 rounds, 25 minutes, a fresh folder under /tmp (give /dev/shm to leave the
// disk out), this build's sawscene.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "figures.h"
#include "program_runner.h"

using namespace console::testing;

using bench::childrenCpu;

namespace {

struct Run {
    double cpu = 0;
    double wall = 0;
    bool ok = false;
};

// One run of `program` with the key script, recording into `record` unless it is empty.
Run run(const std::string& program, const std::filesystem::path& keys, const std::filesystem::path& record) {
    std::map<std::string, std::string> env{{"CONSOLE_CLOCK", "virtual"},
                                           {"CONSOLE_VIDEO", "offscreen"},
                                           {"CONSOLE_AUDIO", "none"},
                                           {"CONSOLE_KEYS", keys.string()}};
    if (!record.empty()) env["CONSOLE_RECORD"] = record.string();
    const double cpuBefore = childrenCpu();
    const auto start = std::chrono::steady_clock::now();
    // A limit far beyond the slowest recorder measured (44 s for 25 minutes).
    const ProcessResult result = runProcess(program, env, "/dev/null", 1800);
    Run r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = childrenCpu() - cpuBefore;
    r.ok = result.exitCode == 0;
    if (!r.ok) std::fprintf(stderr, "recording_bench: %s ended with %d: %s\n", program.c_str(), result.exitCode, result.output.c_str());
    return r;
}

struct Figures {
    std::string program;
    std::vector<double> plain, recorded, ratios;
    std::uintmax_t bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3, minutes = 25;
    std::filesystem::path folder;
    std::vector<Figures> programs;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (hasValue && std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (hasValue && std::strcmp(argv[i], "--minutes") == 0) {
            minutes = std::max(1, std::atoi(argv[++i]));
        } else if (hasValue && std::strcmp(argv[i], "--folder") == 0) {
            folder = argv[++i];
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: recording_bench [--rounds N] [--minutes M] [--folder DIR] [sawscene ...]\n");
            return 2;
        } else {
            programs.push_back({argv[i], {}, {}, {}, 0});
        }
    }
    if (programs.empty()) programs.push_back({programPath("sawscene"), {}, {}, {}, 0});
    const bool ownFolder = folder.empty();
    if (ownFolder) folder = scratchDir("recording-bench");
    const auto keys = folder / "saw.keys";
    writeFile(keys, "1000 space\n" + std::to_string(1000 + minutes * 60000) + " space\n");
    const auto record = folder / "r.png";

    for (int round = 1; round <= rounds; ++round) {
        for (Figures& p : programs) {
            const Run plain = run(p.program, keys, {});
            std::filesystem::remove(record);  // a fresh file, as a run makes it
            const Run recorded = run(p.program, keys, record);
            if (!plain.ok || !recorded.ok) return 1;
            p.bytes = std::filesystem::file_size(record);
            std::filesystem::remove(record);
            p.plain.push_back(plain.cpu);
            p.recorded.push_back(recorded.cpu);
            p.ratios.push_back(recorded.cpu / std::max(plain.cpu, 1e-6));
            std::printf("round %d, %s: without %6.2f s, recording %6.2f s CPU (%.2f s, %.2f s real): %5.1fx, %ju bytes\n",
                        round, p.program.c_str(), plain.cpu, recorded.cpu, plain.wall, recorded.wall, p.ratios.back(),
                        p.bytes);
        }
    }
    if (ownFolder) std::filesystem::remove_all(folder);

    std::printf("sawscene, %d minutes of the saw on virtual time, %d rounds, min/median/max:\n", minutes, rounds);
    for (const Figures& p : programs) {
        std::printf("  %s\n", p.program.c_str());
        std::printf("    without CONSOLE_RECORD  %s s CPU\n", bench::spreadText(p.plain, "%7.2f / %7.2f / %7.2f").c_str());
        std::printf("    with CONSOLE_RECORD     %s s CPU\n", bench::spreadText(p.recorded, "%7.2f / %7.2f / %7.2f").c_str());
        std::printf("    ratio                   %s (of the medians: %.1f)\n",
                    bench::spreadText(p.ratios, "%7.1f / %7.1f / %7.1f").c_str(),
                    bench::median(p.recorded) / std::max(bench::median(p.plain), 1e-6));
        std::printf("    recording               %ju bytes\n", p.bytes);
    }
    return 0;
}
