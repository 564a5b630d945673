// The page's clock: real time from performance.now(), for a program that runs on the
// page's one thread.
//
// Supports: the cost table slept off as on the real clock, the sleeping done by yielding to
// the browser (emscripten_sleep, through Asyncify), so that keys arrive, the canvas paints
// and WebAudio is fed while the program "waits"; the sound ticks run on the program's own
// thread at their exact times s + 2048k (console/time/tick_schedule.h), in order, caught up
// after every yield, so the speaker's edges land where they belong however late the
// browser wakes the page.
// Lacks: a thread of its own (the page has none without cross-origin isolation), so a tick
// never runs in the middle of a console call; a sleep is never shorter than the browser's
// timer allows (about 4 ms once timers nest), which only makes the ticks run in batches.
// Configured by CONSOLE_CLOCK=real (the default in the page). Depends on Emscripten.
#pragma once

#include <functional>
#include <vector>

#include "console/platform/exact_clock.h"

namespace console::platform {

class PageClock : public ExactClock, public Yields {
public:
    // How far emulated time may run ahead of real time before spend() yields: the
    // browser's timers are no finer than this.
    static constexpr Clocks kMaxLead = millisecondsToClocks(4);
    // The longest idleUntil() yields, so that the page's keys are looked at again.
    static constexpr Clocks kIdlePoll = millisecondsToClocks(4);
    // The longest the program runs without yielding, even with no costs (CONSOLE_SPEED=max).
    static constexpr double kLongestRunMs = 50;

    PageClock();

    void spend(Clocks cost) override;
    void idleUntil(Clocks deadline) override;

    // Runs before every yield, with the time then: the speaker hands the browser what it
    // has rendered.
    void beforeYield(std::function<void(Clocks)> hook) override { hooks_.push_back(std::move(hook)); }
    Yields* yields() override { return this; }

    // Real time since construction, in input clocks.
    Clocks realTime() const;

private:
    // Emulated time never stays behind real time: a slower page banks nothing.
    void catchUp();
    // Yields to the browser until real time reaches `at` (at least once).
    void yieldUntil(Clocks at);

    double origin_;
    double lastYield_;
    std::vector<std::function<void(Clocks)>> hooks_;
};

}  // namespace console::platform
