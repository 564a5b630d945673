#include "console/platform/realtime/real_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace console::platform {

namespace {
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

// Split at whole seconds so that neither product can overflow and nothing is lost to rounding.
Clocks nanosToClocks(std::uint64_t ns) {
    return ns / kNanosPerSecond * kClocksPerSecond + ns % kNanosPerSecond * kClocksPerSecond / kNanosPerSecond;
}
// Rounded up, so that at the returned instant realTime() has reached `at`.
std::uint64_t clocksToNanos(Clocks at) {
    return at / kClocksPerSecond * kNanosPerSecond +
           (at % kClocksPerSecond * kNanosPerSecond + kClocksPerSecond - 1) / kClocksPerSecond;
}
}  // namespace

RealClock::RealClock() : origin_(std::chrono::steady_clock::now()) {}

RealClock::~RealClock() { shutdown(); }

Clocks RealClock::realTime() const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_);
    return nanosToClocks(static_cast<std::uint64_t>(std::max<std::int64_t>(ns.count(), 0)));
}

std::chrono::steady_clock::time_point RealClock::timePointOf(Clocks at) const {
    return origin_ + std::chrono::nanoseconds(static_cast<std::int64_t>(clocksToNanos(at)));
}

void RealClock::sleepUntil(Clocks at) const {
    const auto sinceEpoch = timePointOf(at).time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
    timespec deadline{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // steady_clock is CLOCK_MONOTONIC.
    // A signal that halts the clock also interrupts the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR &&
           !halted_.load(std::memory_order_relaxed)) {
    }
}

// Emulated time never lags real time: a slow stretch is not made up later.
Clocks RealClock::syncToRealTime() {
    const Clocks real = realTime();
    Clocks e = emulated_.load(std::memory_order_relaxed);
    while (e < real && !emulated_.compare_exchange_weak(e, real, std::memory_order_relaxed)) {
    }
    return std::max(e, real);
}

Clocks RealClock::now() { return syncToRealTime(); }

void RealClock::spend(Clocks cost) {
    const Clocks real = realTime();
    Clocks e = emulated_.load(std::memory_order_relaxed);
    Clocks next;
    do {
        next = std::max(e + cost, real);
    } while (!emulated_.compare_exchange_weak(e, next, std::memory_order_relaxed));
    // Sleeping only down to an eighth of the lead keeps a late wake-up from being lost: it
    // is taken from the lead that is left instead of falling behind real time. A lead of
    // two milliseconds keeps a spinning program to a few hundred sleeps a second.
    if (cost != 0 && next > real + kMaxLead && !halted_.load(std::memory_order_relaxed)) sleepUntil(next - kMaxLead / 8);
}

void RealClock::idleUntil(Clocks deadline) {
    const Clocks real = realTime();
    const Clocks until = std::min(deadline, real + kIdlePoll);
    {
        std::unique_lock hold(state_);
        idleWait_.wait_until(hold, timePointOf(until), [this] { return wakePending_ || ticksRun_ != ticksSeen_; });
        wakePending_ = false;
        ticksSeen_ = ticksRun_;
    }
    syncToRealTime();
}

void RealClock::wake() {
    {
        std::lock_guard hold(state_);
        wakePending_ = true;
    }
    idleWait_.notify_all();
}

void RealClock::halt() {
    halted_.store(true, std::memory_order_relaxed);
    wake();
}

void RealClock::setTickHandler(std::function<void(Clocks)> handler) {
    std::lock_guard hold(tickLock_);
    handler_ = std::move(handler);
}

Clocks RealClock::startTicks() {
    std::lock_guard hold(state_);
    if (ticking_ || ending_) return nextDue_;
    const bool fromHandler = thread_.joinable() && std::this_thread::get_id() == thread_.get_id();
    nextDue_ = (fromHandler ? runningTick_ : now()) + kClocksPerSoundTick;
    ticking_ = true;
    ++phase_;
    if (!thread_.joinable()) thread_ = std::thread(&RealClock::runTicks, this);
    tickWait_.notify_one();
    return nextDue_;
}

void RealClock::stopTicks() {
    std::lock_guard hold(state_);
    if (!ticking_) return;
    ticking_ = false;
    ++phase_;
    tickWait_.notify_one();
}

void RealClock::shutdown() {
    {
        std::lock_guard hold(state_);
        ending_ = true;
        ticking_ = false;
        ++phase_;
        // From inside the handler the thread cannot join itself; it ends when the handler
        // returns and the destructor joins it.
        if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) return;
    }
    tickWait_.notify_one();
    thread_.join();
}

void RealClock::runTicks() {
    // Wake-ups as close to the deadline as the kernel allows (the default slack is 50 µs).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock state(state_);
    while (!ending_) {
        if (!ticking_) {
            tickWait_.wait(state);
            continue;
        }
        const Clocks due = nextDue_;
        if (realTime() < due) {
            tickWait_.wait_until(state, timePointOf(due));
            continue;  // woken early, stopped or restarted: look again
        }
        // tickLock_ comes first; the program may hold it and stop or restart meanwhile.
        const std::uint64_t phase = phase_;
        state.unlock();
        {
            std::lock_guard tick(tickLock_);
            state.lock();
            if (phase_ != phase || ending_) continue;
            // Every tick that has fallen due runs, in order, each with its own time.
            nextDue_ = due + kClocksPerSoundTick;
            runningTick_ = due;
            state.unlock();
            if (handler_) handler_(due);
            state.lock();
            ++ticksRun_;
        }
        idleWait_.notify_all();
    }
}

}  // namespace console::platform
