// keyorgan, run as a program on virtual time with key scripts: pitches, note times,
// queued keys, the end key and the keys that do nothing.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace console::testing {
namespace {

constexpr Clocks kTick = kClocksPerSoundTick;

struct OrganRun {
    ProcessResult process;
    std::vector<TraceLine> trace;
    Wav wav;
    std::vector<TraceLine> events(const std::string& ev) const { return eventsOf(trace, ev); }
    // The gap after a note is an "entry" event too, so only entries of kind 1 count as notes.
    std::vector<TraceLine> notes() const {
        std::vector<TraceLine> out;
        for (const auto& e : events("entry"))
            if (e.number("kind") == 1) out.push_back(e);
        return out;
    }
};

// Each call starts a fresh process, so an octave key in one script cannot affect the next run.
// Script lines give a time in ms, then the keys due at it.
OrganRun runOrgan(const std::string& keys) {
    const auto dir = scratchDir("keyorgan");
    writeFile(dir / "keys", keys);
    OrganRun run;
    run.process = runProcess(programPath("keyorgan"), {{"CONSOLE_CLOCK", "virtual"},
                                                       {"CONSOLE_AUDIO", "wav:" + (dir / "k.wav").string()},
                                                       {"CONSOLE_TRACE", (dir / "k.jsonl").string()},
                                                       {"CONSOLE_KEYS", (dir / "keys").string()}});
    // The trace and the WAV must be loaded before the folder is removed; the returned run holds
    // its own data.
    run.trace = readTrace(dir / "k.jsonl");
    run.wav = readWav(dir / "k.wav");
    std::filesystem::remove_all(dir);
    return run;
}

TEST(Keyorgan, PlaysThePitchesOfItsKeyTable) {
    struct Case {
        const char* keys;
        int divisor;
    } cases[] = {{"1", 1139}, {"6", 677}, {"g 6", 2711}, {"d 1", 18356}, {"l 7", 150}, {"f 4", 6818}, {"k 3", 452}};
    for (const auto& c : cases) {
        // A note and its gap take 59 ticks, about 101 ms, so the end key at 600 ms comes well
        // after both and cuts nothing.
        const OrganRun run = runOrgan(std::string("100 ") + c.keys + "\n600 0\n");
        EXPECT_EQ(run.process.exitCode, 0);
        const auto notes = run.notes();
        ASSERT_EQ(notes.size(), 1u) << c.keys;
        EXPECT_EQ(notes[0].number("divisor"), c.divisor) << c.keys;
        // Each note: 52 ticks of tone, then a gap of 7.
        const auto entries = run.events("entry");
        ASSERT_EQ(entries.size(), 2u) << c.keys;
        EXPECT_EQ(entries[0].number("ticks"), 52);
        EXPECT_EQ(entries[1].number("ticks"), 7);
        // Virtual time allows an exact comparison here, where the real-clock tests need margins.
        EXPECT_EQ(entries[1].t() - entries[0].t(), 52 * kTick);
        // And the WAV holds that pitch, for that long.
        const auto tones = findTones(run.wav);
        ASSERT_EQ(tones.size(), 1u) << c.keys;
        // Divisor 1139 gives about 1047.6 Hz, and the check below then allows about 3.1 Hz either
        // way.
        const double hz = 1193180.0 / c.divisor;
        EXPECT_NEAR(tones[0].hz, hz, hz * 0.003) << c.keys;
        // A new divisor takes over at the end of the current half wave, as the timer does it.
        EXPECT_NEAR(tones[0].end - tones[0].start, 52.0 * kTick / kClocksPerSecond, 0.0005 + 0.5 / hz) << c.keys;
    }
}

TEST(Keyorgan, KeysTypedFasterThanTheNotesPlayBackToBack) {
    const OrganRun run = runOrgan("100 1 2 3 4 5\n2000 0\n");
    const auto notes = run.notes();
    ASSERT_EQ(notes.size(), 5u);
    const int divisors[] = {1139, 1015, 904, 854, 760};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].number("divisor"), divisors[i]);
        if (i > 0) {
            // 59 ticks are the 52 of tone plus the gap of 7, so no time is lost between queued
            // notes.
            EXPECT_EQ(notes[i].t() - notes[i - 1].t(), 59 * kTick) << "note " << i;
        }
    }
    EXPECT_EQ(findTones(run.wav).size(), 5u);
}

TEST(Keyorgan, ZeroEndsAtOnceAndCutsWhatIsQueued) {
    const OrganRun run = runOrgan("100 1 2 3 0\n5000\n");
    EXPECT_EQ(run.process.exitCode, 0);
    EXPECT_EQ(run.process.output, "");
    const auto keys = run.events("key");
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[3].field("key"), "\"0\"");
    const Clocks exit = run.events("exit").at(0).t();
    // 2 ms is little more than one sound tick, far less than the 52 ticks the first note alone
    // would need.
    EXPECT_LT(exit - keys[3].t(), millisecondsToClocks(2));
    EXPECT_LT(run.notes().size(), 3u) << "the third note is cut";
    // The last soundOff has the same clock count as the exit, so no tone outlasts the program.
    EXPECT_EQ(run.events("soundOff").back().t(), exit);
}

TEST(Keyorgan, OtherKeysDoNothing) {
    const OrganRun run = runOrgan("100 D F G L 8 9 space f1 up alt+d ctrl+c A 0\n");
    EXPECT_EQ(run.process.exitCode, 0);
    EXPECT_TRUE(run.events("queue").empty());
    // All 13 scripted keys, the final 0 included, were read; the empty queue is therefore not due
    // to keys that never arrived.
    EXPECT_EQ(run.events("key").size(), 13u);
}

TEST(Keyorgan, OctaveKeysChangeOnlyLaterNotes) {
    // All four keys are due at 100 ms, so g arrives while the second note is still waiting its
    // turn. That note must keep 1139, the divisor of the octave in force when its key was typed;
    // only the third gets 4554, about four times as large and so two octaves lower.
    const OrganRun run = runOrgan("100 1 1 g 1\n1000 0\n");
    const auto notes = run.notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].number("divisor"), 1139);
    EXPECT_EQ(notes[1].number("divisor"), 1139);
    EXPECT_EQ(notes[2].number("divisor"), 4554);
}

}  // namespace
}  // namespace console::testing
