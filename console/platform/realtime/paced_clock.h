// Exact time paced to real time: the clock of a live run that is logged for replay
// (CONSOLE_KEYLOG on the real clock).
//
// Supports: the virtual clock's exact timing (every step costs its clocks, idles end at the
// next sound tick, sound ticks run on the program's thread at exactly s + 2048k), slept off
// so that it keeps pace with the monotonic system clock: it runs at most kMaxLead ahead of
// real time, and a tick runs no more than that early. A run that falls more than kLate
// behind real time (a busy machine, a late wake-up) catches up at its next step, running
// the ticks between in order, and tells of it, so that the log can say so and a replay on
// the virtual clock makes the same jump. Everything else the program does then follows
// from its keys and these catch-ups alone.
// Lacks: a sound timer beside the program: ticks wait for the program's next step, so a
// step that takes longer in real time than it costs delays them (the speaker gets each
// with its exact time all the same); an idle is not cut short by an arriving key, which
// waits for the next tick or millisecond.
// Configured by CONSOLE_KEYLOG with CONSOLE_CLOCK=real. Depends on POSIX clock_nanosleep.
#pragma once

#include <chrono>

#include "console/platform/offscreen/virtual_clock.h"

namespace console::platform {

class PacedClock : public VirtualClock {
public:
    static constexpr Clocks kMaxLead = millisecondsToClocks(2);
    static constexpr Clocks kLate = millisecondsToClocks(20);

    // Time 0 is now.
    PacedClock();

    void spend(Clocks cost) override;
    void idleUntil(Clocks deadline) override;
    // A live run has no catch-ups but its own.
    void replayCatchUps(std::vector<CatchUp>) override {}

    // Real time since construction, in input clocks.
    Clocks realTime() const;

private:
    void catchUpIfLate();
    void sleepUntil(Clocks at) const;

    const std::chrono::steady_clock::time_point origin_;
};

}  // namespace console::platform
