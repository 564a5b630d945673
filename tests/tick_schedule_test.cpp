// The sound timer's schedule and exact time, the rules every clock keeps: each case is a
// run of steps, checked against the exact times of its ticks and where time ends.
#include "console/time/tick_schedule.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace console {
namespace {

constexpr Clocks kNever = ~Clocks{0};
constexpr Clocks kPeriod = 2048;
constexpr Clocks kOneMs = 1193;           // millisecondsToClocks(1)
constexpr Clocks kHundredMs = 119318;     // millisecondsToClocks(100)
constexpr Clocks kYear = 365ull * 24 * 3600 * 1193180;

// The times of the ticks k = first..last after a start at `at`.
std::vector<Clocks> ticksFrom(Clocks at, Clocks first, Clocks last) {
    std::vector<Clocks> times;
    for (Clocks k = first; k <= last; ++k) times.push_back(at + kPeriod * k);
    return times;
}

std::vector<Clocks> operator+(std::vector<Clocks> a, const std::vector<Clocks>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Step {
    enum Kind { Start, Stop, AdvanceTo, Idle, CatchUpTo, Halt, Quiet } kind;
    Clocks at = 0;  // the target, deadline, catch-up's end or the tick that matters
};

struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<Clocks> ticks;   // the times the handler ran with, in order
    Clocks end;                  // now() after the last step
    std::vector<CatchUp> told = {};
    int stopAtTick = 0;          // the handler stops the ticks on this tick (1 = the first)
    int haltAtTick = 0;          // the handler halts the clock on this tick
    std::vector<Clocks> starts = {};  // what each Start returned
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ExactTimeRules : public ::testing::TestWithParam<Case> {};

TEST_P(ExactTimeRules, Steps) {
    const Case& c = GetParam();
    ExactTime time;
    std::vector<Clocks> ticks;
    std::vector<CatchUp> told;
    std::vector<Clocks> starts;
    time.setTickHandler([&](Clocks at) {
        EXPECT_EQ(time.now(), at) << "time stands at a tick while it runs";
        ticks.push_back(at);
        // A halt that fails to cut must fail the case, not run a year of ticks.
        if (ticks.size() > 100000) time.stopTicks();
        if (static_cast<int>(ticks.size()) == c.stopAtTick) time.stopTicks();
        if (static_cast<int>(ticks.size()) == c.haltAtTick) time.halt();
    });
    time.onCatchUp([&](const CatchUp& jump) { told.push_back(jump); });
    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::Start: starts.push_back(time.startTicks()); break;
            case Step::Stop: time.stopTicks(); break;
            case Step::AdvanceTo: time.advanceTo(step.at); break;
            case Step::Idle: time.advanceTo(time.idleEnd(step.at)); break;
            case Step::CatchUpTo: time.catchUp(step.at); break;
            case Step::Halt: time.halt(); break;
            case Step::Quiet: time.ticksQuietUntil(step.at); break;
        }
    }
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(time.now(), c.end);
    EXPECT_EQ(told, c.told);
    if (!c.starts.empty()) {
        EXPECT_EQ(starts, c.starts);
    }
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    TickSchedule, ExactTimeRules,
    ::testing::Values(
        // s + 2048k: the first tick one period after the start, a tick exactly at the
        // target runs, and time ends at the target, not at the last tick.
        Case{"FirstTickOnePeriodAfterTheStart",
             {{S::AdvanceTo, 1000}, {S::Start}, {S::AdvanceTo, 1000 + 3 * kPeriod + 5}},
             ticksFrom(1000, 1, 3), 1000 + 3 * kPeriod + 5, {}, 0, 0, {1000 + kPeriod}},
        Case{"ATickAtTheTargetRuns",
             {{S::Start}, {S::AdvanceTo, kPeriod - 1}, {S::AdvanceTo, kPeriod}},
             ticksFrom(0, 1, 1), kPeriod},
        Case{"AnAdvanceBackwardsMovesNothing",
             {{S::AdvanceTo, 5000}, {S::AdvanceTo, 10}},
             {}, 5000},
        // Starting again while ticking keeps the schedule and returns its next tick.
        Case{"AStartWhileTickingChangesNothing",
             {{S::Start}, {S::AdvanceTo, 100}, {S::Start}, {S::AdvanceTo, 2 * kPeriod}},
             ticksFrom(0, 1, 2), 2 * kPeriod, {}, 0, 0, {kPeriod, kPeriod}},
        // Stopped between ticks, nothing runs; a restart counts from its own time.
        Case{"AStopBetweenTicksAndARestart",
             {{S::Start}, {S::AdvanceTo, 3000}, {S::Stop}, {S::AdvanceTo, 10000}, {S::Start},
              {S::AdvanceTo, 10000 + 2 * kPeriod + 4}},
             ticksFrom(0, 1, 1) + ticksFrom(10000, 1, 2), 10000 + 2 * kPeriod + 4, {}, 0, 0,
             {kPeriod, 10000 + kPeriod}},
        // The handler stops the ticks: the rest of a long advance runs none.
        Case{"AStopFromInsideTheHandler",
             {{S::Start}, {S::AdvanceTo, 100000}},
             ticksFrom(0, 1, 2), 100000, {}, 2},
        Case{"ARestartAfterTheHandlerStoppedCountsFromTheRestart",
             {{S::Start}, {S::AdvanceTo, 3 * kPeriod}, {S::Start}, {S::AdvanceTo, 3 * kPeriod + kPeriod}},
             ticksFrom(0, 1, 1) + ticksFrom(3 * kPeriod, 1, 1), 4 * kPeriod, {}, 1, 0,
             {kPeriod, 4 * kPeriod}},
        // An idle ends at the next tick, or at a deadline before it; one at or behind now
        // still moves a clock on; with nothing to wait for, a millisecond.
        Case{"AnIdleEndsAtTheNextTick",
             {{S::AdvanceTo, 10}, {S::Start}, {S::Idle, kNever}, {S::Idle, kNever}},
             ticksFrom(10, 1, 2), 10 + 2 * kPeriod},
        Case{"AnIdleEndsAtADeadlineBeforeTheNextTick",
             {{S::Start}, {S::Idle, 700}, {S::Idle, 700}, {S::Idle, 5}},
             {}, 702},
        Case{"AnIdleWithNothingToWaitForTakesAMillisecond",
             {{S::Idle, kNever}, {S::Idle, kNever}},
             {}, 2 * kOneMs},
        Case{"AnIdleWithoutTicksGoesStraightToItsDeadline",
             {{S::Idle, 50000}},
             {}, 50000},
        // A catch-up runs the ticks between in order and is told from where to where; one
        // to a time already passed makes no jump and is not told.
        Case{"ACatchUpRunsTheTicksBetween",
             {{S::AdvanceTo, 300}, {S::Start}, {S::AdvanceTo, 1000}, {S::CatchUpTo, 1000 + 4 * kPeriod},
              {S::CatchUpTo, 900}},
             ticksFrom(300, 1, 4), 1000 + 4 * kPeriod, {{1000, 1000 + 4 * kPeriod}}},
        // Halted, no advance moves on more than 100 ms: a year's catch-up ends at once, its
        // ticks running up to there, and is told where it stopped.
        Case{"AHaltedAdvanceStopsAfterAHundredMilliseconds",
             {{S::Start}, {S::Halt}, {S::AdvanceTo, kYear}, {S::AdvanceTo, kYear}},
             ticksFrom(0, 1, 2 * kHundredMs / kPeriod), 2 * kHundredMs},
        Case{"AHaltedCatchUpStopsShortAndSaysSo",
             {{S::AdvanceTo, 50}, {S::Halt}, {S::CatchUpTo, kYear}},
             {}, 50 + kHundredMs, {{50, 50 + kHundredMs}}},
        // A halt that comes during a long advance (from the handler, as a signal would come
        // between two ticks) cuts it a hundred milliseconds after the tick it came in.
        Case{"AHaltDuringAnAdvanceCutsItShort",
             {{S::Start}, {S::AdvanceTo, kYear}},
             ticksFrom(0, 1, (3 * kPeriod + kHundredMs) / kPeriod), 3 * kPeriod + kHundredMs, {}, 0, 3},
        // A short advance stays whole when halted.
        Case{"AHaltedShortAdvanceIsWhole",
             {{S::Start}, {S::Halt}, {S::AdvanceTo, 5 * kPeriod}},
             ticksFrom(0, 1, 5), 5 * kPeriod},
        // An idle passes over the ticks that only count down, running each in order with
        // its own time, and ends at the tick that matters; the next idle at the next tick.
        Case{"AnIdlePassesOverQuietTicksToTheOneThatMatters",
             {{S::AdvanceTo, 10}, {S::Start}, {S::Quiet, 10 + 5 * kPeriod}, {S::Idle, kNever}, {S::Idle, kNever}},
             ticksFrom(10, 1, 6), 10 + 6 * kPeriod},
        // A stop forgets the quiet ticks: after a restart an idle ends at the next tick.
        Case{"AStopForgetsTheQuietTicks",
             {{S::Start}, {S::Quiet, 9 * kPeriod}, {S::Stop}, {S::Start}, {S::Idle, kNever}},
             ticksFrom(0, 1, 1), kPeriod},
        // Halted, an idle ends at the next tick, as the loop must see the signal's key.
        Case{"AHaltedIdlePassesOverNothing",
             {{S::Start}, {S::Quiet, 9 * kPeriod}, {S::Halt}, {S::Idle, kNever}},
             ticksFrom(0, 1, 1), kPeriod}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The schedule alone, as the real clock's thread takes it: a tick at a time, each one taken
// when real time has reached it.
TEST(TickSchedule, TicksAreTakenOneAtATimeOnceDue) {
    TickSchedule schedule;
    EXPECT_FALSE(schedule.takeDue(kNever)) << "no ticks before the start";
    EXPECT_EQ(schedule.start(500), 500 + kPeriod);
    EXPECT_FALSE(schedule.takeDue(500 + kPeriod - 1));
    // Late by three periods: three ticks, in order, with their own times.
    std::vector<Clocks> taken;
    while (const auto tick = schedule.takeDue(500 + 3 * kPeriod + 100)) taken.push_back(*tick);
    EXPECT_EQ(taken, ticksFrom(500, 1, 3));
    EXPECT_EQ(schedule.next(), 500 + 4 * kPeriod);
    EXPECT_EQ(schedule.start(9999), 500 + 4 * kPeriod) << "a start while ticking";
    schedule.stop();
    EXPECT_FALSE(schedule.ticking());
    EXPECT_FALSE(schedule.takeDue(kNever)) << "no ticks once stopped";
    EXPECT_EQ(schedule.start(9999), 9999 + kPeriod);
}

struct IdleCase {
    const char* name;
    bool ticking;
    Clocks next;      // with ticking, the next tick (the schedule started at next - 2048)
    Clocks now;
    Clocks deadline;
    Clocks poll;
    Clocks end;
    Clocks quiet = 0;          // the ticks before it only count down
    Clocks reach = kNever;
};

TEST(TickSchedule, AnIdleEndsAtTheNextTickOrDeadlineAtLeastAClockOn) {
    const IdleCase cases[] = {
        {"next tick first", true, 3000, 1000, 9000, 7, 3000},
        {"deadline first", true, 3000, 1000, 2000, 7, 2000},
        {"deadline passed", true, 3000, 1000, 400, 7, 1001},
        {"deadline now", true, 3000, 1000, 1000, 7, 1001},
        {"tick overdue", true, 3000, 5000, kNever, 7, 5001},
        {"no deadline, ticking", true, 3000, 1000, kNever, 7, 3000},
        {"no deadline, no ticks: poll", false, 0, 1000, kNever, 7, 1007},
        {"a far deadline, no ticks", false, 0, 1000, 900000, 7, 900000},
        {"a passed deadline, no ticks", false, 0, 1000, 10, 7, 1001},
    };
    for (const IdleCase& c : cases) {
        TickSchedule schedule;
        if (c.ticking) schedule.start(c.next - kPeriod);
        EXPECT_EQ(schedule.idleEnd(c.now, c.deadline, c.poll), c.end) << c.name;
    }
}

// The ticks 3000, 5048, 7096, 9144, 11192 with those before 9144 quiet: an idle ends at the
// last tick at or before its deadline, its reach and 9144, never before the next tick, and
// at the deadline itself only where it comes before the next tick.
TEST(TickSchedule, AnIdlePassesOverQuietTicksUpToTheLastBeforeItsDeadline) {
    constexpr Clocks t1 = 3000, t2 = t1 + kPeriod, t3 = t2 + kPeriod, t4 = t3 + kPeriod;
    const IdleCase cases[] = {
        {"deadline before the next tick", true, t1, 1000, t1 - 1, 7, t1 - 1, t4},
        {"deadline at the next tick", true, t1, 1000, t1, 7, t1, t4},
        {"deadline just after the next tick", true, t1, 1000, t1 + 1, 7, t1, t4},
        {"deadline just before the second", true, t1, 1000, t2 - 1, 7, t1, t4},
        {"deadline at the second", true, t1, 1000, t2, 7, t2, t4},
        {"deadline between the second and third", true, t1, 1000, t2 + 700, 7, t2, t4},
        {"deadline at the third", true, t1, 1000, t3, 7, t3, t4},
        {"deadline just before the one that matters", true, t1, 1000, t4 - 1, 7, t3, t4},
        {"deadline at the one that matters", true, t1, 1000, t4, 7, t4, t4},
        {"deadline past the one that matters", true, t1, 1000, t4 + 5 * kPeriod, 7, t4, t4},
        {"no deadline", true, t1, 1000, kNever, 7, t4, t4},
        {"deadline passed", true, t1, 1000, 400, 7, 1001, t4},
        {"reach between the second and third", true, t1, 1000, kNever, 7, t2, t4, t2 + 700},
        {"reach before the next tick", true, t1, 1000, kNever, 7, t1, t4, 1500},
        {"reach and deadline, the deadline first", true, t1, 1000, t2 + 1, 7, t2, t4, t3 + 1},
        {"the one that matters is the next", true, t1, 1000, kNever, 7, t1, t1},
        {"quiet no more: a stale word", true, t1, 1000, kNever, 7, t1, 1000},
        {"a word between ticks: the last tick before it", true, t1, 1000, kNever, 7, t2, t2 + 1},
        {"no ticks: the poll", false, 0, 1000, kNever, 7, 1007, t4},
    };
    for (const IdleCase& c : cases) {
        TickSchedule schedule;
        if (c.ticking) schedule.start(c.next - kPeriod);
        schedule.quietUntil(c.quiet);
        EXPECT_EQ(schedule.idleEnd(c.now, c.deadline, c.poll, c.reach), c.end) << c.name;
    }
}

}  // namespace
}  // namespace console
