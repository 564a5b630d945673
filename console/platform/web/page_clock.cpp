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

void PageClock::catchUp() {
    const Clocks real = realTime();
    if (real > now()) time_.advanceTo(real);
}

void PageClock::yieldUntil(Clocks at) {
    for (auto& hook : hooks_) hook(now());
    const Clocks real = realTime();
    const double ms = at > real ? clocksToSeconds(at - real) * 1000.0 : 0.0;
    emscripten_sleep(static_cast<unsigned>(std::ceil(ms)));
    lastYield_ = page::now();
}

void PageClock::spend(Clocks cost) {
    time_.advanceTo(now() + cost);
    const Clocks real = realTime();
    if (real > now()) {
        time_.advanceTo(real);
        // A page that cannot keep up still yields now and then, or it would never paint.
        if (page::now() - lastYield_ > kLongestRunMs) yieldUntil(now());
    } else if (now() - real > kMaxLead) {
        yieldUntil(now());
        catchUp();
    } else if (page::now() - lastYield_ > kLongestRunMs) {
        yieldUntil(now());
        catchUp();
    }
}

void PageClock::idleUntil(Clocks deadline) {
    // The page's keys are looked at again at least every kIdlePoll.
    const Clocks target = std::min(time_.schedule().idleEnd(now(), deadline, kIdlePoll, now() + kIdlePoll), now() + kIdlePoll);
    yieldUntil(target);
    time_.advanceTo(target);
    catchUp();
}

}  // namespace console::platform
