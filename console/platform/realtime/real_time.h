// Real time for the clocks that follow it: input clocks since a start, on the monotonic
// system clock, and sleeps to a time on it. The real clock and the paced clock both wait
// on this; how far each lets its own time run ahead is its own rule.
// Depends on POSIX clock_nanosleep.
#pragma once

#include <chrono>

#include "console/time/clocks.h"

namespace console::platform {

class RealTime {
public:
    // How far a clock's time may run ahead of real time before it sleeps. It then sleeps
    // down to an eighth of that, so that a late wake-up is taken from the lead that is left
    // instead of falling behind real time; two milliseconds keep a program spinning in a
    // poll loop to a few hundred sleeps a second.
    static constexpr Clocks kMaxLead = millisecondsToClocks(2);
    // The longest one sleep through a program's skipped rounds lasts: a program waiting with
    // no key known ahead wakes once a minute, and the sleep's end is a time it can name.
    static constexpr Clocks kLongestSkipSleep = millisecondsToClocks(60 * 1000);

    // Time 0 is now.
    RealTime();

    // Real time since the start, in input clocks.
    Clocks now() const;
    // The moment at which now() reaches `at` (rounded up, never a nanosecond early).
    std::chrono::steady_clock::time_point when(Clocks at) const;
    // Sleeps until now() has reached `at`. False when a signal cut the sleep short: the
    // caller says whether to sleep on.
    bool sleepUntil(Clocks at) const;

private:
    const std::chrono::steady_clock::time_point origin_;
};

}  // namespace console::platform
