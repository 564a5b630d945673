// Programs that wait, offscreen: how often they wake and what that costs, beside a program
// that waits in one blocking poll. Prints figures; asserts nothing.
//
//   idle_bench [--runs N] [--build FOLDER]
//
// On the real clock with CONSOLE_VIDEO=offscreen, each run starts in turn: sawscene waiting
// for its space bar and keyorgan between keys (each with a key script whose key comes an
// hour in), tunebox playing its melody with CONSOLE_AUDIO=none and into a WAV file, and the
// peer idle_peer, blocked in poll(). Over seconds 2 to 6 of each it takes the wake-ups a
// second (context switches of every thread, per thread name) and the processor time (all
// threads), and prints min/median/max over N runs (3 by default) with the ratio of the
// median wake-ups to the peer's.
//
// Then on the virtual clock: the wall time of keyorgan whose only key, 0, comes an hour in,
// and of sawscene whose space bar comes an hour in (and again 100 ms later, to end it),
// each beside the same run with its key at 1 s (the floor), and the ratio.
//
// The programs are this build's, or those of the build folder named (an older build).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "figures.h"
#include "program_runner.h"
#include "wakeups.h"

using namespace console;

namespace {

using bench::median;
using Steady = std::chrono::steady_clock;

struct Waiting {
    std::string label;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    std::vector<bench::WakeRates> wakeups;
    std::vector<double> cpu;  // per cent of one core
};

void measure(Waiting& w) {
    testing::Child child(testing::Launch{.argv = w.argv, .env = w.env});
    const auto sleepWatching = [&](double for_) {
        const auto until = Steady::now() + std::chrono::duration<double>(for_);
        while (Steady::now() < until && child.running()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    sleepWatching(2);
    const double cpuBefore = child.cpuSeconds();
    const bench::ThreadSwitches before = bench::threadSwitches(child.pid());
    const auto start = Steady::now();
    sleepWatching(4);
    const bench::ThreadSwitches after = bench::threadSwitches(child.pid());
    const double cpu = child.cpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Steady::now() - start).count();
    if (!child.running()) {
        std::printf("  %s ended early (%s)\n", w.label.c_str(), child.how().c_str());
        return;
    }
    w.wakeups.push_back(bench::wakeRates(before, after, wall));
    w.cpu.push_back(100 * cpu / wall);
    child.stop();
}

struct Timed {
    std::string label;
    std::string program;
    std::string keys;                 // the key script
    std::vector<double> seconds;      // wall time of each run
};

// Seconds a run on the virtual clock takes to its end; negative when it did not end well.
double timeVirtualRun(const Timed& t, const std::filesystem::path& dir) {
    const auto script = dir / "keys";
    testing::writeFile(script, t.keys);
    const std::map<std::string, std::string> env{{"CONSOLE_CLOCK", "virtual"}, {"CONSOLE_VIDEO", "offscreen"},
                                                 {"CONSOLE_AUDIO", "none"}, {"CONSOLE_KEYS", script.string()}};
    constexpr int kLimitSeconds = 900;
    testing::Child child(testing::Launch{.argv = {t.program}, .env = env, .limitSeconds = kLimitSeconds});
    child.waitEnd(std::chrono::seconds(kLimitSeconds + 10));
    if (!child.exitedWith(0)) {
        std::printf("  %s: %s\n", t.label.c_str(), child.how().c_str());
        return -1;
    }
    return std::chrono::duration<double>(child.endedAt() - child.startedAt()).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::string build;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--build") && i + 1 < argc) build = std::filesystem::absolute(argv[++i]).string();
    }
    // A build folder holds the programs where this build has them.
    const auto program = [&](const std::string& name) {
        const std::string here = testing::programPath(name);
        return build.empty() ? here : build + here.substr(std::string(PROGRAM_DIR).size());
    };
    const std::string peer = (std::filesystem::canonical("/proc/self/exe").parent_path() / "idle_peer").string();
    const auto dir = testing::scratchDir("idle-bench");
    const auto farKey = [&](const std::string& name, const std::string& keys) {
        const auto path = dir / (name + ".keys");
        testing::writeFile(path, keys);
        return path.string();
    };
    const std::map<std::string, std::string> offscreen{{"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}};
    auto with = [&](std::map<std::string, std::string> env, const std::string& name, const std::string& value) {
        env[name] = value;
        return env;
    };
    std::vector<Waiting> waiting{
        {"sawscene waiting for space", {program("sawscene")}, with(offscreen, "CONSOLE_KEYS", farKey("sawscene", "3600000 space\n")), {}, {}},
        {"keyorgan between keys", {program("keyorgan")}, with(offscreen, "CONSOLE_KEYS", farKey("keyorgan", "3600000 0\n")), {}, {}},
        {"tunebox playing, CONSOLE_AUDIO=none", {program("tunebox")}, offscreen, {}, {}},
        {"tunebox playing, CONSOLE_AUDIO=wav", {program("tunebox")}, with(offscreen, "CONSOLE_AUDIO", "wav:" + (dir / "tune.wav").string()), {}, {}},
        {"peer: blocked in one poll", {peer}, {}, {}, {}},
    };
    std::printf("idle_bench: %d runs of 6 s each on the real clock, offscreen; programs of %s\n", runs,
                build.empty() ? "this build" : build.c_str());
    for (int run = 1; run <= runs; ++run) {
        for (auto& w : waiting) measure(w);
        std::printf("  run %d of %d done\n", run, runs);
        std::fflush(stdout);
    }
    double peerWakeups = 0;
    bench::medianRatesText(waiting.back().wakeups, &peerWakeups);
    std::printf("\n%-40s %-22s %-24s %s\n", "", "CPU % min/median/max", "wake-ups/s min/median/max", "wake-ups over the peer's");
    for (const auto& w : waiting) {
        if (w.cpu.empty()) continue;
        std::vector<double> totals;
        for (const auto& r : w.wakeups) totals.push_back(r.total);
        std::printf("%-40s %-22s %-24s %s\n", w.label.c_str(), bench::spreadText(w.cpu, "%.2f/%.2f/%.2f").c_str(),
                    bench::spreadText(totals, "%.0f/%.0f/%.0f").c_str(), bench::ratioText(median(totals), peerWakeups).c_str());
    }
    std::printf("\nwake-ups a second, median of the runs (by thread name)\n");
    for (const auto& w : waiting)
        if (!w.wakeups.empty()) std::printf("%-40s %s\n", w.label.c_str(), bench::medianRatesText(w.wakeups).c_str());

    std::vector<Timed> timed{
        {"keyorgan, its key 0 an hour in", program("keyorgan"), "3600000 0\n", {}},
        {"keyorgan, its key 0 at 1 s", program("keyorgan"), "1000 0\n", {}},
        {"sawscene, space an hour in", program("sawscene"), "3600000 space\n3600100 space\n", {}},
        {"sawscene, space at 1 s", program("sawscene"), "1000 space\n1100 space\n", {}},
    };
    std::printf("\nvirtual clock, offscreen: wall time of %d runs each\n", runs);
    std::fflush(stdout);
    for (int run = 1; run <= runs; ++run)
        for (auto& t : timed)
            if (const double s = timeVirtualRun(t, dir); s >= 0) t.seconds.push_back(s);
    std::printf("%-40s %-26s %s\n", "", "wall s min/median/max", "over the key at 1 s");
    for (std::size_t i = 0; i < timed.size(); ++i) {
        const Timed& t = timed[i];
        if (t.seconds.empty()) continue;
        const Timed& floor = timed[i % 2 ? i : i + 1];
        std::printf("%-40s %-26s %s\n", t.label.c_str(), bench::spreadText(t.seconds, "%.3f/%.3f/%.3f").c_str(),
                    i % 2 ? "" : bench::ratioText(median(t.seconds), median(floor.seconds)).c_str());
    }
    std::filesystem::remove_all(dir);
    return 0;
}
