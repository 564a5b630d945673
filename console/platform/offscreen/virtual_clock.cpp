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
    time_.advanceTo(time_.idleEnd(deadline));
}

}  // namespace console::platform
