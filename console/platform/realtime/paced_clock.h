// Exact time paced to real time: the clock of a live run that is logged for replay
// (CONSOLE_KEYLOG on the real clock).
//
// Supports: exact time as the virtual clock keeps it (console/time/tick_schedule.h: every
// step costs its clocks, idles end at the next sound tick that matters, sound ticks run on the
// program's thread at exactly s + 2048k), slept off so that it keeps pace with the
// monotonic system clock: it runs at most RealTime::kMaxLead ahead of real time, sleeping
// off a lead as the real clock does, and a tick runs no more than that early. A run that
// falls more than kLate behind real time (a busy machine, a late wake-up) catches up at
// its next step, running the ticks between in order, and tells of it, so that the log can
// say so and a replay on the virtual clock makes the same jump. Everything else the
// program does then follows from its keys and these catch-ups.
// Lacks: a sound timer beside the program: ticks wait for the program's next step, so a
// step that takes longer in real time than it costs delays them (the speaker gets each
// with its exact time all the same); an idle is not cut short by an arriving key, which
// waits for the idle's end: the next tick or millisecond, or while the ticks only count
// down the last tick within kIdleReach; the replay of a log's catch-ups (a live run has
// none but its own). Skipping whole rounds of a program's loop that changes nothing: it
// sleeps until a key wakes it, a halt, the next sound tick's lead, or the last round end
// before the next scripted key, and lands on the first round end at or after real time.
// Configured by CONSOLE_KEYLOG with CONSOLE_CLOCK=real. Depends on POSIX clock_nanosleep.
#pragma once

#include <condition_variable>
#include <mutex>

#include "console/platform/exact_clock.h"
#include "console/platform/realtime/real_time.h"

namespace console::platform {

class PacedClock : public ExactClock {
public:
    // How far behind real time the run may fall before it catches up.
    static constexpr Clocks kLate = millisecondsToClocks(20);
    // The furthest an idle passes over sound ticks that change nothing: a key typed
    // meanwhile, which cannot cut an idle short, waits no longer than this, one tick, as it
    // did when every idle ended at the next tick.
    static constexpr Clocks kIdleReach = kClocksPerSoundTick;

    void spend(Clocks cost) override;
    void idleUntil(Clocks deadline) override;
    // Any thread: cuts a skip's sleep short (an idle still ends at its target).
    void wake() override;
    void halt() override;
    std::uint64_t skipRounds(Clocks round, Clocks before) override;

    // Real time since construction, in input clocks.
    Clocks realTime() const { return real_.now(); }

private:
    void catchUpIfLate();
    void sleepUntil(Clocks at) const;

    const RealTime real_;
    std::mutex wakeLock_;
    std::condition_variable woken_;  // a skip's sleep: a key or a halt came
    bool wakePending_ = false;
};

}  // namespace console::platform
