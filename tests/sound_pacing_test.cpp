// When playTone and playMusic return: the foreground wait against the sound ticks.
#include <gtest/gtest.h>

#include <cmath>

#include "console/console.h"
#include "console_harness.h"

namespace console {
namespace {

using testing::RunResult;
using testing::runConsole;

constexpr Clocks kTick = kClocksPerSoundTick;

Clocks now() { return currentConsole().now(); }

// Lets virtual time run on, as a program's own work would.
void workUntil(Clocks t) {
    while (now() < t) checkBreak();
}

// The tick that is running at time t, counted from the sound start s (tick 1 takes the
// first entry).
long tickAt(Clocks t, Clocks s) { return static_cast<long>((t - s) / kTick); }

Clocks soundStart(const RunResult& run, std::size_t which = 0) { return run.events("soundOn").at(which).t(); }

TEST(SoundPacing, ThreeTonesBackToBack) {
    std::vector<Clocks> returns;
    RunResult run = runConsole([&] {
        for (int i = 0; i < 3; ++i) {
            playTone(440, 1);
            returns.push_back(now());
        }
    });
    const Clocks s = soundStart(run);
    // The first two return at once, the third in the last of the first tone's 33 ticks.
    EXPECT_LT(returns[0], s + kTick);
    EXPECT_LT(returns[1], s + kTick);
    EXPECT_EQ(tickAt(returns[2], s), 33);
    // The first tone is taken one full tick after the start.
    ASSERT_FALSE(run.speaker.empty());
    EXPECT_EQ(run.speaker[0], (testing::SpeakerEvent{s + kTick, 2711}));
}

TEST(SoundPacing, SecondNoteReturnsAtTheEndOfTheEntrySounding) {
    struct Case {
        long secondCallTick;  // when the second call is made, in ticks after the start
        long returnTick;      // the last tick of the entry sounding then
    } cases[] = {{10, 52}, {55, 59}};
    for (const auto& c : cases) {
        Clocks returned = 0, firstReturned = 0;
        RunResult run = runConsole([&] {
            playMusic("l20");
            playMusic("c");
            firstReturned = now();
            workUntil(firstReturned + c.secondCallTick * kTick + kTick / 2);
            playMusic("d");
            returned = now();
            workUntil(returned + 200 * kTick);  // let the second note play out
        });
        const Clocks s = soundStart(run);
        EXPECT_LT(firstReturned - s, kTick) << "a note while all is silent returns at once";
        EXPECT_EQ(tickAt(returned, s), c.returnTick) << "second call at tick " << c.secondCallTick;
        // The second note still sounds in full: 52 ticks of D from the tick after the first gap.
        const auto entries = run.events("entry");
        ASSERT_GE(entries.size(), 4u);
        EXPECT_EQ(entries[2].number("divisor"), 1015);
        EXPECT_EQ(entries[2].t(), s + 60 * kTick);
        EXPECT_EQ(entries[3].t(), s + 112 * kTick);
    }
}

TEST(SoundPacing, LongStringStartsWhenTheQueueFills) {
    // 20 notes and a pause: 41 entries, more than the queue's 38.
    std::string music = "t255l32";
    for (int i = 0; i < 20; ++i) music += "c";
    music += "p64";
    Clocks returned = 0;
    RunResult run = runConsole([&] {
        playMusic(music);
        returned = now();
    });
    const auto queued = run.events("queue");
    ASSERT_EQ(queued.size(), 41u);
    EXPECT_EQ(queued[37].number("bytes"), 190);
    // Nothing sounds before the 38th entry is queued.
    EXPECT_GT(soundStart(run), queued[37].t());
    // The call returns in the last tick of the last note's sounding part.
    const auto entries = run.events("entry");
    const auto& lastNote = entries.at(38);
    ASSERT_EQ(lastNote.number("divisor"), 1139);
    const Clocks lastTick = lastNote.t() + (lastNote.number("ticks") - 1) * kTick;
    EXPECT_GE(returned, lastTick);
    EXPECT_LT(returned, lastTick + kTick);
}

TEST(SoundPacing, ToneDurations) {
    struct Case {
        int frequency;
        float duration;
        int ticks;   // -1: nothing queued
        int divisor;
    } cases[] = {{30000, 5, 165, 39}, {20000, 1, 33, 59}, {20000, 4, 132, 59}, {0, 3, 99, 18},
                 {37, 1, 33, 32248},  {440, 0.01f, -1, 0}, {440, 1986, 65535, 2711}, {440, 65535, 65535, 2711}};
    for (const auto& c : cases) {
        RunResult run = runConsole([&] { playTone(static_cast<std::int16_t>(c.frequency), c.duration); });
        const auto queued = run.events("queue");
        EXPECT_EQ(run.output, "") << c.frequency << "," << c.duration;
        if (c.ticks < 0) {
            EXPECT_TRUE(queued.empty());
            continue;
        }
        ASSERT_EQ(queued.size(), 1u) << c.frequency << "," << c.duration;
        EXPECT_EQ(queued[0].number("ticks"), c.ticks);
        EXPECT_EQ(queued[0].number("divisor"), c.divisor);
    }
    for (float bad : {-1.0f, 65536.0f, std::nanf(""), INFINITY}) {
        RunResult run = runConsole([&] { playTone(440, bad); });
        EXPECT_EQ(run.output.rfind("\nIllegal function call", 0), 0u) << bad;
    }
    RunResult low = runConsole([] { playTone(36, 1); });
    EXPECT_EQ(low.output.rfind("\nIllegal function call", 0), 0u);
}

TEST(SoundPacing, ZeroDurationSilencesAtOnce) {
    RunResult run = runConsole([] {
        playTone(440, 10);
        workUntil(now() + 20 * kTick);
        playTone(440, 0);
        EXPECT_FALSE(currentConsole().sound().active());
        EXPECT_EQ(currentConsole().sound().queue().usedBytes(), 0u);
        workUntil(now() + 20 * kTick);
    });
    ASSERT_EQ(run.speaker.size(), 2u);
    EXPECT_EQ(run.speaker[1].divisor, 0);
    EXPECT_GE(run.speaker[1].at - run.speaker[0].at, 19 * kTick);
    EXPECT_LT(run.speaker[1].at - run.speaker[0].at, 21 * kTick);
}

TEST(SoundPacing, BackgroundModeDoesNotWait) {
    Clocks returned = 0;
    RunResult run = runConsole([&] {
        playMusic("mb l20 cdefgab");
        returned = now();
        workUntil(now() + 500 * kTick);
    });
    EXPECT_LT(returned - soundStart(run), kTick);
    EXPECT_EQ(run.events("entry").size(), 14u);
}

TEST(SoundPacing, QueueRunsDryAndSwitchesOff) {
    RunResult run = runConsole([&] {
        playTone(440, 1);
        workUntil(now() + 40 * kTick);
    });
    const Clocks s = soundStart(run);
    ASSERT_EQ(run.events("soundOff").size(), 1u);
    // Taken at tick 1, sounds 33 ticks; tick 34 finds the queue empty.
    EXPECT_EQ(run.events("soundOff")[0].t(), s + 34 * kTick);
}

}  // namespace
}  // namespace console
