// Timed harness for the real clock: how late the sound ticks run, and what a program that
// spins on the clock costs in processor time. Prints figures; asserts nothing.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "console/platform/realtime/real_clock.h"

using console::Clocks;
using console::platform::RealClock;

namespace {

// RUSAGE_SELF covers every thread of this process, so a clock's tick thread is counted along with
// the caller. User and system time are added together.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

double micros(Clocks c) { return static_cast<double>(c) * 1e6 / console::kClocksPerSecond; }

// Runs `body` until `seconds` of real time have passed; prints the processor time used.
template <typename Body>
void measureCpu(const char* what, double seconds, Body body) {
    // The end is tested only between rounds, so the last `body` may run past it; the real time is
    // therefore measured again instead of taken as `seconds`. The body has to return by itself for
    // the loop to end.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    const double cpuStart = cpuSeconds();
    long rounds = 0;
    while (std::chrono::steady_clock::now() < end) {
        body();
        ++rounds;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    std::printf("%-44s %6.2f s real, %7.1f ms CPU (%5.2f%%), %ld rounds\n", what, wall, cpu * 1e3,
                100.0 * cpu / wall, rounds);
}

void tickLateness(double seconds) {
    RealClock clock;
    std::vector<Clocks> due;
    std::vector<Clocks> late;
    // Room for 5 s at up to 819 ticks a second before a push_back in the handler would have to
    // reallocate and disturb the timing.
    due.reserve(4096);
    late.reserve(4096);
    clock.setTickHandler([&](Clocks at) {
        // Read first, so that storing the figures does not count as lateness.
        const Clocks real = clock.realTime();
        due.push_back(at);
        late.push_back(real - at);
    });
    const double cpuStart = cpuSeconds();
    {
        std::lock_guard hold(clock.tickLock());
        clock.startTicks();
    }
    // This thread sleeps through the measurement and uses next to no processor time, which is why
    // the whole process's figure can be printed as the tick thread's.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    {
        std::lock_guard hold(clock.tickLock());
        clock.stopTicks();
    }
    const double cpu = cpuSeconds() - cpuStart;
    // Ticks are stopped and the clock shut down before `due` and `late` are read here without the
    // lock.
    clock.shutdown();

    // Due times should follow one another by exactly one sound tick, however late the ticks ran.
    // With a tick length T, due times 0, T, 3T, 4T count as one break.
    std::size_t gaps = 0;
    for (std::size_t k = 1; k < due.size(); ++k)
        if (due[k] != due[k - 1] + console::kClocksPerSoundTick) ++gaps;
    std::vector<Clocks> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double q) { return micros(sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))]); };
    std::size_t over1ms = std::count_if(late.begin(), late.end(), [](Clocks c) { return micros(c) > 1000; });
    std::printf("tick lateness over %.0f s: %zu ticks (%.1f/s), %zu breaks in the run\n", seconds, due.size(),
                static_cast<double>(due.size()) / seconds, gaps);
    std::printf("  median %.1f us, p99 %.1f us, max %.1f us, %zu ticks over 1 ms late\n", at(0.5), at(0.99), at(1.0),
                over1ms);
    std::printf("  tick thread CPU: %.1f ms (%.2f%%)\n", cpu * 1e3, 100.0 * cpu / seconds);
}

}  // namespace

int main() {
    constexpr Clocks kNever = ~Clocks{0};
    tickLateness(5.0);

    {
        RealClock clock;
        clock.startTicks();
        clock.stopTicks();
        // The body only sleeps, at most 100 rounds in the second, so the loop adds little to the
        // cost of the idle clock.
        measureCpu("silent (thread started, ticks stopped)", 1.0,
                   [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    }
    {
        // A foreground wait while sound plays: a break check, a poll, then idle.
        RealClock clock;
        // An empty handler keeps sound work out of the figure, leaving the cost of the ticks and
        // of the waiting.
        clock.setTickHandler([](Clocks) {});
        {
            std::lock_guard hold(clock.tickLock());
            clock.startTicks();
        }
        measureCpu("spend(36) + idleUntil, ticks running", 5.0, [&] {
            clock.spend(36);
            clock.idleUntil(kNever);
        });
    }
    {
        RealClock clock;
        // The same loop without startTicks, to be compared with the figure above for what running
        // ticks add.
        measureCpu("spend(36) + idleUntil, silent", 5.0, [&] {
            clock.spend(36);
            clock.idleUntil(kNever);
        });
    }
    {
        // A poll loop that never idles, paced by its costs alone.
        RealClock clock;
        // The round count shows the pacing: 5 s divided by it is the real time one spend(36) took
        // on average.
        measureCpu("spend(36) only", 5.0, [&] { clock.spend(36); });
    }
    {
        RealClock clock;
        measureCpu("spend(0) only (no costs: spins)", 1.0, [&] { clock.spend(0); });
    }
    return 0;
}
