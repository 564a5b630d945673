// Virtual time: the offscreen backend's clock.
//
// Supports: exact, repeatable timing to the input clock; sound ticks run on the program's
// own thread, inside spend() and idleUntil(), at exactly s + 2048k; the catch-ups of a
// logged live run, made again at the same steps.
// Lacks: any relation to real time; nothing ever sleeps (the paced clock of realtime/ adds
// that).
// Configured by CONSOLE_CLOCK=virtual. Depends on nothing.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "console/platform/platform.h"

namespace console::platform {

class VirtualClock : public Clock, public CatchUps {
public:
    // Read from any thread (an audio device maps its events with it).
    Clocks now() override { return now_.load(std::memory_order_relaxed); }
    void spend(Clocks cost) override;
    void idleUntil(Clocks deadline) override;
    void setTickHandler(std::function<void(Clocks)> handler) override { handler_ = std::move(handler); }
    Clocks startTicks() override;
    void stopTicks() override { ticking_ = false; }
    std::mutex& tickLock() override { return lock_; }
    void wake() override {}
    void halt() override { halted_.store(true, std::memory_order_relaxed); }
    CatchUps* catchUps() override { return this; }
    void replayCatchUps(std::vector<CatchUp> catchUps) override { catchUps_ = std::move(catchUps); }
    // Told of every catch-up made, so that a log of a replay holds them too.
    void onCatchUp(std::function<void(const CatchUp&)> told) override { told_ = std::move(told); }

protected:
    // The logged catch-ups that fall due by now: time jumps on, the ticks between run.
    void replayDue();
    // Where an idle from now would end.
    Clocks idleTarget(Clocks deadline) const;
    // Moves time on to `target`, running the sound ticks that fall due on the way.
    void advanceTo(Clocks target);
    // Jumps on to `to` and tells of it.
    void catchUp(Clocks to);
    bool halted() const { return halted_.load(std::memory_order_relaxed); }

private:
    std::atomic<Clocks> now_{0};
    bool ticking_ = false;
    Clocks nextTick_ = 0;
    std::function<void(Clocks)> handler_;
    std::mutex lock_;  // never contended: ticks run on the program's thread
    std::vector<CatchUp> catchUps_;
    std::size_t nextCatchUp_ = 0;
    std::function<void(const CatchUp&)> told_;
    std::atomic<bool> halted_{false};
};

}  // namespace console::platform
