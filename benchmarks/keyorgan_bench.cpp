// Timed harness for keyorgan on the real clock. Prints figures; asserts nothing.
//
//   keyorgan_bench [path/to/keyorgan]     (default: the one in this build)
//
// 1. Processor time of the built keyorgan idling for 10 s (the child's rusage), silent and
//    with its sound on SDL's disk audio driver.
// 2. Sound-tick lateness while notes play: the console in this process on a RealClock whose
//    tick handler is timed, 50 notes typed ahead so that they play back to back, polled the
//    way keyorgan polls.
// 3. Key-to-sound latency on SDL's disk audio driver, over 20 notes of the built keyorgan:
//    from each key's scripted time to when its first sample went to the device.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/control/program.h"
#include "console/platform/offscreen/key_script.h"
#include "console/platform/offscreen/null_speaker.h"
#include "console/platform/realtime/real_clock.h"
#include "console/platform/sdl/audio_speaker.h"
#include "figures.h"
#include "keyorgan_disk_audio.h"

using namespace console;
using namespace console::testing;

using bench::childrenCpu;

namespace {

// Takes the vector by value so that sorting leaves the caller's order alone. The index is cut
// down, not rounded or interpolated: for 20 values and q = 0.5 it is 0.5 * 19 = 9.5, so element 9,
// the lower of the middle two; q = 0 gives the least and q = 1 the greatest. The vector must hold
// at least one value, since size() - 1 wraps round at zero.
template <class T>
T quantile(std::vector<T> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// Charges the child's processor time as the difference of two childrenCpu() readings, so no other
// child may be run between them. `env` is a copy, which lets each call add its own paths.
void idleCpu(const std::string& program, const char* what, std::map<std::string, std::string> env) {
    const auto dir = scratchDir("keyorgan-bench");
    writeFile(dir / "keys", "10000\n");  // no keys; the input ends after 10 s
    env["CONSOLE_CLOCK"] = "real";
    env["CONSOLE_KEYS"] = (dir / "keys").string();
    // SDL's disk driver writes its samples to a file; naming one in the scratch folder lets
    // remove_all below clear it away.
    if (env["CONSOLE_AUDIO"] == "device") env["SDL_DISKAUDIOFILE"] = (dir / "sound.raw").string();
    const double cpuBefore = childrenCpu();
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = runProcess(program, env);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = childrenCpu() - cpuBefore;
    std::filesystem::remove_all(dir);
    // The share is processor time over real time, start-up and exit included: 50 ms over 10 s
    // prints as 0.50%. A failed run still prints, so look at the exit code before using its
    // figures.
    std::printf("idle 10 s, %-26s %6.2f s real, %7.1f ms CPU (%5.2f%% of a core), exit %d\n", what, wall, cpu * 1e3,
                100 * cpu / wall, result.exitCode);
}

// The real clock, with every sound tick's start timed against its due time.
class TimedClock : public platform::Clock {
public:
    // `lateness` belongs to the caller and must outlive the clock. Reserving 16384 entries keeps
    // the first 16384 ticks from paying for a reallocation inside the tick that is being timed.
    explicit TimedClock(std::vector<Clocks>& lateness) : lateness_(lateness) { lateness_.reserve(1 << 14); }
    Clocks now() override { return real_.now(); }
    void spend(Clocks cost) override { real_.spend(cost); }
    void idleUntil(Clocks deadline) override { real_.idleUntil(deadline); }
    void setTickHandler(std::function<void(Clocks)> handler) override {
        // The lateness is read before the wrapped handler runs, so a tick's own work is not in its
        // figure, though slow work can still show up in the next tick's.
        real_.setTickHandler([this, handler = std::move(handler)](Clocks at) {
            lateness_.push_back(real_.realTime() - at);
            handler(at);
        });
    }
    Clocks startTicks() override { return real_.startTicks(); }
    void stopTicks() override { real_.stopTicks(); }
    std::mutex& tickLock() override { return real_.tickLock(); }
    void wake() override { real_.wake(); }
    void shutdown() override { real_.shutdown(); }

private:
    std::vector<Clocks>& lateness_;
    platform::RealClock real_;
};

// Drops the console's text so that only the figures reach the terminal, and reports its input as
// ended; the notes come from ScriptKeys instead.
class QuietText : public platform::TextConsole {
public:
    void write(std::string_view) override {}
    bool inputRedirected() override { return false; }
    bool outputRedirected() override { return true; }  // so that a stop never waits for a key
    int readInput() override { return kEndOfInput; }
    void setBreakChecking(bool) override {}
};

void tickLateness() {
    // Ten keys a second (the type-ahead buffer holds fifteen) keep the notes going for 5 s.
    std::string keys;
    // Batches fall at 100, 1100, ... 4100 ms, each starting one note higher: the first line is
    // "100 1 2 3 4 5 6 7 1 2 3", the second "1100 2 3 4 5 6 7 1 2 3 4".
    for (int batch = 0; batch < 5; ++batch) {
        keys += std::to_string(100 + 1000 * batch);
        for (int i = 0; i < 10; ++i) keys += std::string(" ") + static_cast<char>('1' + (batch + i) % 7);
        keys += "\n";
    }
    std::vector<Clocks> late;
    Setup setup;
    auto clock = std::make_unique<TimedClock>(late);
    // Taken before the clock is moved into `setup`, because the speaker's callback needs it
    // afterwards. It does not own the clock and is valid only while the platform holding it lives.
    TimedClock* timed = clock.get();
    setup.platform.clock = std::move(clock);
    const std::string file = (scratchDir("keyorgan-bench") / "sound.raw").string();
    // Both variables have to be set before the speaker is opened, since SDL picks its driver and
    // output file from the environment.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::string why;
    setup.platform.speaker = platform::AudioSpeaker::open([timed] { return timed->now(); }, why);
    const char* speaker = "the disk audio device";
    // Without a disk device the ticks can still be timed, so a silent speaker stands in and the
    // printed heading says so.
    if (!setup.platform.speaker) {
        setup.platform.speaker = std::make_unique<platform::NullSpeaker>();
        speaker = "no speaker";
    }
    setup.platform.text = std::make_unique<QuietText>();
    // The last batch comes at 4100 ms and takes about a second to play, so the "0" at 5300 ms ends
    // the program after the notes rather than among them.
    setup.platform.keys.push_back(std::make_unique<ScriptKeys>(parseKeyScript(keys + "5300 0\n", "bench")));
    setup.platform.keysReplaceInput = true;
    {
        // The inner block destroys the console, and with it the platform it was given, before
        // `late` is read below.
        Console console({"keyorgan", true}, std::move(setup));
        console.run([] {
            checkBreak();
            playMusic("l20");
            for (;;) {
                checkBreak();
                const KeyText key = pollKey();
                checkBreak();
                // The size test comes first so that an empty key is never indexed. '3' gives index
                // 2, the note "e".
                if (key.size() == 1 && key[0] >= '1' && key[0] <= '7') playMusic(std::string(1, "cdefgab"[key[0] - '1']));
                if (key == "0") endProgram();
            }
        });
    }
    std::filesystem::remove_all(std::filesystem::path(file).parent_path());
    auto us = [](Clocks c) { return static_cast<double>(c) * 1e6 / kClocksPerSecond; };
    // quantile needs at least one value, so a run without ticks prints nothing.
    if (late.empty()) return;
    const auto over = std::count_if(late.begin(), late.end(), [&](Clocks c) { return us(c) > 1000; });
    std::printf("tick lateness, 50 notes back to back (%s): %zu ticks\n", speaker, late.size());
    std::printf("  median %.1f us, p99 %.1f us, max %.1f us, %ld ticks over 1 ms late\n", us(quantile(late, 0.5)),
                us(quantile(late, 0.99)), us(quantile(late, 1.0)), static_cast<long>(over));
}

void keyToSound(const std::string& program) {
    std::string script;
    std::vector<double> keys;
    for (int i = 0; i < 20; ++i) {
        // The same times go into the script and into `keys`, against which the notes are measured:
        // 200, 500, ... 5900 ms. The closing "0" at 6300 ms leaves the last note 400 ms.
        const double at = 200 + 300 * i;
        script += std::to_string(static_cast<int>(at)) + " " + std::string(1, static_cast<char>('1' + i % 7)) + "\n";
        keys.push_back(at);
    }
    script += "6300 0\n";
    const double cpuBefore = childrenCpu();
    const DiskRun run = runKeyorganOnDisk(program, script, keys);
    const double cpu = childrenCpu() - cpuBefore;
    // One missing note would leave the figures incomplete, so the child's output is printed in
    // their place. Passing this test also means 20 notes, so the quantiles below have values.
    if (!run.onRealClock || run.notes.size() != keys.size()) {
        std::printf("key to sound: %zu of %zu notes measured%s\n%s", run.notes.size(), keys.size(),
                    run.onRealClock ? "" : ", file writes not seen", run.process.output.c_str());
        return;
    }
    // For each note toEntry and toDevice add up to the time from scripted key to sound. Their
    // medians need not add up in the same way, as they can come from different notes.
    std::vector<double> total, toEntry, toDevice;
    for (const auto& n : run.notes) {
        total.push_back(n.latencyMs());
        toEntry.push_back(n.entryMs - n.scriptedMs);
        toDevice.push_back(n.heardMs - n.entryMs);
    }
    std::printf("key to sound on the disk driver, %zu notes (keyorgan used %.0f ms CPU in %.1f s):\n", total.size(),
                cpu * 1e3, run.writes.back().second / 1000);
    // front() is still the first note here, because quantile sorts only its own copy.
    std::printf("  key to first sample at the device: median %.1f ms, max %.1f ms, min %.1f ms (first note %.1f ms)\n",
                quantile(total, 0.5), quantile(total, 1.0), quantile(total, 0.0), total.front());
    std::printf("  of which key to timer entry:       median %.2f ms, max %.2f ms\n", quantile(toEntry, 0.5),
                quantile(toEntry, 1.0));
    std::printf("  and timer entry to device:         median %.1f ms, max %.1f ms (%.1f to %.1f buffers of 10 ms)\n",
                quantile(toDevice, 0.5), quantile(toDevice, 1.0), quantile(toDevice, 0.0) / 10, quantile(toDevice, 1.0) / 10);
    // The deviation is relative to the nominal rate: 48480 samples a second would print as +1.00%.
    std::printf("  device pace: %.0f samples per program second (%+.2f%% against 48000)\n", run.deviceRate(),
                100 * (run.deviceRate() / 48000 - 1));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : programPath("keyorgan");
    // Checked before the first run, as the two idle runs alone take some 20 s.
    if (!std::filesystem::exists(program)) {
        std::fprintf(stderr, "keyorgan_bench: no program at %s\n", program.c_str());
        return 1;
    }
    std::printf("keyorgan: %s\n", program.c_str());
    idleCpu(program, "silent:", {{"CONSOLE_AUDIO", "none"}});
    idleCpu(program, "disk audio device:", {{"CONSOLE_AUDIO", "device"}, {"SDL_AUDIODRIVER", "disk"}});
    tickLateness();
    keyToSound(program);
    return 0;
}
