// The sound ticks that only count down: a program's waits pass over them, and the run is the
// same to the clock as one whose idles end at every tick. Each case runs a program with keys
// at many phases against the ticks, on both clocks, and compares everything it left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console_harness.h"

namespace console {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runConsole;

// The virtual clock, counting its idles; told nothing of quiet ticks when `everyTick`, so
// that each idle ends at the next tick as it did before there were quiet ticks.
class CountedClock : public platform::VirtualClock {
public:
    CountedClock(bool everyTick, int& idles) : everyTick_(everyTick), idles_(idles) {}
    void idleUntil(Clocks deadline) override {
        ++idles_;
        VirtualClock::idleUntil(deadline);
    }
    void ticksQuietUntil(Clocks tick) override {
        if (!everyTick_) VirtualClock::ticksQuietUntil(tick);
    }

private:
    bool everyTick_;
    int& idles_;
};

// Reads what was typed, so that the trace shows each key with its time.
void readKeys() {
    for (int i = 0; i < 4; ++i) pollKey();
}

std::string notes(int count, const std::string& after = "") {
    const char* names[] = {"c", "d", "e", "f", "g", "a", "b"};
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(names[i % 7]) + after;
    return text;
}

struct Program {
    const char* name;
    std::function<void()> script;
    double speed;   // the machine's speed: slower machines have rounds of a tick or more
    bool passes;    // every round of its waits is shorter than a tick: idles pass over quiet ticks
    double keysAt = 150;  // milliseconds: a moment while it sounds
};

const Program kPrograms[] = {
    // The foreground wait of playTone.
    {"tones", [] { playTone(440, 4); playTone(660, 2); playTone(550, 3); readKeys(); }, 1, true},
    // The full queue of playMusic, then its foreground wait.
    {"music", [] { playMusic("T220L16" + notes(50) + "L4MLcdMSe"); readKeys(); }, 1, true},
    // The full queue of playTone in the background, then a foreground tone.
    {"queued tones",
     [] {
         playMusic("MB");
         for (int i = 0; i < 45; ++i) playTone(static_cast<std::int16_t>(300 + 10 * i), 1);
         playMusic("MF");
         playTone(440, 1);
         readKeys();
     },
     1, true},
    // A command with so many blanks that a round of the full queue takes more than a tick.
    {"long commands", [] { playMusic("T255L64" + notes(45, std::string(100, ' '))); readKeys(); }, 1, false},
    // A machine a hundred and a thousand times slower: every round takes a tick or more.
    {"slow machine", [] { playMusic("T220L16" + notes(45)); readKeys(); }, 0.01, false, 400},
    {"slower machine", [] { playTone(440, 2); playTone(660, 1); readKeys(); }, 0.001, false, 200},
};

// Keys at `at` milliseconds: what they are, and whether the script's "late" lines are made
// again (a replayed live run's catch-ups).
struct Keys {
    const char* name;
    std::function<std::string(double at)> script;
    bool redirected = true;
    bool replay = false;
};

std::string line(double at, const std::string& tokens) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %s\n", at, tokens.c_str());
    return text;
}

const Keys kKeys[] = {
    {"a key", [](double at) { return line(at, "a") + line(at + 0.9, "b") + line(60000, ""); }},
    {"a pause", [](double at) { return line(at, "pause") + line(at + 100.31, "x") + line(at + 103, "y") + line(60000, ""); }},
    {"a break", [](double at) { return line(at, "break") + line(at + 50, "z") + line(60000, ""); }, false},
    {"catch-ups", [](double at) { return line(at, "late 70.3") + line(at + 90.05, "late 0.7 q") + line(60000, ""); }, true, true},
};

RunResult runOn(bool everyTick, int& idles, const Program& program, const Keys& keys, double at) {
    RunOptions options;
    options.keys = keys.script(at);
    options.redirected = keys.redirected;
    options.replayCatchUps = keys.replay;
    options.costs = Costs{}.scaled(program.speed);
    options.clock = [everyTick, &idles] { return std::make_unique<CountedClock>(everyTick, idles); };
    return runConsole(program.script, options);
}

// The first line where two traces part, with the line of each ("" past the end).
std::string firstDifference(const RunResult& a, const RunResult& b) {
    for (std::size_t i = 0; i < std::max(a.trace.size(), b.trace.size()); ++i) {
        const std::string x = i < a.trace.size() ? a.trace[i].text : "", y = i < b.trace.size() ? b.trace[i].text : "";
        if (x != y) return "line " + std::to_string(i + 1) + ":\n  " + x + "\n  " + y;
    }
    return "";
}

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

class QuietTicks : public ::testing::TestWithParam<Program> {};

TEST_P(QuietTicks, ARunIsTheSameAsWithIdlesEndingAtEveryTick) {
    // The keys come at phases a tenth of a tick apart over two ticks, from a moment when
    // the program is sounding.
    constexpr double kTickMs = 2048.0 * 1000.0 / 1193180.0;
    const Program& program = GetParam();
    int idles = 0, idlesEveryTick = 0;
    for (const Keys& keys : kKeys) {
        for (int phase = 0; phase <= 20; ++phase) {
            const double at = program.keysAt + phase * kTickMs / 10;
            const std::string what = std::string(program.name) + ", " + keys.name + " at " + std::to_string(at);
            const RunResult passing = runOn(false, idles, program, keys, at);
            const RunResult every = runOn(true, idlesEveryTick, program, keys, at);
            ASSERT_EQ(firstDifference(passing, every), "") << what;
            ASSERT_EQ(passing.speaker, every.speaker) << what;
            ASSERT_EQ(passing.output, every.output) << what;
            ASSERT_EQ(passing.exitCode, every.exitCode) << what;
            ASSERT_EQ(passing.closedAt, every.closedAt) << what;
            // The keys came while it sounded.
            ASSERT_LT(passing.events("entry").front().t(), static_cast<Clocks>(at * kClocksPerSecond / 1000)) << what;
            ASSERT_GT(passing.events("soundOff").back().t(), static_cast<Clocks>(at * kClocksPerSecond / 1000)) << what;
        }
    }
    // Where every round is short, the waits did pass over quiet ticks.
    if (program.passes) {
        EXPECT_LT(idles, idlesEveryTick) << program.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, QuietTicks, ::testing::ValuesIn(kPrograms), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

}  // namespace
}  // namespace console
