// The clocks that follow real time skip a program's quiet rounds asleep: until a key wakes
// them, a halt, or the last round end before the next known event, landing on the grid of
// round ends at or after real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "console/platform/realtime/paced_clock.h"
#include "console/platform/realtime/real_clock.h"
#include "console/time/rounds.h"

namespace console::platform {
namespace {

using namespace std::chrono_literals;

// Far more than any sleep here should take on a busy machine, far less than a skip that
// misses its wake-up sleeps (a minute).
constexpr Clocks kCeiling = 20 * kClocksPerSecond;
constexpr Clocks kRound = 600;  // about half a millisecond

template <typename C>
class SkipRounds : public ::testing::Test {};
using Clocked = ::testing::Types<PacedClock, RealClock>;
TYPED_TEST_SUITE(SkipRounds, Clocked);

// What a skip did, measured around it.
struct Skip {
    Clocks end = 0;          // the round end it started from
    std::uint64_t rounds = 0;
    Clocks realBefore = 0;   // real time as it started and as it returned
    Clocks realAfter = 0;
};

template <typename C>
Skip skip(C& clock, Clocks before) {
    Skip s;
    s.end = clock.now();
    s.realBefore = clock.realTime();
    s.rounds = clock.skipRounds(kRound, before);
    s.realAfter = clock.realTime();
    return s;
}

TYPED_TEST(SkipRounds, AWakeEndsTheSleepOnTheFirstRoundEndAtOrAfterIt) {
    TypeParam clock;
    clock.spend(1000);
    Clocks wokenAt = 0;
    std::thread waker([&] {
        std::this_thread::sleep_for(30ms);
        wokenAt = clock.realTime();
        clock.wake();
    });
    const Skip s = skip(clock, kNoDeadline);
    waker.join();
    ASSERT_GT(s.rounds, 0u);
    const Clocks landed = s.end + s.rounds * kRound;
    EXPECT_GE(landed, wokenAt) << "landed before the wake";
    EXPECT_LT(landed - kRound, s.realAfter) << "not the first round end at or after real time";
    EXPECT_LT(s.realAfter - s.realBefore, kCeiling) << "the wake did not end the sleep";
    EXPECT_GE(clock.now(), landed);
}

TYPED_TEST(SkipRounds, WithNoWakeTheSleepEndsOnTheLastRoundEndBeforeTheEvent) {
    TypeParam clock;
    clock.spend(1000);
    const Clocks before = clock.now() + millisecondsToClocks(25) + 7;
    const Skip s = skip(clock, before);
    EXPECT_EQ(s.rounds, roundsBefore(s.end, kRound, before));
    const Clocks landed = s.end + s.rounds * kRound;
    EXPECT_GE(s.realAfter, landed) << "did not sleep to the last round end";
    EXPECT_LT(s.realAfter - s.realBefore, kCeiling);
    // Less than a round from the event nothing is skipped.
    EXPECT_EQ(clock.skipRounds(before - clock.now() + 1, before), 0u);
}

TYPED_TEST(SkipRounds, AHaltEndsTheSleepAndNothingIsSkippedAfterIt) {
    TypeParam clock;
    clock.spend(1000);
    std::thread halter([&] {
        std::this_thread::sleep_for(30ms);
        clock.halt();
    });
    const Skip s = skip(clock, kNoDeadline);
    halter.join();
    EXPECT_GT(s.rounds, 0u) << "slept through nothing";
    EXPECT_LT(s.realAfter - s.realBefore, kCeiling) << "the halt did not end the sleep";
    EXPECT_EQ(clock.skipRounds(kRound, kNoDeadline), 0u);
}

// The paced clock runs the ticks on the program's thread: a skip while they run lands past
// the next one, which runs at its own time, so that it reaches the speaker in time.
TEST(SkipRoundsPaced, WhileTicksRunTheSkipEndsAtTheNextTick) {
    PacedClock clock;
    std::vector<Clocks> ticks;
    clock.setTickHandler([&](Clocks at) { ticks.push_back(at); });
    clock.spend(1000);
    const Clocks tick = clock.startTicks();
    const Skip s = skip(clock, kNoDeadline);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], tick);
    const Clocks landed = s.end + s.rounds * kRound;
    EXPECT_GE(landed, tick);
    EXPECT_LT(landed - kRound, std::max(tick, s.realAfter)) << "not the first round end past the tick";
    EXPECT_EQ(clock.now(), landed);
    EXPECT_LT(s.realAfter - s.realBefore, kCeiling);
}

}  // namespace
}  // namespace console::platform
