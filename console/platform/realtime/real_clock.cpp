#include "console/platform/realtime/real_clock.h"

#include <sys/prctl.h>

#include <algorithm>

#include "console/time/rounds.h"

namespace console::platform {

RealClock::RealClock() = default;

RealClock::~RealClock() { shutdown(); }

void RealClock::sleepUntil(Clocks at) const {
    // A signal that halts the clock also interrupts the sleep.
    while (!real_.sleepUntil(at) && !halted_.load(std::memory_order_relaxed)) {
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
    constexpr Clocks kMaxLead = RealTime::kMaxLead;
    if (cost != 0 && next > real + kMaxLead && !halted_.load(std::memory_order_relaxed)) sleepUntil(next - kMaxLead / 8);
}

void RealClock::idleUntil(Clocks deadline) {
    // No poll: every key source that cannot say when its key comes (the terminal, the
    // window, the signals) wakes the clock.
    {
        std::unique_lock hold(state_);
        const auto woken = [this] { return wakePending_ || ticksMattered_ != ticksSeen_; };
        if (deadline == kNever)
            idleWait_.wait(hold, woken);
        else
            idleWait_.wait_until(hold, real_.when(deadline), woken);
        wakePending_ = false;
        ticksSeen_ = ticksMattered_;
    }
    syncToRealTime();
}

void RealClock::wake() {
    {
        std::lock_guard hold(state_);
        wakePending_ = true;
    }
    idleWait_.notify_all();
    skipWait_.notify_all();
}

std::uint64_t RealClock::skipRounds(Clocks round, Clocks before) {
    if (halted_.load(std::memory_order_relaxed)) return 0;
    const Clocks end = now();
    const std::uint64_t most = roundsBefore(end, round, before);
    if (most == 0) return 0;
    // A key script's times are emulated time, which keeps within a lead of real time.
    const Clocks wakeAt = std::min(end + most * round, realTime() + RealTime::kLongestSkipSleep);
    {
        std::unique_lock hold(state_);
        skipWait_.wait_until(hold, real_.when(wakeAt), [this] { return wakePending_; });
        wakePending_ = false;
    }
    const std::uint64_t rounds = std::min(most, roundsToReach(end, round, realTime()));
    if (rounds == 0) return 0;
    const Clocks target = end + rounds * round;
    Clocks e = emulated_.load(std::memory_order_relaxed);
    while (e < target && !emulated_.compare_exchange_weak(e, target, std::memory_order_relaxed)) {
    }
    return rounds;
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
    if (schedule_.ticking() || ending_) return schedule_.next();
    const bool fromHandler = thread_.joinable() && std::this_thread::get_id() == thread_.get_id();
    const Clocks first = schedule_.start(fromHandler ? runningTick_ : now());
    ++phase_;
    if (!thread_.joinable()) thread_ = std::thread(&RealClock::runTicks, this);
    tickWait_.notify_one();
    return first;
}

void RealClock::stopTicks() {
    std::lock_guard hold(state_);
    if (!schedule_.ticking()) return;
    schedule_.stop();
    ++phase_;
    tickWait_.notify_one();
}

void RealClock::shutdown() {
    {
        std::lock_guard hold(state_);
        ending_ = true;
        schedule_.stop();
        ++phase_;
        // From inside the handler the thread cannot join itself; it ends when the handler
        // returns and the destructor joins it.
        if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) return;
    }
    tickWait_.notify_one();
    thread_.join();
}

void RealClock::ticksQuietUntil(Clocks tick) {
    {
        std::lock_guard hold(state_);
        if (!schedule_.ticking()) return;
        schedule_.quietUntil(tick);
        if (std::this_thread::get_id() == thread_.get_id()) return;
    }
    tickWait_.notify_one();  // told by the program: the tick that matters may come sooner
}

void RealClock::runTicks() {
    // Wake-ups as close to the deadline as the kernel allows (the default slack is 50 µs).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock state(state_);
    while (!ending_) {
        if (!schedule_.ticking()) {
            tickWait_.wait(state);
            continue;
        }
        // Asleep until the next tick that matters; those before it only count down and run
        // late with it, in order, each with its own time.
        const Clocks wakeAt = schedule_.nextThatMatters();
        if (realTime() < wakeAt) {
            tickWait_.wait_until(state, real_.when(wakeAt));
            continue;  // woken early, stopped, restarted or told of a sooner tick: look again
        }
        // The tick stays on the schedule until it runs: a start meanwhile still returns it.
        const Clocks due = schedule_.next();
        // tickLock_ comes first; the program may hold it and stop or restart meanwhile.
        const std::uint64_t phase = phase_;
        state.unlock();
        {
            std::lock_guard tick(tickLock_);
            state.lock();
            if (phase_ != phase || ending_) continue;
            // Every tick that has fallen due runs, in order, each with its own time; an
            // idle is woken only by one that matters.
            const bool matters = schedule_.matters(due);
            runningTick_ = *schedule_.takeDue(due);
            state.unlock();
            if (handler_) handler_(due);
            state.lock();
            if (!matters) continue;
            ++ticksMattered_;
        }
        idleWait_.notify_all();
    }
}

}  // namespace console::platform
