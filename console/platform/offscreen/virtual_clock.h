// Virtual time: the offscreen backend's clock.
//
// Supports: exact, repeatable timing to the input clock; sound ticks run on the program's
// own thread, inside spend() and idleUntil(), at exactly s + 2048k, an idle passing over
// those that only count down where that leaves the run as it was; the catch-ups of a
// logged live run, made again at the same steps; skipping whole rounds of a program's loop
// that changes nothing up to the next scripted key or replayed catch-up (with no key known
// ahead, a millisecond's worth, so that a typed key is still looked at).
// Lacks: any relation to real time; nothing ever sleeps: every wait is a jump of time.
// Configured by CONSOLE_CLOCK=virtual. Depends on nothing.
#pragma once

#include <vector>

#include "console/platform/exact_clock.h"

namespace console::platform {

class VirtualClock : public ExactClock {
public:
    void spend(Clocks cost) override;
    void idleUntil(Clocks deadline) override;
    std::uint64_t skipRounds(Clocks round, Clocks before) override;
    void replayCatchUps(std::vector<CatchUp> catchUps) override { catchUps_ = std::move(catchUps); }

private:
    // The logged catch-ups that fall due by now: time jumps on, the ticks between run.
    void replayDue();

    std::vector<CatchUp> catchUps_;
    std::size_t nextCatchUp_ = 0;
};

}  // namespace console::platform
