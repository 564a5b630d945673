// Virtual time: the offscreen backend's clock.
//
// Supports: exact, repeatable timing to the input clock; sound ticks run on the program's
// own thread, inside spend() and idleUntil(), at exactly s + 2048k.
// Lacks: any relation to real time; nothing ever sleeps.
// Configured by CONSOLE_CLOCK=virtual. Depends on nothing.
#pragma once

#include <functional>
#include <mutex>

#include "console/platform/platform.h"

namespace console::platform {

class VirtualClock : public Clock {
public:
    Clocks now() override { return now_; }
    void spend(Clocks cost) override { advanceTo(now_ + cost); }
    void idleUntil(Clocks deadline) override;
    void setTickHandler(std::function<void(Clocks)> handler) override { handler_ = std::move(handler); }
    void startTicks() override;
    void stopTicks() override { ticking_ = false; }
    std::mutex& tickLock() override { return lock_; }
    void wake() override {}

private:
    void advanceTo(Clocks target);

    Clocks now_ = 0;
    bool ticking_ = false;
    Clocks nextTick_ = 0;
    std::function<void(Clocks)> handler_;
    std::mutex lock_;  // never contended: ticks run on the program's thread
};

}  // namespace console::platform
