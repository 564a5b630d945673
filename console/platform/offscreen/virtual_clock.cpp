#include "console/platform/offscreen/virtual_clock.h"

#include <algorithm>

namespace console::platform {

namespace {
// How far an idle with nothing to wait for moves time on: a key from a source that does
// not know its arrival times (a terminal) is looked for again after this.
constexpr Clocks kIdleStep = millisecondsToClocks(1);
}  // namespace

void VirtualClock::startTicks() {
    if (ticking_) return;
    ticking_ = true;
    nextTick_ = now_ + kClocksPerSoundTick;
}

void VirtualClock::advanceTo(Clocks target) {
    // The handler may stop or restart the ticks; re-read the state on every round.
    while (ticking_ && nextTick_ <= target) {
        now_ = nextTick_;
        nextTick_ += kClocksPerSoundTick;
        if (handler_) handler_(now_);
    }
    now_ = std::max(now_, target);
}

void VirtualClock::idleUntil(Clocks deadline) {
    Clocks target = deadline;
    if (ticking_) target = std::min(target, nextTick_);
    if (target <= now_) target = now_ + 1;
    if (target - now_ > kIdleStep && !ticking_ && deadline == ~Clocks{0}) target = now_ + kIdleStep;
    advanceTo(target);
}

}  // namespace console::platform
