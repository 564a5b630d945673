/*
 * Each step first moves virtual time in the base class, then may hand the thread to the browser:
 * for a frame that is due, or else after a long enough real run.
 */
#include "console/platform/web/page_virtual_clock.h"

#include "console/platform/web/page.h"

namespace console::platform {

PageVirtualClock::PageVirtualClock() : lastYield_(page::now()) {}

void PageVirtualClock::yieldNowAndThen() {
    if (now() >= nextFrame_) {
        // Counted from now, not from the frame missed, so a long idle costs one wait instead of a
        // burst.
        nextFrame_ = now() + kFrame;
        if (page::picturePending()) {
            page::nextFrame();
            lastYield_ = page::now();
            stepsToLook_ = kStepsBetweenLooks;
            return;
        }
    }
    if (--stepsToLook_ > 0) return;
    stepsToLook_ = kStepsBetweenLooks;
    if (page::now() - lastYield_ < kLongestRunMs) return;
    page::rest();
    lastYield_ = page::now();
}

void PageVirtualClock::spend(Clocks cost) {
    VirtualClock::spend(cost);
    yieldNowAndThen();
}

void PageVirtualClock::idleUntil(Clocks deadline) {
    VirtualClock::idleUntil(deadline);
    yieldNowAndThen();
}

}  // namespace console::platform
