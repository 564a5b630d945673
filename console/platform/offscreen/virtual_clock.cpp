#include "console/platform/offscreen/virtual_clock.h"

namespace console::platform {

void VirtualClock::replayDue() {
    // A catch-up that an edited log leaves behind the run's time is passed over.
    while (nextCatchUp_ < catchUps_.size() && catchUps_[nextCatchUp_].from <= now()) time_.catchUp(catchUps_[nextCatchUp_++].to);
}

void VirtualClock::spend(Clocks cost) {
    replayDue();
    time_.advanceTo(now() + cost);
}

void VirtualClock::idleUntil(Clocks deadline) {
    replayDue();
    // The next catch-up is made at the first step from its time on: an idle that passes
    // over quiet ticks stops at the last one before it, as at a key.
    const Clocks reach = nextCatchUp_ < catchUps_.size() ? catchUps_[nextCatchUp_].from : ~Clocks{0};
    time_.advanceTo(time_.idleEnd(deadline, reach));
}

}  // namespace console::platform
