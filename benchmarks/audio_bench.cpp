// keyorgan's speaker against a plain SDL audio program (audio_peer), both on one private
// PulseAudio server with a null sink, whose monitor is recorded. Prints figures; asserts
// nothing.
//
//   audio_bench [--runs N] [keyorgan]
//
// Each run plays, first with keyorgan and then with the peer, eight notes 250 ms apart,
// stops the server for 2 s (SIGSTOP), and plays eight more after it goes on. A key's time is
// put on the real clock (keyorgan's from its trace's creation, as keyorgan_bench does; the
// peer prints its start), the recording's samples likewise (from when its writes came; the
// monitor's own delivery delay is in both figures alike). Key to first sample: min/median/max
// over the notes before the stall, and the ratio of the medians (a stream of silence keeps
// the null sink's blocks short, see pulse_server.h); then, for each note after
// the stall, the median over the runs and how far it lies behind the peer's.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keyorgan_disk_audio.h"
#include "figures.h"
#include "pulse_server.h"

using namespace console;
using namespace console::testing;
using Steady = std::chrono::steady_clock;

namespace {

const std::vector<double> kBefore = {400, 650, 900, 1150, 1400, 1650, 1900, 2150};
const std::vector<double> kAfter = {5000, 5250, 5500, 5750, 6000, 6250, 6500, 6750};
constexpr double kBufferMs = 10;  // both ask for 480 frames at 48000 Hz
constexpr double kStopAt = 2400, kStallMs = 2000;

struct Pass {
    std::vector<Steady::time_point> keys;  // on the real clock
};

using bench::median;

void stall(pid_t server, Steady::time_point origin) {
    std::this_thread::sleep_until(origin + std::chrono::duration<double, std::milli>(kStopAt));
    kill(server, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kStallMs));
    kill(server, SIGCONT);
}

// The keys of a run, in ms after the start. Keys a whole number of buffers apart would all
// meet the device's callbacks at one phase, and a program that starts a sound at the next
// buffer would then be as early or as late as that phase happens to make it, the same in
// every run. Each key is therefore moved by its own fraction of a buffer, spread evenly over
// the notes and the runs, the same for both programs.
std::vector<double> keyMs(int run) {
    std::vector<double> out;
    int i = 0;
    for (const auto& list : {kBefore, kAfter})
        for (double ms : list) out.push_back(ms + std::fmod(0.37 * i++ + 0.29 * run, 1.0) * kBufferMs);
    return out;
}

std::vector<Steady::time_point> keyTimes(Steady::time_point origin, int run) {
    std::vector<Steady::time_point> out;
    for (double ms : keyMs(run))
        out.push_back(origin + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double, std::milli>(ms)));
    return out;
}

bool organPass(const std::string& program, const PulseServer& server, const std::filesystem::path& dir, int run,
               FolderWatch& watch, Pass& pass) {
    std::string script;
    for (double ms : keyMs(run)) {
        char line[64];
        std::snprintf(line, sizeof line, "%.3f %d\n", ms, 1 + int(ms) / 250 % 7);
        script += line;
    }
    script += "7300 0\n";
    const std::string trace = "trace" + std::to_string(run);
    writeFile(dir / "keys", script);
    auto env = server.env();
    env.insert({{"CONSOLE_CLOCK", "real"}, {"CONSOLE_AUDIO", "device"}, {"CONSOLE_KEYS", (dir / "keys").string()},
                {"CONSOLE_TRACE", (dir / trace).string()}});
    Child organ(Launch{.argv = {program}, .env = env});
    std::optional<Steady::time_point> origin;
    waitFor([&] {
        const auto starts = eventsOf(traceSoFar(dir / trace), "start");
        if (starts.empty()) return false;
        for (const auto& e : watch.events())
            if (e.created && e.name == trace)
                origin = e.at - std::chrono::nanoseconds(static_cast<long long>(clocksToMs(starts[0].t()) * 1e6));
        return origin.has_value();
    });
    if (!origin) return false;
    stall(server.pid(), *origin);
    if (!organ.waitEnd(std::chrono::seconds(30)) || !organ.exitedWith(0)) return false;
    pass.keys = keyTimes(*origin, run);
    return true;
}

bool peerPass(const std::string& peer, const PulseServer& server, const std::filesystem::path& dir, int run, Pass& pass) {
    std::vector<std::string> argv = {peer};
    for (double ms : keyMs(run)) argv.push_back(std::to_string(ms));
    const auto out = dir / "peer.out";
    Child child(Launch{.argv = argv, .env = server.env(), .out = out.string()});
    long long ns = 0;
    if (!waitFor([&] { return std::sscanf(readFile(out.string()).c_str(), "start %lld", &ns) == 1; })) return false;
    const Steady::time_point origin{std::chrono::nanoseconds(ns)};
    stall(server.pid(), origin);
    if (!child.waitEnd(std::chrono::seconds(30)) || !child.exitedWith(0)) return false;
    pass.keys = keyTimes(origin, run);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string program = programPath("keyorgan");
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else program = std::filesystem::absolute(argv[i]).string();
    }
    const std::string peer = (std::filesystem::canonical("/proc/self/exe").parent_path() / "audio_peer").string();
    for (const char* tool : {"pulseaudio", "pactl", "parec", "pacat"})
        if (!onPath(tool)) {
            std::fprintf(stderr, "audio_bench: %s is not installed\n", tool);
            return 1;
        }
    const auto dir = scratchDir("audio-bench");
    std::string why;
    auto server = std::make_unique<PulseServer>(dir / "pulse");
    if (!server->ready(why)) {
        std::fprintf(stderr, "audio_bench: %s\n", why.c_str());
        return 1;
    }
    server->keepAwake();
    std::vector<Pass> organ, plain;
    std::vector<FolderWatch::Event> writes;
    {
        FolderWatch watch(dir.string());
        auto recorder = std::make_unique<Child>(
            Launch{.argv = {"parec", "--device=null.monitor", "--format=s16le", "--rate=48000", "--channels=1",
                            "--latency-msec=10"},
                   .env = server->env(),
                   .out = (dir / "monitor.raw").string()});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::printf("audio_bench: %d runs of keyorgan (%s) and the peer\n", runs, program.c_str());
        // Not counted: the first streams on a fresh server wait for the sink's idle block.
        Pass warm;
        peerPass(peer, *server, dir, 0, warm);
        for (int run = 1; run <= runs; ++run) {
            Pass a, b;
            if (organPass(program, *server, dir, run, watch, a)) organ.push_back(a);
            else std::printf("  run %d: keyorgan failed\n", run);
            if (peerPass(peer, *server, dir, run, b)) plain.push_back(b);
            else std::printf("  run %d: the peer failed\n", run);
            std::printf("  run %d of %d done\n", run, runs);
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        recorder->stop();
        writes = watch.events();
    }
    server.reset();

    // A sample's time on the real clock: no write can come before the samples it holds, so
    // the writes of the half second after it bound it, the first of them most tightly.
    // (Across the stall the sink's clock may skip; within half a second it runs on.)
    std::vector<std::pair<std::uint64_t, Steady::time_point>> written;
    for (const auto& e : writes)
        if (!e.created && e.name == "monitor.raw" && e.size > 0) written.push_back({e.size / 2, e.at});
    const auto sampleTime = [&](double s) -> std::optional<Steady::time_point> {
        std::optional<Steady::time_point> best;
        for (const auto& [n, at] : written) {
            if (double(n) < s || double(n) > s + 24000) continue;
            const auto t = at - std::chrono::nanoseconds(static_cast<long long>((double(n) - s) / 48000 * 1e9));
            if (!best || t < *best) best = t;
        }
        return best;
    };
    const std::string bytes = readFile((dir / "monitor.raw").string());
    std::filesystem::remove_all(dir);
    Wav wav;
    wav.rate = 48000;
    wav.samples.resize(bytes.size() / 2);
    std::memcpy(wav.samples.data(), bytes.data(), wav.samples.size() * 2);
    const auto tones = findTones(wav);
    std::vector<std::pair<Tone, Steady::time_point>> heardAt;
    for (const auto& t : tones)
        if (const auto at = sampleTime(t.start * 48000)) heardAt.push_back({t, *at});
    // Key to first sample of each note: the first onset after the key, within 3 s.
    const auto latencies = [&](const std::vector<Pass>& passes, std::size_t note) {
        std::vector<double> ms;
        for (const auto& p : passes) {
            const auto key = p.keys[note];
            const auto heard = std::find_if(heardAt.begin(), heardAt.end(), [&](const auto& t) { return t.second >= key; });
            if (heard == heardAt.end()) continue;
            const double d = std::chrono::duration<double, std::milli>(heard->second - key).count();
            if (d < 3000) ms.push_back(d);
        }
        return ms;
    };
    std::vector<double> a, b;
    for (std::size_t i = 0; i < kBefore.size(); ++i) {
        for (double d : latencies(organ, i)) a.push_back(d);
        for (double d : latencies(plain, i)) b.push_back(d);
    }
    if (a.empty() || b.empty()) return 1;
    const auto range = [](const std::vector<double>& v) { return bench::spreadText(v, "%.1f/%.1f/%.1f ms"); };
    std::printf("\nkey to first sample through PulseAudio (null sink), %zu and %zu notes, min/median/max:\n", a.size(), b.size());
    std::printf("  keyorgan %s, peer %s, ratio of medians %.2f\n", range(a).c_str(), range(b).c_str(), median(a) / median(b));
    std::printf("\nbefore the stall, median over the runs:\n");
    for (std::size_t j = 0; j < kBefore.size(); ++j) {
        const auto x = latencies(organ, j), y = latencies(plain, j);
        std::printf("  note %zu: keyorgan %7.1f ms, peer %7.1f ms\n", j + 1, median(x), median(y));
    }
    std::printf("\nafter the server stalled for %.0f s, median over the runs:\n", kStallMs / 1000);
    for (std::size_t j = 0; j < kAfter.size(); ++j) {
        const auto x = latencies(organ, kBefore.size() + j), y = latencies(plain, kBefore.size() + j);
        std::printf("  note %zu: keyorgan %7.1f ms, peer %7.1f ms, behind the peer by %6.1f ms\n", j + 1, median(x),
                    median(y), median(x) - median(y));
    }
    return 0;
}
