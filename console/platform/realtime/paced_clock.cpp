#include "console/platform/realtime/paced_clock.h"

#include <algorithm>

#include "console/time/rounds.h"

namespace console::platform {

void PacedClock::sleepUntil(Clocks at) const {
    // A signal that halts the clock also interrupts the sleep.
    while (!real_.sleepUntil(at) && !time_.halted()) {
    }
}

void PacedClock::catchUpIfLate() {
    const Clocks real = realTime();
    if (real > now() + kLate) time_.catchUp(real);
}

void PacedClock::spend(Clocks cost) {
    constexpr Clocks kMaxLead = RealTime::kMaxLead;
    catchUpIfLate();
    const Clocks target = now() + cost;
    for (;;) {
        const Clocks real = realTime();
        if (target <= real + kMaxLead || time_.halted()) {
            time_.advanceTo(target);
            return;
        }
        // Ticks run at most a lead ahead of real time; then sleep down to an eighth of it,
        // as the threaded real clock does, so that a spinning program sleeps rarely.
        const Clocks reach = std::min(target, real + kMaxLead);
        time_.advanceTo(reach);
        sleepUntil(reach - kMaxLead / 8);
    }
}

void PacedClock::idleUntil(Clocks deadline) {
    const Clocks from = now();
    catchUpIfLate();
    // After a catch-up, whose ticks the program has not seen yet, the idle ends at the next
    // tick, as the replay's does.
    const Clocks target = time_.idleEnd(deadline, now() != from ? 0 : now() + kIdleReach);
    // An idle ends at its target (a tick, key or millisecond), however early a key comes:
    // the time an idle ends must not depend on real time.
    if (target > realTime() && !time_.halted()) sleepUntil(target);
    time_.advanceTo(target);
}

void PacedClock::wake() {
    {
        std::lock_guard hold(wakeLock_);
        wakePending_ = true;
    }
    woken_.notify_all();
}

void PacedClock::halt() {
    time_.halt();
    wake();
}

std::uint64_t PacedClock::skipRounds(Clocks round, Clocks before) {
    const Clocks end = now();
    const std::uint64_t most = roundsBefore(end, round, before);
    if (most == 0 || time_.halted()) return 0;
    const Clocks last = end + most * round;
    // The ticks must reach the speaker in time: the sleep ends a lead before the next one
    // that matters (those before it only count down), and the landing runs it.
    constexpr Clocks kMaxLead = RealTime::kMaxLead;
    const Clocks tick = time_.schedule().nextThatMatters();
    const bool tickFirst = time_.schedule().ticking() && tick < last;
    Clocks wakeAt = tickFirst ? tick - std::min(tick, kMaxLead) : last;
    wakeAt = std::min(wakeAt, realTime() + RealTime::kLongestSkipSleep);
    bool woken = false;
    {
        std::unique_lock hold(wakeLock_);
        woken = woken_.wait_until(hold, real_.when(wakeAt), [this] { return wakePending_ || time_.halted(); });
        wakePending_ = false;
    }
    Clocks aim = realTime();
    if (!woken && tickFirst) aim = std::max(aim, tick);
    const std::uint64_t rounds = std::min(most, roundsToReach(end, round, aim));
    if (rounds > 0) time_.advanceTo(end + rounds * round);
    return rounds;
}

}  // namespace console::platform
