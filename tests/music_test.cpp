// Music strings: what each piece of notation queues, and what it rejects.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/sound/music.h"
#include "console/sound/sound.h"
#include "console_harness.h"

namespace console {
namespace {

using testing::RunResult;
using testing::runConsole;

struct Queued {
    // 1 for a note's sounding part or a rest, 0 for the gap after a note. A legato note (ML) has
    // no gap entry.
    int kind;
    int ticks;
    // Silence, in gaps and rests alike, carries divisor 18, which is what divisorFor(0) gives.
    int divisor;
    friend bool operator==(const Queued&, const Queued&) = default;
    // Lets a failed comparison print the entries as numbers, in the same order as in the tables.
    friend std::ostream& operator<<(std::ostream& os, const Queued& q) {
        return os << "{" << q.kind << "," << q.ticks << "," << q.divisor << "}";
    }
};

// Each call is a run of its own and starts from octave 4, quarter notes and tempo 120, so a T, L
// or O in one string cannot reach the next. The entries are read back from the run's "queue"
// events, in order.
std::vector<Queued> queuedBy(const std::string& music) {
    RunResult run = runConsole([&] { playMusic(music); });
    // A rejected string prints an error, so this tells a string that rightly queues nothing, such
    // as "p0", from one that was refused.
    EXPECT_EQ(run.output, "") << music;
    std::vector<Queued> out;
    for (const auto& line : run.events("queue"))
        out.push_back({int(line.number("kind")), int(line.number("ticks")), int(line.number("divisor"))});
    return out;
}

struct NotationCase {
    const char* music;
    std::vector<Queued> queued;
};

// Octave 4 C is 1047 Hz (divisor 1139); a quarter note at tempo 120 is 200 units: a
// sounding part of 175 units (262 ticks) and a gap of 25 (37 ticks).
const NotationCase kNotation[] = {
    {"", {}},
    {"l20", {}},
    {"l20c", {{1, 52, 1139}, {0, 7, 18}}},
    {"o0c", {{1, 262, 18356}, {0, 37, 18}}},
    {"o6b", {{1, 262, 150}, {0, 37, 18}}},
    {"o2a", {{1, 262, 2711}, {0, 37, 18}}},
    {"O2A", {{1, 262, 2711}, {0, 37, 18}}},
    {"c#4", {{1, 262, 1075}, {0, 37, 18}}},
    {"c \t# 4", {{1, 262, 1075}, {0, 37, 18}}},
    {"c+", {{1, 262, 1075}, {0, 37, 18}}},
    {"a-", {{1, 262, 718}, {0, 37, 18}}},
    {"g#", {{1, 262, 718}, {0, 37, 18}}},
    {"t 2 5 5 c", {{1, 123, 1139}, {0, 16, 18}}},
    {"t255c8", {{1, 61, 1139}, {0, 7, 18}}},
    {"t255c2", {{1, 246, 1139}, {0, 34, 18}}},
    {"c.", {{1, 393, 1139}, {0, 55, 18}}},   // 300 units
    {"c..", {{1, 459, 1139}, {0, 64, 18}}},  // 350 units
    {"c0", {{1, 262, 1139}, {0, 37, 18}}},
    {"c;", {{1, 262, 1139}, {0, 37, 18}}},
    {"c4;c", {{1, 262, 1139}, {0, 37, 18}, {1, 262, 1139}, {0, 37, 18}}},
    {"p0", {}},
    {"p4", {{1, 300, 18}}},
    {"t255p4", {{1, 141, 18}}},
    {"t255p64", {{1, 7, 18}}},
    {"n0", {{1, 300, 18}}},
    {"n1", {{1, 262, 18356}, {0, 37, 18}}},
    {"n84", {{1, 262, 150}, {0, 37, 18}}},
    {"n1c", {{1, 262, 18356}, {0, 37, 18}, {1, 262, 1139}, {0, 37, 18}}},  // N leaves the octave alone
    {"mlc", {{1, 300, 1139}}},
    {"msc", {{1, 225, 1139}, {0, 75, 18}}},
    {"msmnc", {{1, 262, 1139}, {0, 37, 18}}},
    {"o0<c", {{1, 262, 18356}, {0, 37, 18}}},
    {"o6>b", {{1, 262, 150}, {0, 37, 18}}},
    {"o3>c<<c", {{1, 262, 1139}, {0, 37, 18}, {1, 262, 4554}, {0, 37, 18}}},
};

TEST(MusicNotation, QueuesTheEntriesEachCommandStandsFor) {
    for (const auto& c : kNotation) {
        EXPECT_EQ(queuedBy(c.music), c.queued) << '"' << c.music << '"';
    }
}

// Leading zeros may stretch a number to five digits when it ends the string. The same number with
// a note after it, "t00120c", is among the faults below. Both commands come after the note, so its
// entries are the default ones.
TEST(MusicNotation, FiveDigitsOnlyAtTheEnd) {
    EXPECT_EQ(queuedBy("c t00120"), (std::vector<Queued>{{1, 262, 1139}, {0, 37, 18}}));
    EXPECT_EQ(queuedBy("c l00008"), (std::vector<Queued>{{1, 262, 1139}, {0, 37, 18}}));
}

TEST(MusicNotation, EveryFaultIsAnIllegalFunctionCall) {
    // Many of these lie one step outside a range (o7, t31, t256, l65, n85) or lack their number.
    // Zero is a fault for L, though "c0" and "p0" are accepted, and a sharp must come before the
    // length, so "c4#" fails.
    const char* faults[] = {"o7",  "t31", "t256", "l0",  "l65", "p65", "c65",     "l300", "b#",  "e+",
                            "c-",  "f-",  "mx",   "m",   "x",   "c;;", "t",       "l",    "t00120c",
                            "n85", "l;",  ";",    "c4#", "o-1", "t-120", "l00004c", "p",  "n"};
    for (const char* music : faults) {
        RunResult run = runConsole([&] { playMusic(music); });
        // Compares only the start of the output, since the address that follows may vary.
        EXPECT_EQ(run.output.rfind("\nIllegal function call in module tunebox  at address ", 0), 0u)
            << '"' << music << "\" gave " << run.output;
        EXPECT_EQ(run.exitCode, 0);
    }
}

// All three calls share one run. The first two queue nothing, and the note then shows both
// settings: 52 ticks from L20 and divisor 2711 from octave 2.
TEST(MusicNotation, StateCarriesAcrossCalls) {
    RunResult run = runConsole([] {
        playMusic("l20");
        playMusic("o2");
        playMusic("a");
    });
    // Stops the test here if entries are missing, since the lines below index the first one.
    ASSERT_EQ(run.events("queue").size(), 2u);
    EXPECT_EQ(run.events("queue")[0].number("ticks"), 52);
    EXPECT_EQ(run.events("queue")[0].number("divisor"), 2711);
}

struct NoteTime {
    int tempo, length, units, sound, soundTicks, gap, gapTicks;
};

TEST(NoteTimes, WorkedTable) {
    const NoteTime times[] = {
        {255, 4, 94, 82, 123, 11, 16}, {255, 8, 47, 41, 61, 5, 7},   {255, 2, 188, 164, 246, 23, 34},
        {120, 20, 40, 35, 52, 5, 7},   {120, 4, 200, 175, 262, 25, 37},
    };
    for (const auto& t : times) {
        // The rows fit 96000 / (tempo * length), rounded down: 96000 / (255 * 4) gives 94.
        const auto units = noteUnits(t.tempo, t.length, 0);
        // Normal sounds for seven eighths and rests for one eighth, each rounded down, so the
        // parts can fall short of the whole: 94 units give 82 and 11, which make 93.
        const auto parts = splitNote(units, Articulation::Normal);
        EXPECT_EQ(units, unsigned(t.units)) << t.tempo << "," << t.length;
        EXPECT_EQ(parts.sound, unsigned(t.sound));
        EXPECT_EQ(parts.gap, unsigned(t.gap));
        // A unit is one and a half ticks, rounded down: 175 units give 262.
        EXPECT_EQ(ticksFor(parts.sound), t.soundTicks);
        EXPECT_EQ(ticksFor(parts.gap), t.gapTicks);
    }
    // Each dot adds half of what was added before: 200 + 100, then + 50.
    EXPECT_EQ(noteUnits(120, 4, 1), 300u);
    EXPECT_EQ(noteUnits(120, 4, 2), 350u);
    // 90000 ticks would not fit in 16 bits, so the result is held at 65535.
    EXPECT_EQ(ticksFor(60000), 65535);
}

TEST(NoteTimes, PitchesAndDivisors) {
    struct Pitch {
        // Notes count from C = 0 to B = 11, and octaves from 0 to 6.
        int note, octave, hz, divisor;
    } pitches[] = {{0, 0, 65, 18356}, {11, 6, 7902, 150}, {9, 2, 440, 2711}, {0, 2, 262, 4554},
                   {0, 4, 1047, 1139}, {11, 4, 1976, 603}, {4, 3, 659, 1810}, {8, 3, 831, 1435},
                   {9, 3, 880, 1355}, {11, 3, 988, 1207}, {3, 1, 156, 7648}};
    for (const auto& p : pitches) {
        EXPECT_EQ(notePitch(p.note, p.octave), p.hz) << p.note << " in octave " << p.octave;
        // The divisor falls as the pitch rises and is rounded down: the rows fit 1193180 / hz, so
        // 440 gives 2711.
        EXPECT_EQ(divisorFor(p.hz), p.divisor);
    }
    EXPECT_EQ(divisorFor(0), 18);
    EXPECT_EQ(divisorFor(20000), 59);
    EXPECT_EQ(divisorFor(30000), 39);
    EXPECT_EQ(divisorFor(37), 32248);
    // 37 is the lowest pitch accepted apart from 0, so 36 checks the edge.
    for (int bad : {1, 36, -1, -32768}) EXPECT_THROW(divisorFor(bad), RuntimeError) << bad;
}

}  // namespace
}  // namespace console
