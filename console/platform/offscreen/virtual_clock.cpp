#include "console/platform/offscreen/virtual_clock.h"

#include <algorithm>

#include "console/time/rounds.h"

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
    const Clocks from = now();
    replayDue();
    // A catch-up made here may have run ticks that matter, which the waiting program has
    // not seen yet: the idle then ends at the next tick. The next catch-up is made at the
    // first step from its time on: an idle that passes over quiet ticks stops at the last
    // one before it, as at a key.
    Clocks reach = ~Clocks{0};
    if (now() != from)
        reach = 0;
    else if (nextCatchUp_ < catchUps_.size())
        reach = catchUps_[nextCatchUp_].from;
    time_.advanceTo(time_.idleEnd(deadline, reach));
}

std::uint64_t VirtualClock::skipRounds(Clocks round, Clocks before) {
    if (time_.halted()) return 0;
    const Clocks end = now();
    // Keys nobody knows ahead (a terminal's, a window's) are looked at every millisecond.
    Clocks bound = before == kNoDeadline ? end + ExactTime::kIdleStep + 1 : before;
    // A catch-up is made at the first step that starts at or after its `from`: the rounds
    // skipped end before it, and the steps from there on make it.
    if (nextCatchUp_ < catchUps_.size()) bound = std::min(bound, catchUps_[nextCatchUp_].from);
    const std::uint64_t rounds = roundsBefore(end, round, bound);
    if (rounds > 0) time_.advanceTo(end + rounds * round);
    return rounds;
}

}  // namespace console::platform
