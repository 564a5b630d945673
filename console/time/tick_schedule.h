// The sound timer's schedule, the one every clock keeps: from the moment it starts (s), a
// tick every 2048 clocks, at s + 2048k (k = 1, 2, ...), each run with its own time, in
// order, however late the clock looks. How a clock waits for them is its own affair; when
// they fall due is decided here alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

#include "console/time/clocks.h"

namespace console {

class TickSchedule {
public:
    // Starts ticking at `at`: the first tick falls due one period later. Starting while
    // ticking changes nothing. Returns the next tick's time.
    Clocks start(Clocks at);
    void stop() {
        ticking_ = false;
        quietUntil_ = 0;
    }
    bool ticking() const { return ticking_; }
    // The next tick's time; the last one the schedule had once stopped.
    Clocks next() const { return next_; }

    // The ticks before `tick` only count down (Clock::ticksQuietUntil); a start or stop
    // forgets it, so that without a word every tick matters.
    void quietUntil(Clocks tick) { quietUntil_ = tick; }
    // The next tick that may change anything: the next one, or the one the quiet ends at.
    Clocks nextThatMatters() const { return std::max(next_, quietUntil_); }
    // Whether the tick due at `tick` is one that may change anything.
    bool matters(Clocks tick) const { return tick >= quietUntil_; }

    // The next tick, if the schedule is ticking and it falls due by `by`; it is taken, and
    // the schedule moves on a period. Taken until none is left, the ticks of a catch-up come
    // one by one, in order, each with its own time.
    std::optional<Clocks> takeDue(Clocks by);

    // Where an idle from `now` ends: at the next tick or at `deadline`, whichever comes
    // first, and at least one clock on; with neither to wait for (no ticks, no deadline),
    // `poll` on, so that a source that cannot say when its key comes is looked at again.
    // Where the next tick comes by `deadline` and the ticks after it only count down, the
    // idle passes over them: it ends at the last tick at or before `deadline`, `reach` and
    // the tick that matters, whichever comes first, and never before the next tick.
    Clocks idleEnd(Clocks now, Clocks deadline, Clocks poll, Clocks reach = ~Clocks{0}) const;

private:
    bool ticking_ = false;
    Clocks next_ = 0;
    Clocks quietUntil_ = 0;
};

// Exact time: time that moves only as the program steps it on, with the sound ticks run on
// the program's own thread at their scheduled times. The virtual clock jumps it, the paced
// clock of a logged run sleeps beside it and the page's clock yields beside it; all three
// step it by these rules, so a logged live run and its replay make the same steps.
class ExactTime {
public:
    // An idle with nothing to wait for moves time on by this much.
    static constexpr Clocks kIdleStep = millisecondsToClocks(1);
    // The most one advance moves time on once halted: a catch-up of a year (a year of ticks
    // and samples) then ends at once, while a program waiting on the sound queue still sees
    // it drain.
    static constexpr Clocks kHaltedStretch = millisecondsToClocks(100);

    // Read from any thread (an audio device maps its events with it).
    Clocks now() const { return now_.load(std::memory_order_relaxed); }

    void setTickHandler(std::function<void(Clocks)> handler) { handler_ = std::move(handler); }
    // The ticks start now (from inside the handler: at the running tick's time).
    Clocks startTicks() { return schedule_.start(now()); }
    void stopTicks() { schedule_.stop(); }
    void ticksQuietUntil(Clocks tick) { schedule_.quietUntil(tick); }

    // Moves time on to `target`, running every tick that falls due on the way, in order:
    // while one runs, now() is its time. The handler may stop or restart the ticks.
    void advanceTo(Clocks target);
    // Where an idle from now ends (TickSchedule::idleEnd, with kIdleStep), passing over
    // the ticks that only count down up to `reach` (why that changes nothing: the .cpp).
    Clocks idleEnd(Clocks deadline, Clocks reach = ~Clocks{0}) const;
    const TickSchedule& schedule() const { return schedule_; }

    // Jumps on to `to`, running the ticks between (a catch-up), and tells of the jump made:
    // a halted clock may stop short of `to`. A `to` not ahead of now makes no jump.
    void catchUp(Clocks to);
    void onCatchUp(std::function<void(const CatchUp&)> told) { told_ = std::move(told); }

    // Any thread: from now on no advance moves on more than kHaltedStretch.
    void halt() { halted_.store(true, std::memory_order_relaxed); }
    bool halted() const { return halted_.load(std::memory_order_relaxed); }

private:
    std::atomic<Clocks> now_{0};
    TickSchedule schedule_;
    std::function<void(Clocks)> handler_;
    std::function<void(const CatchUp&)> told_;
    std::atomic<bool> halted_{false};
};

}  // namespace console
