// What the clocks that keep exact time share: the virtual clock (offscreen/), the paced
// clock of a logged live run (realtime/) and the page's clock (web/). Time, the sound
// ticks, catch-ups and halting are console/time's ExactTime; a clock built on this says
// only how it waits, in spend() and idleUntil().
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "console/platform/platform.h"
#include "console/time/tick_schedule.h"

namespace console::platform {

class ExactClock : public Clock, public CatchUps {
public:
    Clocks now() override { return time_.now(); }
    void setTickHandler(std::function<void(Clocks)> handler) override { time_.setTickHandler(std::move(handler)); }
    Clocks startTicks() override { return time_.startTicks(); }
    void stopTicks() override { time_.stopTicks(); }
    // Idles pass over the ticks before `tick` (ExactTime::idleEnd); they still run in order.
    void ticksQuietUntil(Clocks tick) override { time_.ticksQuietUntil(tick); }
    std::mutex& tickLock() override { return lock_; }
    // An idle ends at its target, never early for a key: a wake has nothing to cut short.
    void wake() override {}
    void halt() override { time_.halt(); }
    // Told of every catch-up made (a live run's own, or a replay's again), for the key log.
    CatchUps* catchUps() override { return this; }
    void onCatchUp(std::function<void(const CatchUp&)> told) override { time_.onCatchUp(std::move(told)); }
    // Only the virtual and the page's clocks make a log's catch-ups again; the paced clock
    // has its own.
    void replayCatchUps(std::vector<CatchUp>) override {}

protected:
    ExactTime time_;

private:
    std::mutex lock_;  // never contended: ticks run on the program's thread
};

}  // namespace console::platform
