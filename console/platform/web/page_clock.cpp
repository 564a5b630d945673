#include "console/platform/web/page_clock.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "console/platform/web/page.h"

namespace console::platform {

PageClock::PageClock() : origin_(page::now()), lastYield_(origin_) {}

Clocks PageClock::realTime() const {
    const double ms = std::max(0.0, page::now() - origin_);
    return static_cast<Clocks>(ms * static_cast<double>(kClocksPerSecond) / 1000.0);
}

Clocks PageClock::startTicks() {
    if (ticking_) return nextTick_;
    ticking_ = true;
    nextTick_ = now_ + kClocksPerSoundTick;
    return nextTick_;
}

void PageClock::advanceTo(Clocks target) {
    // The handler may stop or restart the ticks; re-read the state on every round.
    while (ticking_ && nextTick_ <= target) {
        now_ = nextTick_;
        nextTick_ += kClocksPerSoundTick;
        if (handler_) handler_(now_);
    }
    now_ = std::max(now_, target);
}

void PageClock::catchUp() {
    const Clocks real = realTime();
    if (real > now_) advanceTo(real);
}

void PageClock::yieldUntil(Clocks at) {
    for (auto& hook : hooks_) hook(now_);
    const Clocks real = realTime();
    const double ms = at > real ? clocksToSeconds(at - real) * 1000.0 : 0.0;
    emscripten_sleep(static_cast<unsigned>(std::ceil(ms)));
    lastYield_ = page::now();
}

void PageClock::spend(Clocks cost) {
    advanceTo(now_ + cost);
    const Clocks real = realTime();
    if (real > now_) {
        advanceTo(real);
        // A page that cannot keep up still yields now and then, or it would never paint.
        if (page::now() - lastYield_ > kLongestRunMs) yieldUntil(now_);
    } else if (now_ - real > kMaxLead) {
        yieldUntil(now_);
        catchUp();
    } else if (page::now() - lastYield_ > kLongestRunMs) {
        yieldUntil(now_);
        catchUp();
    }
}

void PageClock::idleUntil(Clocks deadline) {
    Clocks target = std::min(deadline, ticking_ ? nextTick_ : now_ + kIdlePoll);
    target = std::min(target, now_ + kIdlePoll);
    if (target <= now_) target = now_ + 1;
    yieldUntil(target);
    advanceTo(target);
    catchUp();
}

}  // namespace console::platform
