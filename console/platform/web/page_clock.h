// The page's clock: real time from performance.now(), for a program that runs on the
// page's one thread.
//
// Supports: the cost table slept off as on the real clock, the sleeping done by yielding to
// the browser (emscripten_sleep, through Asyncify), so that keys arrive, the canvas paints
// and WebAudio is fed while the program "waits"; the sound ticks run on the program's own
// thread at their exact times s + 2048k (console/time/tick_schedule.h), in order, caught up
// after every yield, so the speaker's edges land where they belong however late the
// browser wakes the page. A page held up more than kLate behind real time catches up at its
// next step, running the ticks between, and tells of it, as the paced clock does, so that
// the page's key log says so and a replay makes the same jump. With a key script the clock
// makes the script's catch-ups again instead of its own, so that a log kept in the page
// replays there to the clock.
// Lacks: a thread of its own (the page has none without cross-origin isolation), so a tick
// never runs in the middle of a console call; a sleep is never shorter than the browser's
// timer allows (about 4 ms once timers nest), which only makes the ticks run in batches.
// Configured by CONSOLE_CLOCK=real (the default in the page). Depends on Emscripten.
#pragma once

#include <cstddef>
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
    // How far behind real time the page may fall before it catches up.
    static constexpr Clocks kLate = millisecondsToClocks(20);

    PageClock();

    void spend(Clocks cost) override;
    void idleUntil(Clocks deadline) override;
    // Sleeps in the browser's event loop until a page key comes or the last round's end
    // before `before`, and lands on the first round's end at or after real time then. While the
    // sound timer runs it does not sleep (its ticks and samples are due every few milliseconds)
    // but skips the rounds up to its lead at once.
    std::uint64_t skipRounds(Clocks round, Clocks before) override;

    // Runs before every yield, with the time then: the speaker hands the browser what it
    // has rendered.
    void beforeYield(std::function<void(Clocks)> hook) override { hooks_.push_back(std::move(hook)); }
    Yields* yields() override { return this; }
    // A key script's catch-ups, made again at its first step at or after each; the clock
    // then makes none of its own.
    void replayCatchUps(std::vector<CatchUp> catchUps) override;

    // Real time since construction, in input clocks.
    Clocks realTime() const;

private:
    // At the start of a step: emulated time more than kLate behind real time jumps on to
    // it (a slower page banks nothing), or, replaying, the script's catch-ups due by now.
    void catchUpIfLate();
    // Yields to the browser until real time reaches `at` or a page key comes (at least once).
    void yieldUntil(Clocks at);

    double origin_;
    double lastYield_;
    std::vector<std::function<void(Clocks)>> hooks_;
    bool replaying_ = false;
    std::vector<CatchUp> catchUps_;
    std::size_t nextCatchUp_ = 0;
};

}  // namespace console::platform
