// The window against a plain SDL program, side by side on one private X server (Xvfb).
// Prints figures; asserts nothing.
//
//   window_bench [--runs N] [--seconds S] [--build FOLDER ...] [closetfast ...]
//
// Each run starts, in turn: closetfast in its window (the built one, or those of each build
// folder named, such as an older build's, and any closetfast named), the same with
// SDL_FRAMEBUFFER_ACCELERATION=software (the window's surface backed by SDL's software
// renderer instead of the plain surface), sawscene waiting for its space bar (of the same
// builds), and the peer window_peer, presenting a whole 640x480 picture 60 times a second,
// then a 16x16 patch, then one still picture presented once, after which it waits in
// SDL_WaitEvent. Each is left 2 s to settle (closetfast then stands in its loop, redrawing
// the figure), then its processor time (all threads) is taken over S seconds (10 by
// default, at least 4) and its peak resident memory read, and its wake-ups a second
// (context switches of every thread) over seconds 2 to 6, per thread name. Over N runs (5
// by default), it prints min/median/max of each, the ratio of the medians to the
// whole-picture peer, and sawscene's wake-ups and processor time over the still peer's.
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
#include "xvfb_session.h"

using namespace console;

namespace {

struct Subject {
    std::string label;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    std::vector<double> cpu;  // per cent of one core
    std::vector<double> rssMiB;
    std::vector<bench::WakeRates> wakeups;
};

using bench::median;

void measure(Subject& s, const std::string& display, double seconds) {
    auto env = s.env;
    env["DISPLAY"] = display;
    env["SDL_VIDEODRIVER"] = "x11";
    testing::Child child(testing::Launch{.argv = s.argv, .env = env});
    const auto sleepWatching = [&](double for_) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(for_);
        while (std::chrono::steady_clock::now() < until && child.running())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    sleepWatching(2);
    const double before = child.cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bench::ThreadSwitches switchesBefore = bench::threadSwitches(child.pid());
    sleepWatching(4);
    const bench::ThreadSwitches switchesAfter = bench::threadSwitches(child.pid());
    const double wakeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sleepWatching(seconds - wakeSeconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = child.cpuSeconds() - before;
    if (!child.running()) {
        std::printf("  %s ended early (%s)\n", s.label.c_str(), child.how().c_str());
        return;
    }
    s.cpu.push_back(100 * cpu / wall);
    s.rssMiB.push_back(static_cast<double>(child.peakRssKb()) / 1024);
    s.wakeups.push_back(bench::wakeRates(switchesBefore, switchesAfter, wakeSeconds));
    child.stop();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    double seconds = 10;
    std::vector<std::string> programs, builds;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::max(4.0, std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--build") && i + 1 < argc) builds.push_back(std::filesystem::absolute(argv[++i]).string());
        else programs.push_back(std::filesystem::absolute(argv[i]).string());
    }
    // A build folder holds the programs where this build has them.
    const auto inBuild = [](const std::string& build, const std::string& name) {
        const std::string here = testing::programPath(name);
        return build + here.substr(std::string(PROGRAM_DIR).size());
    };
    std::vector<std::string> sawscenes;
    for (const auto& build : builds) {
        programs.push_back(inBuild(build, "closetfast"));
        sawscenes.push_back(inBuild(build, "sawscene"));
    }
    if (programs.empty()) programs.push_back(testing::programPath("closetfast"));
    if (sawscenes.empty()) sawscenes.push_back(testing::programPath("sawscene"));
    const std::string peer = (std::filesystem::canonical("/proc/self/exe").parent_path() / "window_peer").string();

    std::string why;
    auto server = xvfb::XServer::start(why, "1024x768x24");
    if (!server) {
        std::fprintf(stderr, "window_bench: %s\n", why.c_str());
        return 1;
    }
    const auto home = testing::scratchDir("window-bench");
    const std::map<std::string, std::string> quiet{{"CONSOLE_AUDIO", "none"}, {"HOME", home.string()}};
    std::vector<Subject> subjects;
    for (const auto& program : programs) {
        subjects.push_back({program + " standing", {program}, quiet, {}, {}, {}});
        auto renderer = quiet;
        renderer["SDL_FRAMEBUFFER_ACCELERATION"] = "software";
        subjects.push_back({program + " standing (SDL_FRAMEBUFFER_ACCELERATION=software)", {program}, renderer, {}, {}, {}});
    }
    for (const auto& program : sawscenes) subjects.push_back({program + " waiting for space", {program}, quiet, {}, {}, {}});
    subjects.push_back({"peer: whole 640x480 picture, 60 a second", {peer, "full"}, {}, {}, {}, {}});
    subjects.push_back({"peer: 16x16 patch, 60 a second", {peer, "patch"}, {}, {}, {}, {}});
    subjects.push_back({"peer: still picture presented once, in SDL_WaitEvent", {peer, "still"}, {}, {}, {}, {}});
    std::printf("window_bench: %d runs of %.0f s each on Xvfb %s\n", runs, seconds, server->display().c_str());
    for (int run = 1; run <= runs; ++run) {
        for (auto& s : subjects) measure(s, server->display(), seconds);
        std::printf("  run %d of %d done\n", run, runs);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(home);

    const Subject& full = subjects[subjects.size() - 3];
    const Subject& still = subjects.back();
    if (full.cpu.empty()) return 1;
    std::printf("\n%-70s %-22s %-22s %s\n", "", "CPU % min/median/max", "max RSS MiB", "CPU ratio to whole-picture peer");
    for (const auto& s : subjects) {
        if (s.cpu.empty()) continue;
        std::printf("%-70s %-22s %-22s %.2f\n", s.label.c_str(), bench::spreadText(s.cpu, "%.1f/%.1f/%.1f").c_str(),
                    bench::spreadText(s.rssMiB, "%.1f/%.1f/%.1f").c_str(), median(s.cpu) / median(full.cpu));
    }
    std::printf("\nwake-ups a second over seconds 2 to 6, median of the runs (by thread name)\n");
    for (const auto& s : subjects)
        if (!s.wakeups.empty()) std::printf("%-70s %s\n", s.label.c_str(), bench::medianRatesText(s.wakeups).c_str());
    double stillWakeups = 0;
    bench::medianRatesText(still.wakeups, &stillWakeups);
    std::printf("\nsawscene waiting in a window over the still peer\n");
    for (const auto& s : subjects) {
        if (s.wakeups.empty() || s.label.find("waiting for space") == std::string::npos) continue;
        double wakeups = 0;
        bench::medianRatesText(s.wakeups, &wakeups);
        std::printf("%-70s wake-ups %s, CPU %s\n", s.label.c_str(), bench::ratioText(wakeups, stillWakeups).c_str(),
                    bench::ratioText(median(s.cpu), median(still.cpu)).c_str());
    }
    return 0;
}
