#include "console/platform/realtime/paced_clock.h"

#include <algorithm>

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

}  // namespace console::platform
