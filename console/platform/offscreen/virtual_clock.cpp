#include "console/platform/offscreen/virtual_clock.h"

#include <algorithm>

namespace console::platform {

namespace {
// How far an idle with nothing to wait for moves time on: a key from a source that does
// not know its arrival times (a terminal) is looked for again after this.
constexpr Clocks kIdleStep = millisecondsToClocks(1);
// The most one call moves time on once the clock is halted: a catch-up of a year (a
// year of ticks and samples) then ends at once, while a program waiting on the sound
// queue still sees it drain.
constexpr Clocks kHaltedStretch = millisecondsToClocks(100);
}  // namespace

Clocks VirtualClock::startTicks() {
    if (ticking_) return nextTick_;
    ticking_ = true;
    nextTick_ = now() + kClocksPerSoundTick;
    return nextTick_;
}

void VirtualClock::advanceTo(Clocks target) {
    bool cut = false;
    // The handler may stop or restart the ticks; re-read the state on every round.
    while (ticking_ && nextTick_ <= target) {
        if (!cut && halted()) {
            cut = true;
            target = std::min(target, now() + kHaltedStretch);
            continue;
        }
        now_.store(nextTick_, std::memory_order_relaxed);
        nextTick_ += kClocksPerSoundTick;
        if (handler_) handler_(now());
    }
    if (!cut && halted()) target = std::min(target, now() + kHaltedStretch);
    now_.store(std::max(now(), target), std::memory_order_relaxed);
}

void VirtualClock::catchUp(Clocks to) {
    const Clocks from = now();
    if (to <= from) return;
    advanceTo(to);
    // A halted clock may have stopped short of `to`.
    if (told_) told_({from, now()});
}

void VirtualClock::replayDue() {
    // A catch-up that an edited log leaves behind the run's time is passed over.
    while (nextCatchUp_ < catchUps_.size() && catchUps_[nextCatchUp_].from <= now()) catchUp(catchUps_[nextCatchUp_++].to);
}

Clocks VirtualClock::idleTarget(Clocks deadline) const {
    const Clocks at = now_.load(std::memory_order_relaxed);
    Clocks target = deadline;
    if (ticking_) target = std::min(target, nextTick_);
    if (target <= at) target = at + 1;
    if (target - at > kIdleStep && !ticking_ && deadline == ~Clocks{0}) target = at + kIdleStep;
    return target;
}

void VirtualClock::spend(Clocks cost) {
    replayDue();
    advanceTo(now() + cost);
}

void VirtualClock::idleUntil(Clocks deadline) {
    replayDue();
    advanceTo(idleTarget(deadline));
}

}  // namespace console::platform
