// A program's loop that changes nothing is skipped by whole rounds: the grid the clock lands
// on, the watch that finds the round, and runs through the console whose every output with
// the skips equals the run that polls every round.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "console/console.h"
#include "console/control/program.h"
#include "console/control/quiet_rounds.h"
#include "console/platform/offscreen/key_script.h"
#include "console/platform/offscreen/offscreen_display.h"
#include "console/platform/offscreen/virtual_clock.h"
#include "console/screen/recorder.h"
#include "console/time/rounds.h"
#include "console_harness.h"

namespace console {
namespace {

using testing::CapturedText;
using testing::RecordedSpeaker;
using testing::SpeakerEvent;

// The grid ----------------------------------------------------------------------------------

TEST(RoundGrid, RoundsEndBeforeTheEventAndTheFirstEndReachesTheTime) {
    struct Case {
        Clocks end, round, until;
    } cases[] = {
        {0, 60, 1},       {0, 60, 60},        {0, 60, 61},           {100, 60, 100},     {100, 60, 99},
        {100, 60, 160},   {100, 60, 161},     {100, 60, 100 + 6000}, {7, 1, 8},          {7, 1, 1000},
        {5, 240, 5 + 240 * 1000 + 17},        {0, 3, kNoDeadline},   {kNoDeadline - 10, 4, kNoDeadline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.end << " + k * " << c.round << " vs " << c.until);
        // Measured from `end`, so that one round more cannot overflow.
        const Clocks gap = c.until - c.end;
        const std::uint64_t before = roundsBefore(c.end, c.round, c.until);
        if (c.until > c.end) {
            EXPECT_LT(before * c.round, gap);  // the last end stays before the event
            EXPECT_LE(gap - before * c.round, c.round);  // and one more would reach it
        } else {
            EXPECT_EQ(before, 0u);
        }
        const std::uint64_t reach = roundsToReach(c.end, c.round, c.until);
        if (c.until == kNoDeadline) continue;  // a time no round end can name
        if (c.until > c.end) {
            EXPECT_GE(reach * c.round, gap);  // at or after the time
            EXPECT_LT((reach - 1) * c.round, gap);  // the first such end
        } else {
            EXPECT_EQ(reach, 0u);
        }
    }
    // A round that takes no time has no grid: nothing is skipped.
    EXPECT_EQ(roundsBefore(0, 0, 1000), 0u);
    EXPECT_EQ(roundsToReach(0, 0, 1000), 0u);
}

// The watch ---------------------------------------------------------------------------------

Step call(std::uint32_t line, Clocks cost, std::uint32_t arg = 0) {
    Step step;
    step.file = "loop.cpp";
    step.line = line;
    step.op = 1;
    step.args[0] = arg;
    step.cost = cost;
    step.quiet = true;
    return step;
}

// Feeds `rounds` rounds of `loop`; the round the watch has after each step.
std::vector<std::optional<Round>> feed(QuietRounds& watch, const std::vector<Step>& loop, std::size_t rounds) {
    std::vector<std::optional<Round>> seen;
    for (std::size_t r = 0; r < rounds; ++r)
        for (const Step& step : loop) {
            watch.add(step);
            seen.push_back(watch.round());
        }
    return seen;
}

TEST(QuietRoundsWatch, FindsTheWholeLoopOnlyOnceItCameRoundTheSameWayLongEnough) {
    struct Case {
        const char* what;
        std::vector<Step> loop;
        std::size_t steps;  // the round expected
        Clocks clocks;
    };
    std::vector<Step> checksThenPoll(40, call(10, 12));  // a loop of checks at one call site
    checksThenPoll.push_back(call(11, 36));
    std::vector<Step> longest;
    for (std::uint32_t i = 0; i < QuietRounds::kLongestRound; ++i) longest.push_back(call(100 + i, 1 + i % 3));
    const Case cases[] = {
        {"one call", {call(1, 12)}, 1, 12},
        {"three calls", {call(1, 12), call(2, 36), call(3, 12)}, 3, 60},
        {"checks at one site before a poll", checksThenPoll, 41, 40 * 12 + 36},
        {"the same call with two arguments", {call(1, 400, 7), call(1, 400, 8)}, 2, 800},
        {"the longest round", longest, QuietRounds::kLongestRound, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Clocks clocks = c.clocks;
        if (clocks == 0)
            for (const Step& step : c.loop) clocks += step.cost;
        QuietRounds watch;
        const std::size_t rounds = QuietRounds::kWatched / c.loop.size() + 3;
        const auto seen = feed(watch, c.loop, rounds);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (i + 1 < QuietRounds::kWatched) {
                EXPECT_FALSE(seen[i]) << "after " << i + 1 << " steps";
                continue;
            }
            ASSERT_TRUE(seen[i]) << "after " << i + 1 << " steps";
            EXPECT_EQ(seen[i]->steps, c.steps);
            EXPECT_EQ(seen[i]->clocks, clocks);
        }
    }
}

TEST(QuietRoundsWatch, ALoudStepOrADifferentCallStartsTheWatchAgain) {
    const std::vector<Step> loop{call(1, 12), call(2, 36), call(3, 12)};
    Step loud = call(2, 36);
    loud.quiet = false;
    Step otherArgument = call(2, 36, 1);
    Step otherCost = call(2, 37);
    for (const Step& odd : {loud, otherArgument, otherCost}) {
        QuietRounds watch;
        feed(watch, loop, QuietRounds::kWatched);
        ASSERT_TRUE(watch.round());
        watch.add(odd);
        EXPECT_FALSE(watch.round());
        // From there it takes the whole watch again, counted from the odd step on.
        const auto seen = feed(watch, loop, QuietRounds::kWatched / loop.size() + 2);
        const std::size_t odd_in = odd.quiet ? 1 : 0;  // a quiet odd step still repeats nothing
        for (std::size_t i = 0; i + 1 + odd_in < QuietRounds::kWatched; ++i) EXPECT_FALSE(seen[i]) << i;
        EXPECT_TRUE(seen.back());
    }
    // Zero-cost steps (a machine with no costs) make no round to skip.
    QuietRounds watch;
    feed(watch, {call(1, 0), call(2, 0)}, QuietRounds::kWatched);
    EXPECT_FALSE(watch.round());
}

// Runs through the console -------------------------------------------------------------------

constexpr Clocks kMs = kClocksPerSecond / 1000;

// The virtual clock, skipping as it does or never; it counts the rounds it skipped.
class WatchedClock : public platform::VirtualClock {
public:
    explicit WatchedClock(bool skips) : skips_(skips) {}
    std::uint64_t skipRounds(Clocks round, Clocks before) override {
        if (!firstAsked_) firstAsked_ = std::pair{round, now()};
        if (!skips_) return 0;
        const std::uint64_t rounds = VirtualClock::skipRounds(round, before);
        skipped_ += rounds;
        return rounds;
    }
    std::uint64_t skipped() const { return skipped_; }
    // The round and the round end of the first time the console asked for a skip.
    std::optional<std::pair<Clocks, Clocks>> firstAsked() const { return firstAsked_; }

private:
    bool skips_;
    std::optional<std::pair<Clocks, Clocks>> firstAsked_;
    std::uint64_t skipped_ = 0;
};

// A recording into a file of the test's own; nothing else is written.
class RecordingFiles : public platform::Files {
public:
    bool check(platform::OutputFiles&, std::string&) override { return true; }
    std::unique_ptr<KeyScript> keyScript(const std::string&, std::string&) override { return nullptr; }
    bool writeShot(const std::string&, const std::uint8_t*, std::string& why) override {
        why = "no shots here";
        return false;
    }
    std::unique_ptr<platform::Recording> record(const std::string& path, platform::LossReport lost,
                                                std::string& why) override {
        auto recorder = std::make_unique<Recorder>();
        recorder->onLoss(std::move(lost));
        if (!recorder->open(path, why)) return nullptr;
        return recorder;
    }
};

struct Keys {
    std::vector<std::pair<Clocks, KeyEvent>> keys;
    std::vector<CatchUp> catchUps;
    Clocks end = 0;
};

KeyScript scriptOf(const Keys& keys) {
    KeyScript script;
    for (const auto& [at, event] : keys.keys) script.keys.add(at, event);
    script.catchUps = keys.catchUps;
    script.end = keys.end;
    return script;
}

std::string temporaryFile(const char* pattern) {
    std::string path = std::string("/tmp/") + pattern + "-XXXXXX";
    const int fd = mkstemp(path.data());
    close(fd);
    return path;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct LoopRun {
    int exitCode = -1;
    std::string output;
    std::vector<SpeakerEvent> speaker;
    std::optional<Clocks> closedAt;
    std::vector<std::string> trace;
    std::string recording;
    std::uint64_t skipped = 0;
    std::optional<std::pair<Clocks, Clocks>> firstAsked;
};

LoopRun runLoop(const std::function<void()>& script, const Keys& keys, bool skips, bool traced, bool recorded,
                const Costs& costs) {
    Setup setup;
    setup.costs = costs;
    auto clock = std::make_unique<WatchedClock>(skips);
    WatchedClock* clockSeen = clock.get();
    clock->replayCatchUps(keys.catchUps);
    auto text = std::make_unique<CapturedText>();
    auto speaker = std::make_unique<RecordedSpeaker>();
    CapturedText* textSeen = text.get();
    RecordedSpeaker* speakerSeen = speaker.get();
    setup.platform.clock = std::move(clock);
    setup.platform.speaker = std::move(speaker);
    setup.platform.text = std::move(text);
    setup.platform.files = std::make_unique<RecordingFiles>();
    setup.platform.makeDisplay = [] { return std::make_unique<platform::OffscreenDisplay>(); };
    setup.platform.keys.push_back(std::make_unique<ScriptKeys>(scriptOf(keys)));
    setup.platform.keysReplaceInput = true;
    setup.platform.virtualTime = true;
    if (traced) setup.tracePath = temporaryFile("quiet-rounds-trace");
    if (recorded) setup.recordPath = temporaryFile("quiet-rounds-record") + ".png";
    const std::string tracePath = setup.tracePath, recordPath = setup.recordPath;

    LoopRun run;
    {
        Console console({"loop"}, std::move(setup));
        run.exitCode = console.run(script);
        run.output = textSeen->out;
        run.speaker = speakerSeen->events;
        run.closedAt = speakerSeen->closedAt;
        run.skipped = clockSeen->skipped();
        run.firstAsked = clockSeen->firstAsked();
    }
    if (traced) {
        std::ifstream in(tracePath);
        for (std::string line; std::getline(in, line);) run.trace.push_back(line);
        std::remove(tracePath.c_str());
    }
    if (recorded) {
        run.recording = contents(recordPath);
        std::remove(recordPath.c_str());
        std::remove(recordPath.substr(0, recordPath.size() - 4).c_str());
    }
    return run;
}

// The first line where two traces part, for the failure message.
std::string firstDifference(const std::vector<std::string>& polled, const std::vector<std::string>& skipped) {
    for (std::size_t i = 0; i < std::max(polled.size(), skipped.size()); ++i) {
        const std::string a = i < polled.size() ? polled[i] : "(none)";
        const std::string b = i < skipped.size() ? skipped[i] : "(none)";
        if (a != b) return "line " + std::to_string(i + 1) + ": polled " + a + "\n    skipped " + b;
    }
    return "";
}

// The same run polled round by round and with its rounds skipped: every output equal, and
// the skipped run skipped.
void expectSameRun(const std::function<void()>& script, const Keys& keys, bool traced, bool recorded,
                   const Costs& costs, const std::string& what, bool skips = true) {
    SCOPED_TRACE(what);
    const LoopRun polled = runLoop(script, keys, false, traced, recorded, costs);
    const LoopRun skipped = runLoop(script, keys, true, traced, recorded, costs);
    if (skips) {
        EXPECT_GT(skipped.skipped, 0u) << "no round was skipped";
    } else {
        EXPECT_EQ(skipped.skipped, 0u) << "a loop that changes something was skipped";
    }
    EXPECT_EQ(firstDifference(polled.trace, skipped.trace), "");
    EXPECT_EQ(polled.speaker, skipped.speaker);
    EXPECT_EQ(polled.closedAt, skipped.closedAt);
    EXPECT_EQ(polled.output, skipped.output);
    EXPECT_EQ(polled.exitCode, skipped.exitCode);
    EXPECT_TRUE(polled.recording == skipped.recording) << "the recordings differ";
    if (recorded) {
        EXPECT_GT(polled.recording.size(), 8u);
    }
    if (traced) {
        EXPECT_GT(polled.trace.size(), 2u);
    }
}

KeyEvent key(const char* text) { return KeyEvent::key(text); }
KeyEvent kind(KeyEvent::Kind k) { return KeyEvent::of(k); }

// sawscene's wait for the space bar, twice, the second time with music playing meanwhile.
void sawWait() {
    for (int wait = 0; wait < 2; ++wait) {
        for (;;) {
            checkBreak();
            if (pollKey() == " ") break;
            checkBreak();
        }
        playMusic("MB T200 L16 CDEFGAB");
    }
}

// keyorgan between keys: a line mark, a poll and seventeen break checks a round, each at a
// call site of its own.
void organWait() {
    playMusic("l20");
    for (;;) {
        markLine(1);
        checkBreak(); const KeyText k = pollKey();
        checkBreak(); if (k == "1") playMusic("c");
        checkBreak(); if (k == "2") playMusic("d");
        checkBreak(); if (k == "3") playMusic("e");
        checkBreak(); if (k == "4") playMusic("f");
        checkBreak(); if (k == "5") playMusic("g");
        checkBreak(); if (k == "6") playMusic("a");
        checkBreak(); if (k == "7") playMusic("b");
        checkBreak(); if (k == "d") playMusic("o0");
        checkBreak(); if (k == "f") playMusic("o1");
        checkBreak(); if (k == "g") playMusic("o2");
        checkBreak(); if (k == "h") playMusic("o3");
        checkBreak(); if (k == "j") playMusic("o4");
        checkBreak(); if (k == "k") playMusic("o5");
        checkBreak(); if (k == "l") playMusic("o6");
        checkBreak(); if (k == "0") {
            markLine(2);
            endProgram();
        }
        checkBreak();
    }
}

// A standing picture drawn over itself every round until a space; then a tone and a clear.
void drawnWait() {
    setMode(12);
    for (int wait = 0; wait < 2; ++wait) {
        for (;;) {
            checkBreak(); setColor(14);
            drawLine({10, 10}, {12, 10}, -1);
            drawCircle({320, 240}, 1, 12, std::nullopt, std::nullopt);
            if (pollKey() == " ") break;
        }
        playTone(1000, 1);
        clearScreen();
    }
}

// A line drawn over itself in two colours by turns: the same calls every round, and every
// round a changed picture.
void flickerWait() {
    setMode(12);
    for (;;) {
        checkBreak(); setColor(14);
        drawLine({10, 10}, {12, 10}, -1);
        setColor(9);
        drawLine({10, 10}, {12, 10}, -1);
        if (pollKey() == " ") break;
    }
}

struct Case {
    const char* what;
    void (*script)();
    bool traced;
    std::function<Keys(Clocks at)> keys;  // keys with the first at `at`
    Costs costs = {};
};

// The key falls at every phase of the loop's round (and a few more), after the watch has
// found the round: the run with skips is the run without, line for line. The round and its
// grid are the ones the console asks the clock to skip by, from a run with the first key late.
void expectEveryPhaseAsPolled(const Case& c) {
    const LoopRun late = runLoop(c.script, c.keys(kClocksPerSecond), true, false, false, c.costs);
    ASSERT_TRUE(late.firstAsked) << c.what << ": no skip was asked for";
    const auto [round, end] = *late.firstAsked;
    ASSERT_LT(end, kClocksPerSecond) << c.what;
    const Clocks grid = end + 2 * round;
    for (Clocks phase = 0; phase < round + 3; ++phase) {
        // A recording takes time to write: a few phases of the drawing loop are recorded.
        const bool recorded = !c.traced && (phase < 3 || phase % 61 == 0 || phase + 3 >= round);
        expectSameRun(c.script, c.keys(grid + phase), c.traced, recorded, c.costs,
                      std::string(c.what) + ", the key " + std::to_string(phase) + " clocks after a round end");
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(QuietRoundsRun, SawscenesWaitWithKeysBreakPauseSoundAndACatchUpAtEveryPhase) {
    const Case cases[] = {
        {"space twice, music between", sawWait, true,
         [](Clocks at) { return Keys{{{at, key(" ")}, {at + 40 * kMs + at % 97, key(" ")}}, {}, at + 100 * kMs}; }},
        {"a break", sawWait, true,
         [](Clocks at) { return Keys{{{at, kind(KeyEvent::Kind::Break)}}, {}, at + 20 * kMs}; }},
        {"a pause", sawWait, true,
         [](Clocks at) {
             return Keys{{{at, kind(KeyEvent::Kind::Pause)}, {at + 10 * kMs, key("x")}, {at + 20 * kMs, key(" ")},
                          {at + 35 * kMs, key(" ")}},
                         {},
                         at + 60 * kMs};
         }},
        {"a catch-up replayed", sawWait, true,
         [](Clocks at) {
             return Keys{{{at + 15 * kMs, key(" ")}, {at + 30 * kMs, key(" ")}},
                         {{at, at + 5 * kMs + at % 13}},
                         at + 50 * kMs};
         }},
    };
    for (const auto& c : cases) {
        expectEveryPhaseAsPolled(c);
        if (HasFailure()) return;
    }
}

TEST(QuietRoundsRun, KeyorgansManyStepsBetweenKeysWithNotesAndAPauseAtEveryPhase) {
    expectEveryPhaseAsPolled({"keyorgan between keys", organWait, true, [](Clocks at) {
                                  return Keys{{{at, key("1")},
                                               {at + 15 * kMs, kind(KeyEvent::Kind::Pause)},
                                               {at + 20 * kMs, key("x")},
                                               {at + 30 * kMs + at % 31, key("g")},
                                               {at + 45 * kMs, key("0")}},
                                              {},
                                              at + 60 * kMs};
                              }});
}

// The same calls every round are not enough: a loop whose rounds trace its drawing calls, or
// change the picture, is polled round by round.
TEST(QuietRoundsRun, ALoopThatTracesOrChangesThePictureIsNotSkipped) {
    const struct {
        const char* what;
        void (*script)();
        bool traced;
        bool recorded;
    } cases[] = {
        {"drawing calls traced", drawnWait, true, false},
        {"a picture changed every round", flickerWait, false, true},
    };
    const Keys keys{{{100 * kMs, key(" ")}, {130 * kMs, key(" ")}}, {}, 200 * kMs};
    for (const auto& c : cases)
        expectSameRun(c.script, keys, c.traced, c.recorded, Costs{}.scaled(20), c.what, false);
}

// On a machine twenty times as fast, so that the round has a few hundred phases, not thousands.
TEST(QuietRoundsRun, APictureDrawnOverItselfRecordedAtEveryPhase) {
    expectEveryPhaseAsPolled({"a picture drawn over itself", drawnWait, false,
                              [](Clocks at) {
                                  return Keys{{{at, key(" ")}, {at + 10 * kMs + at % 89, key(" ")}}, {}, at + 20 * kMs};
                              },
                              Costs{}.scaled(20)});
}

}  // namespace
}  // namespace console
