#include "console/time/tick_schedule.h"

#include <algorithm>

namespace console {

Clocks TickSchedule::start(Clocks at) {
    if (ticking_) return next_;
    ticking_ = true;
    next_ = at + kClocksPerSoundTick;
    return next_;
}

std::optional<Clocks> TickSchedule::takeDue(Clocks by) {
    if (!ticking_ || next_ > by) return std::nullopt;
    const Clocks due = next_;
    next_ += kClocksPerSoundTick;
    return due;
}

Clocks TickSchedule::idleEnd(Clocks now, Clocks deadline, Clocks poll, Clocks reach) const {
    constexpr Clocks kNoDeadline = ~Clocks{0};
    if (!ticking_ && deadline == kNoDeadline) return now + poll;
    if (!ticking_ || deadline < next_) return std::max(deadline, now + 1);
    const Clocks bound = std::min({deadline, reach, quietUntil_});
    const Clocks end = bound > next_ ? next_ + (bound - next_) / kClocksPerSoundTick * kClocksPerSoundTick : next_;
    return std::max(end, now + 1);
}

// Why passing over the ticks that only count down leaves the run as it was. Each idle loop
// of the console (the foreground wait and the full queue of playTone and playMusic, a
// pause, "Hit any key") idles, then does a round of work of a fixed cost c that looks at
// the keys and tests its condition, and idles again. Where c is less than a tick (the
// sound services give no quiet ticks while their rounds are longer), a round after a quiet
// tick t finds nothing: its condition stands (only a tick that matters changes it), and no
// key is due by t + c if one is due only at or after the tick after t. So it idles again
// from t + c to that next tick, and the run reaches it as it would have with no stop at t.
// An idle may thus end at any tick up to the last one at or before its deadline (the round
// after that tick, or the idle after it, takes the key) and up to the tick that matters.
// The virtual clock makes a logged catch-up again at its first step at or after the time
// it came; the next one's time is a deadline of the same kind (`reach`). A halted clock
// passes over nothing, so that the loop sees the signal's key at the next tick.
Clocks ExactTime::idleEnd(Clocks deadline, Clocks reach) const {
    return schedule_.idleEnd(now(), deadline, kIdleStep, halted() ? 0 : reach);
}

void ExactTime::advanceTo(Clocks target) {
    bool cut = false;
    // The handler may stop or restart the ticks: the schedule is asked again every round.
    for (;;) {
        if (!cut && halted()) {
            cut = true;
            target = std::min(target, now() + kHaltedStretch);
        }
        const std::optional<Clocks> tick = schedule_.takeDue(target);
        if (!tick) break;
        now_.store(*tick, std::memory_order_relaxed);
        if (handler_) handler_(*tick);
    }
    now_.store(std::max(now(), target), std::memory_order_relaxed);
}

void ExactTime::catchUp(Clocks to) {
    const Clocks from = now();
    if (to <= from) return;
    advanceTo(to);
    if (told_) told_({from, now()});
}

}  // namespace console
