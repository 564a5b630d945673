// The paced clock of a logged live run: the virtual clock's exact times, held to real time.
#include "console/platform/realtime/paced_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace console::platform {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point from) { return std::chrono::duration<double, std::milli>(Steady::now() - from).count(); }

// Ticks run on the caller's thread at exactly start + 2048k, and idles end exactly at the
// next tick: the times a program sees do not depend on when the machine woke it.
TEST(PacedClock, TicksAndIdlesKeepExactTimesWhileTheClockKeepsPaceWithRealTime) {
    PacedClock clock;
    std::vector<Clocks> ticks;
    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    clock.setTickHandler([&](Clocks at) {
        ticks.push_back(at);
        elsewhere |= std::this_thread::get_id() != caller;
    });
    clock.spend(1000);
    clock.startTicks();
    std::vector<Clocks> idleEnds;
    while (clock.now() < millisecondsToClocks(100)) {
        clock.idleUntil(~Clocks{0});
        idleEnds.push_back(clock.now());
        clock.spend(12);
    }
    EXPECT_LE(clock.now(), clock.realTime() + RealTime::kMaxLead) << "ran ahead of real time";
    EXPECT_FALSE(elsewhere);
    ASSERT_GE(ticks.size(), 50u);
    for (std::size_t k = 0; k < ticks.size(); ++k) EXPECT_EQ(ticks[k], 1000 + 2048 * (k + 1)) << k;
    for (Clocks end : idleEnds) EXPECT_EQ((end - 1000) % 2048, 0u) << end;

    // A long step is slept off (what lag there was before is made up); the ticks within it
    // still come at their times.
    const Clocks before = clock.now();
    clock.spend(millisecondsToClocks(50));
    EXPECT_LE(clock.now(), clock.realTime() + RealTime::kMaxLead) << "ran ahead of real time";
    EXPECT_EQ(clock.now(), before + millisecondsToClocks(50));
    EXPECT_EQ(ticks.back(), 1000 + 2048 * ticks.size());
}

// Held up well past real time, the clock catches up at its next step, running the ticks
// between in order, and tells from where to where; a short lag is made up, not jumped.
TEST(PacedClock, AHeldUpRunCatchesUpAtItsNextStepAndTellsOfIt) {
    PacedClock clock;
    std::vector<CatchUp> told;
    clock.onCatchUp([&](const CatchUp& jump) { told.push_back(jump); });
    std::vector<Clocks> ticks;
    clock.setTickHandler([&](Clocks at) { ticks.push_back(at); });
    clock.startTicks();
    clock.spend(100);
    // A short sleep stays within the tolerance, unless a busy machine makes it a long one.
    const auto napped = Steady::now();
    std::this_thread::sleep_for(5ms);
    const bool short_ = msSince(napped) < 15;
    clock.spend(100);
    if (short_) {
        EXPECT_TRUE(told.empty());
    }
    told.clear();
    const Clocks held = clock.now();
    std::this_thread::sleep_for(80ms);
    clock.spend(100);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].from, held);
    EXPECT_GE(told[0].to, held + millisecondsToClocks(80) - RealTime::kMaxLead);
    EXPECT_EQ(clock.now(), told[0].to + 100);
    for (std::size_t k = 0; k < ticks.size(); ++k) EXPECT_EQ(ticks[k], 2048 * (k + 1)) << k;
    EXPECT_GE(ticks.size(), (told[0].to - 2048) / 2048);
}

}  // namespace
}  // namespace console::platform
