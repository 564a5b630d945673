// Real time: the clock a program runs on by default, with the sound timer as a thread.
//
// Supports: time in input clocks since construction, paced to the monotonic system clock;
// sleeping off the work costs that run ahead of real time, so that a program spinning in a
// poll loop uses almost no processor; a sound-timer thread that runs the tick handler every
// 2048 clocks from fixed deadlines, catching up in order after a late wake-up, with each
// tick's exact due time, and that sleeps over the ticks the handler says only count down,
// running them late with the next one that matters; idles that end only at such a tick, a
// key's wake or their deadline, never on a poll.
// Lacks: repeatability (ticks land where the scheduler lets them); real-time priority.
// Skipping whole rounds of a program's loop that changes nothing: it sleeps until a key
// wakes it, a halt, or the last round end before the next scripted key, and lands on the
// first round end at or after real time; the sound-timer thread runs on meanwhile.
// Configured by CONSOLE_CLOCK=real (the default); CONSOLE_SPEED=max makes the console pass
// no costs, so that nothing is slept off. Depends on POSIX clock_nanosleep and threads.
//
// Locking: tickLock() is held by the thread while the handler runs and by the program while
// it changes what the handler reads. startTicks() and stopTicks() never take tickLock();
// they only set fields under an inner lock that is always taken after tickLock(), never
// before it, so they can be called from the handler and from a holder of tickLock() alike.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "console/platform/platform.h"
#include "console/platform/realtime/real_time.h"
#include "console/time/tick_schedule.h"

namespace console::platform {

class RealClock : public Clock {
public:
    static constexpr Clocks kNever = ~Clocks{0};

    // Time 0 is now.
    RealClock();
    ~RealClock() override;
    RealClock(const RealClock&) = delete;
    RealClock& operator=(const RealClock&) = delete;

    // Emulated time: never goes backwards, never behind real time, and at most
    // RealTime::kMaxLead ahead of it.
    Clocks now() override;
    // Moves emulated time on by `cost`; once that is more than RealTime::kMaxLead ahead of
    // real time, sleeps until it is an eighth of it ahead. A cost of 0 never sleeps.
    void spend(Clocks cost) override;
    // Sleeps until a tick that matters has run since the last idle, wake(), or real time
    // `deadline` (kNever: none), whichever comes first.
    void idleUntil(Clocks deadline) override;
    std::uint64_t skipRounds(Clocks round, Clocks before) override;

    // Takes tickLock(): not from inside the handler.
    void setTickHandler(std::function<void(Clocks tickTime)> handler) override;
    // From the program, ticks fall due at now() + 2048k; from inside the handler, at the
    // running tick's time + 2048k. Starting while ticking changes nothing; after shutdown()
    // nothing starts.
    Clocks startTicks() override;
    void stopTicks() override;
    // The thread sleeps over the ticks before `tick` and runs them late with it; they wake
    // no idle. Until the next start or stop.
    void ticksQuietUntil(Clocks tick) override;
    std::mutex& tickLock() override { return tickLock_; }
    // Any thread. A wake with no idleUntil() running makes the next one return at once.
    void wake() override;
    // Any thread: from now on spend() sleeps no more (a sleep under way ends at the
    // signal that interrupts it).
    void halt() override;
    // Stops and joins the thread; idempotent. Not while holding tickLock().
    void shutdown() override;

    // Real time since construction, in input clocks.
    Clocks realTime() const { return real_.now(); }

private:
    void runTicks();
    void sleepUntil(Clocks at) const;
    Clocks syncToRealTime();

    const RealTime real_;
    std::atomic<Clocks> emulated_{0};
    std::atomic<bool> halted_{false};

    std::mutex tickLock_;  // held while the handler runs
    std::function<void(Clocks)> handler_;  // guarded by tickLock_

    // Everything below is guarded by state_, which is taken after tickLock_ or alone.
    std::mutex state_;
    std::condition_variable tickWait_;  // the tick thread: ticks started, told, or stopping
    std::condition_variable idleWait_;  // idleUntil(): a tick that matters ran, or a wake
    std::condition_variable skipWait_;  // skipRounds(): a wake, not the ticks
    std::thread thread_;
    TickSchedule schedule_;
    bool ending_ = false;
    std::uint64_t phase_ = 0;  // changes on every start and stop, so a tick taken under
                               // an old phase is dropped
    Clocks runningTick_ = 0;   // the due time of the tick whose handler is running
    std::uint64_t ticksMattered_ = 0;  // ticks run that were not quiet
    std::uint64_t ticksSeen_ = 0;      // ticksMattered_ as the last idleUntil() left it
    bool wakePending_ = false;
};

}  // namespace console::platform
