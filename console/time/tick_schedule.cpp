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

Clocks TickSchedule::idleEnd(Clocks now, Clocks deadline, Clocks poll) const {
    constexpr Clocks kNoDeadline = ~Clocks{0};
    if (!ticking_ && deadline == kNoDeadline) return now + poll;
    const Clocks end = ticking_ ? std::min(deadline, next_) : deadline;
    return std::max(end, now + 1);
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
