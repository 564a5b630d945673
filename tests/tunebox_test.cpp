// tunebox, run as a program on virtual time: the melody's queue, timing and sound.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace console::testing {
namespace {

constexpr Clocks kTick = kClocksPerSoundTick;

ProgramRun runTunebox(const std::string& keys = "") { return runProgram("tunebox", {.keys = keys}); }

TEST(Tunebox, QueuesTheWholeMelodyAndReturnsInItsLastNote) {
    const ProgramRun run = runTunebox();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");

    const auto queued = eventsOf(run.trace, "queue");
    ASSERT_EQ(queued.size(), 126u);
    long total = 0;
    for (const auto& q : queued) total += q.number("ticks");
    EXPECT_EQ(total, 8766);

    // Nothing sounds before the first 38 entries are queued, and the 39th waits for room.
    const Clocks on = eventsOf(run.trace, "soundOn").at(0).t();
    EXPECT_GT(on, queued[37].t());
    EXPECT_GT(queued[38].t(), on);

    // playMusic returns in the last tick of the sounding part of event 65, the final A.
    const auto entries = eventsOf(run.trace, "entry");
    ASSERT_EQ(entries.size(), 124u) << "the last gap and the closing pause never sound";
    const TraceLine& last = entries[123];
    EXPECT_EQ(last.number("divisor"), 1355);
    EXPECT_EQ(last.number("ticks"), 246);
    const Clocks returned = eventsOf(run.trace, "return").at(0).t();
    EXPECT_GE(returned, last.t() + 245 * kTick);
    EXPECT_LT(returned, last.t() + 246 * kTick);
    EXPECT_EQ(eventsOf(run.trace, "soundOff").at(0).t(), eventsOf(run.trace, "exit").at(0).t());
    // About 14.98 s after the music began.
    EXPECT_NEAR(clocksToSeconds(returned - entries[0].t()), 14.98, 0.01);
}

TEST(Tunebox, TheWavHoldsTheSixtyNotesAtTheirPitchesAndTimes) {
    const ProgramRun run = runTunebox();
    ASSERT_EQ(run.wav.rate, 48000);
    const std::vector<std::string> names = {
        "A", "E", "A", "E", "A", "G#", "G#",  // 1-7
        "G#", "E", "G#", "E", "G#", "A", "A",  // 9-15
        "A", "E", "A", "E", "A", "G#", "G#",  // 17-23
        "G#", "E", "G#", "E", "G#", "A",  // 25-30
        "A", "B", "B", "B", "B", "B", "C", "C", "C", "C", "C", "C", "B", "A", "G#", "A", "A",  // 32-48
        "A", "B", "B", "B", "B", "B", "C", "C", "C", "C", "C", "C", "B", "A", "G#", "A"};  // 50-65
    const std::map<std::string, int> divisor = {{"E", 1810}, {"G#", 1435}, {"A", 1355}, {"B", 1207}, {"C", 1139}};
    ASSERT_EQ(names.size(), 60u);

    const auto tones = findTones(run.wav);
    ASSERT_EQ(tones.size(), 60u);
    std::vector<TraceLine> sounding;
    for (const auto& e : eventsOf(run.trace, "entry"))
        if (e.number("kind") == 1 && e.number("divisor") != 18) sounding.push_back(e);
    ASSERT_EQ(sounding.size(), 60u);
    for (std::size_t i = 0; i < 60; ++i) {
        const double expected = 1193180.0 / divisor.at(names[i]);
        EXPECT_NEAR(tones[i].hz, expected, expected * 0.003) << "note " << i + 1 << " " << names[i];
        EXPECT_EQ(sounding[i].number("divisor"), divisor.at(names[i])) << "note " << i + 1;
        // The onset heard is where the trace says the entry was taken.
        EXPECT_NEAR(tones[i].start, clocksToSeconds(sounding[i].t()), 0.0005) << "note " << i + 1;
    }
    // The last note is cut in its last tick: it ends with the program.
    EXPECT_NEAR(tones[59].end - tones[59].start, 245.0 * kTick / kClocksPerSecond, 0.002);
}

TEST(Tunebox, BreakAtOneSecondSilencesTheSpeaker) {
    const ProgramRun run = runTunebox("1000 break\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "*Break*");
    const Clocks off = eventsOf(run.trace, "soundOff").at(0).t();
    EXPECT_GE(off, millisecondsToClocks(1000));
    EXPECT_LT(off, millisecondsToClocks(1000) + kTick);
    const auto tones = findTones(run.wav);
    ASSERT_FALSE(tones.empty());
    EXPECT_LT(tones.back().end, 1.0 + 0.002);
    EXPECT_NEAR(static_cast<double>(run.wav.samples.size()) / run.wav.rate, clocksToSeconds(off), 0.001);
}

}  // namespace
}  // namespace console::testing
