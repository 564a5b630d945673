#include "console/platform/realtime/real_clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace console::platform {
namespace {

using namespace std::chrono_literals;

constexpr Clocks kNever = ~Clocks{0};

struct TickRecord {
    Clocks due;
    Clocks realAtEntry;
};

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A joined thread can stay listed for a moment while the kernel finishes it off; one that
// was left running stays listed.
int threadCountSettled(int expected) {
    for (int i = 0; i < 100 && threadCount() != expected; ++i) std::this_thread::sleep_for(1ms);
    return threadCount();
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class RealClockTest : public ::testing::Test {
protected:
    RealClock clock;
    std::vector<TickRecord> ticks;  // guarded by clock.tickLock()
    std::function<void(std::size_t)> onTick;  // runs after recording, with the lock held

    void SetUp() override {
        ticks.reserve(4096);
        clock.setTickHandler([this](Clocks at) {
            ticks.push_back({at, clock.realTime()});
            if (onTick) onTick(ticks.size());
        });
    }
    // The handler uses the members below the clock: no tick may run once they are gone.
    void TearDown() override { clock.shutdown(); }

    // Starts the ticks from the program and returns the range the start time lies in.
    std::pair<Clocks, Clocks> start() {
        std::lock_guard hold(clock.tickLock());
        const Clocks before = clock.now();
        clock.startTicks();
        return {before, clock.now()};
    }

    std::size_t tickCount() {
        std::lock_guard hold(clock.tickLock());
        return ticks.size();
    }

    // Waits (at most two seconds, so a fault fails rather than hangs) for `n` ticks.
    void waitForTicks(std::size_t n) {
        const auto giveUp = std::chrono::steady_clock::now() + 2s;
        while (tickCount() < n && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
        ASSERT_GE(tickCount(), n);
    }

    std::vector<TickRecord> recorded() {
        std::lock_guard hold(clock.tickLock());
        return ticks;
    }

    // The ticks recorded form one unbroken run from `first`, none run before it fell due.
    static void expectUnbrokenRun(const std::vector<TickRecord>& run, Clocks first) {
        for (std::size_t k = 0; k < run.size(); ++k) {
            ASSERT_EQ(run[k].due, first + k * kClocksPerSoundTick) << "tick " << k;
            ASSERT_GE(run[k].realAtEntry, run[k].due) << "tick " << k << " ran early";
        }
    }
};

TEST_F(RealClockTest, TicksFallDueOnePeriodApartFromTheStart) {
    const auto [before, after] = start();
    waitForTicks(30);
    clock.stopTicks();
    const auto run = recorded();
    ASSERT_GE(run.front().due, before + kClocksPerSoundTick);
    ASSERT_LE(run.front().due, after + kClocksPerSoundTick);
    expectUnbrokenRun(run, run.front().due);
}

TEST_F(RealClockTest, ADelayedHandlerLosesNoTicks) {
    onTick = [](std::size_t n) {
        if (n == 3) std::this_thread::sleep_for(5ms);
    };
    start();
    waitForTicks(15);
    clock.stopTicks();
    const auto run = recorded();
    expectUnbrokenRun(run, run.front().due);
    // The ticks that fell due during the delay ran late, one after another.
    EXPECT_GT(run[3].realAtEntry - run[3].due, kClocksPerSoundTick);
    EXPECT_GT(run[4].realAtEntry - run[4].due, 0u);
}

TEST_F(RealClockTest, StopAndRestartFromInsideTheHandler) {
    // Stopping at the fifth tick ends the ticking for good.
    onTick = [this](std::size_t n) {
        if (n == 5) clock.stopTicks();
    };
    start();
    waitForTicks(5);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(tickCount(), 5u);

    // Restarting at a tick keeps the run unbroken: the new start is that tick's time.
    {
        std::lock_guard hold(clock.tickLock());
        ticks.clear();
        onTick = [this](std::size_t n) {
            if (n == 4) {
                clock.stopTicks();
                clock.startTicks();
            }
        };
    }
    start();
    waitForTicks(10);
    clock.stopTicks();
    const auto run = recorded();
    expectUnbrokenRun(run, run.front().due);
}

TEST_F(RealClockTest, RestartFromTheProgramTakesANewPhaseAndDropsStaleTicks) {
    // The program holds the tick lock while it stops and starts, as the sound queue does;
    // a tick the thread was about to run under the old phase must not appear.
    for (int round = 0; round < 40; ++round) {
        Clocks before, after;
        {
            std::lock_guard hold(clock.tickLock());
            std::this_thread::sleep_for(2500us);  // a tick falls due and waits for the lock
            clock.stopTicks();
            ticks.clear();
            before = clock.now();
            clock.startTicks();
            after = clock.now();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1500 + 300 * (round % 8)));
        const auto run = recorded();
        if (run.empty()) continue;
        ASSERT_GE(run.front().due, before + kClocksPerSoundTick) << "round " << round;
        ASSERT_LE(run.front().due, after + kClocksPerSoundTick) << "round " << round;
        expectUnbrokenRun(run, run.front().due);
    }
    clock.stopTicks();
}

TEST_F(RealClockTest, SpendSleepsOffWhatRunsAheadAndStaysNearRealTime) {
    const Clocks total = millisecondsToClocks(200);
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    Clocks last = clock.now();
    for (Clocks spent = 0; spent < total; spent += 36) {
        clock.spend(36);
        const Clocks t = clock.now();
        ASSERT_GE(t, last);
        ASSERT_LE(t, clock.realTime() + RealTime::kMaxLead);
        last = t;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = cpuSeconds() - cpuStart;
    std::printf("spend(36) for 200 ms of emulated time: %.1f ms real, %.2f ms CPU\n", wall * 1e3, cpu * 1e3);
    EXPECT_GE(wall, 0.190);
    EXPECT_LT(cpu, wall / 2);

    // One large cost is slept off, all but what may stay ahead.
    const Clocks from = clock.now();
    clock.spend(millisecondsToClocks(20));
    EXPECT_GE(clock.realTime() + RealTime::kMaxLead, from + millisecondsToClocks(20));
    EXPECT_LE(clock.now(), clock.realTime() + RealTime::kMaxLead);
}

TEST_F(RealClockTest, ASlowStretchIsNotMadeUpLater) {
    // After a stall the work that follows is paced again at once, not run at full speed
    // until emulated time has caught up with the stall.
    clock.spend(36);
    std::this_thread::sleep_for(20ms);
    const Clocks from = clock.realTime();
    const Clocks work = millisecondsToClocks(10);
    for (Clocks spent = 0; spent < work; spent += 36) clock.spend(36);
    // The first cost goes into catching up with the stall.
    EXPECT_GE(clock.realTime(), from + work - 36 - RealTime::kMaxLead);
}

// An idle with no deadline polls nothing: it lasts until a wake, however long that takes.
TEST_F(RealClockTest, IdleUntilWaitsForItsDeadlineOrAWake) {
    Clocks from = clock.now();
    const Clocks deadline = from + millisecondsToClocks(1);
    clock.idleUntil(deadline);
    EXPECT_GE(clock.realTime(), deadline);
    EXPECT_GE(clock.now(), deadline);

    std::thread beside([this] {
        std::this_thread::sleep_for(30ms);
        clock.wake();
    });
    from = clock.realTime();
    clock.idleUntil(kNever);
    EXPECT_GE(clock.realTime(), from + millisecondsToClocks(30));
    beside.join();
}

// How many of ten idles end before their deadline, 20 ms on, when `trigger` runs beside
// them. An idle that nothing cuts short always lasts to its deadline, so the count is 0
// without a working wake-up, and scheduling delays only lower it a little.
constexpr int kIdleAttempts = 10;
constexpr Clocks kIdleSpan = millisecondsToClocks(20);
int idlesCutShort(RealClock& clock, const std::function<void()>& trigger) {
    int cut = 0;
    for (int attempt = 0; attempt < kIdleAttempts; ++attempt) {
        std::atomic<bool> idling{false};
        std::thread beside([&] {
            while (!idling) std::this_thread::yield();
            std::this_thread::sleep_for(200us);
            trigger();
        });
        const Clocks from = clock.realTime();
        idling = true;
        clock.idleUntil(from + kIdleSpan);
        if (clock.realTime() < from + kIdleSpan) ++cut;
        beside.join();
    }
    return cut;
}

TEST_F(RealClockTest, WakeFromAnotherThreadCutsAnIdleShort) {
    EXPECT_GE(idlesCutShort(clock, [this] { clock.wake(); }), kIdleAttempts / 2);
}

TEST_F(RealClockTest, AWakeBeforeTheIdleIsNotLost) {
    int cut = 0;
    for (int attempt = 0; attempt < kIdleAttempts; ++attempt) {
        std::thread([this] { clock.wake(); }).join();
        const Clocks from = clock.realTime();
        clock.idleUntil(from + kIdleSpan);
        if (clock.realTime() < from + kIdleSpan) ++cut;
        // The wake is used up: the next idle sleeps to its deadline.
        const Clocks again = clock.realTime();
        clock.idleUntil(again + millisecondsToClocks(2));
        ASSERT_GE(clock.realTime(), again + millisecondsToClocks(2));
    }
    EXPECT_GE(cut, kIdleAttempts / 2);
}

TEST_F(RealClockTest, ATickCutsAnIdleShort) {
    start();
    EXPECT_GE(idlesCutShort(clock, [] {}), kIdleAttempts / 3);
    clock.stopTicks();
}

// The handler says at every eighth tick that the seven after it only count down: the thread
// sleeps over them and runs them late, with the eighth, each with its own time; none runs
// before the tick that matters has fallen due.
TEST_F(RealClockTest, QuietTicksRunLateWithTheTickThatMatters) {
    constexpr std::size_t kBatch = 8;
    onTick = [this](std::size_t n) {
        if (n % kBatch == 1) clock.ticksQuietUntil(ticks.back().due + kBatch * kClocksPerSoundTick);
    };
    start();
    waitForTicks(4 * kBatch + 1);
    clock.stopTicks();
    const auto run = recorded();
    expectUnbrokenRun(run, run.front().due);
    for (std::size_t k = 1; k + 1 < run.size(); ++k) {
        const std::size_t matters = (k + kBatch - 1) / kBatch * kBatch;  // the batch's last, 0-based
        if (matters >= run.size()) break;
        EXPECT_GE(run[k].realAtEntry, run[matters].due) << "tick " << k << " ran before tick " << matters << " fell due";
    }
}

// An idle is woken by a tick that matters, not by quiet ticks: here the second tick, run
// late when the eleventh falls due, puts the one that matters off to the twenty-first, so
// that the second to the eleventh run as a batch of quiet ticks of their own.
TEST_F(RealClockTest, OnlyATickThatMattersCutsAnIdleShort) {
    constexpr std::size_t kQuiet = 20;
    onTick = [this](std::size_t n) {
        if (n == 1) clock.ticksQuietUntil(ticks.back().due + kQuiet / 2 * kClocksPerSoundTick);
        if (n == 2) clock.ticksQuietUntil(ticks.front().due + kQuiet * kClocksPerSoundTick);
    };
    start();
    waitForTicks(1);
    clock.idleUntil(clock.now() + 1);  // takes the first tick's wake
    clock.idleUntil(clock.now() + millisecondsToClocks(2000));
    const auto run = recorded();
    ASSERT_GE(run.size(), kQuiet + 1) << "the idle ended before the tick that matters ran";
    EXPECT_GE(clock.realTime(), run[kQuiet].due);
    EXPECT_LT(clock.realTime(), run[0].due + millisecondsToClocks(1500)) << "no tick ended the idle";
    clock.stopTicks();
}

// The program takes the quiet back (a wait whose rounds are long): the sleeping thread
// runs the next tick on time instead of the far one it was sleeping for.
TEST_F(RealClockTest, TakingTheQuietBackWakesTheThread) {
    onTick = [this](std::size_t n) {
        if (n == 1) clock.ticksQuietUntil(ticks.back().due + 10000 * kClocksPerSoundTick);
    };
    start();
    waitForTicks(1);
    {
        std::lock_guard hold(clock.tickLock());
        clock.ticksQuietUntil(0);
    }
    waitForTicks(5);
    clock.stopTicks();
    expectUnbrokenRun(recorded(), recorded().front().due);
}

TEST(RealClockThread, ShutdownAndDestructionJoinTheTickThread) {
    // ThreadSanitizer starts a helper thread of its own along with the process's first
    // thread; count with one thread of ours running, so that such a helper is in the base.
    int withOne = 0;
    std::thread([&] { withOne = threadCount(); }).join();
    const int base = threadCountSettled(withOne - 1);
    {
        RealClock clock;
        EXPECT_EQ(threadCount(), base);  // started only by the first startTicks
        clock.startTicks();
        EXPECT_EQ(threadCount(), base + 1);
        clock.shutdown();
        EXPECT_EQ(threadCountSettled(base), base);
        clock.shutdown();
        clock.startTicks();  // after shutdown nothing starts
        EXPECT_EQ(threadCount(), base);
    }
    {
        RealClock clock;
        clock.startTicks();
        clock.stopTicks();
        EXPECT_EQ(threadCount(), base + 1);
    }
    EXPECT_EQ(threadCountSettled(base), base);
}

}  // namespace
}  // namespace console::platform
