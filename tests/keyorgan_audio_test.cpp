// keyorgan on the real clock with its sound on SDL's disk audio driver: the notes in the
// device's own output have their pitches and lengths, and each follows its key by one sound
// tick in the program and at most a buffer of the device, however far the device itself
// falls behind.
//
// The disk driver's sample clock runs one to a few per cent slower than the real clock (more
// on a busy machine), and the speaker's time mapping follows it by at most 3 % of elapsed
// time, so positions in the file are not real time. Latency is therefore taken on the real
// clock, from when each note's first sample was handed to the device (keyorgan_disk_audio.h).
#include <gtest/gtest.h>

#include <algorithm>

#include "keyorgan_disk_audio.h"

namespace console::testing {
namespace {

constexpr double kTickMs = 2048.0 * 1000 / kClocksPerSecond;
constexpr double kBufferMs = kDeviceBufferFrames * 1000 / kDiskRate;
constexpr double kSlew = 0.03;  // the most the speaker's mapping moves, per unit of time

// How late a busy machine may wake the program's poll loop, its sound timer's thread or the
// device's callback: a time slice of the scheduler, with the sanitizers' slowdown on top. A
// poll loop or a timer that waited a clock tick (55 ms) would still be caught. A callback
// that comes late lets the mapping move by its slew of that late time as well.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kWakeMs = 25;
#else
constexpr double kWakeMs = 12;
#endif

struct Played {
    const char* keys;
    double at;  // ms
    long divisor;
};
const Played kPlayed[] = {{"1", 200, 1139}, {"g 6", 500, 2711}, {"d 1", 800, 18356}, {"l 7", 1100, 150}};

const DiskRun& organRun() {
    static const DiskRun run = [] {
        std::string script;
        std::vector<double> keys;
        for (const auto& p : kPlayed) {
            script += std::to_string(static_cast<int>(p.at)) + " " + p.keys + "\n";
            keys.push_back(p.at);
        }
        return runKeyorganOnDisk(programPath("keyorgan"), script + "1500 0\n", keys);
    }();
    return run;
}

TEST(KeyorganDiskAudio, NotesHaveTheirPitchesAndLengths) {
    const DiskRun& run = organRun();
    ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
    ASSERT_EQ(run.process.output.find("no sound"), std::string::npos) << run.process.output;
    ASSERT_EQ(findTones(run.wav).size(), std::size(kPlayed)) << "one tone a note, nothing else";
    ASSERT_EQ(run.notes.size(), std::size(kPlayed));
    for (std::size_t i = 0; i < run.notes.size(); ++i) {
        const DiskNote& note = run.notes[i];
        EXPECT_EQ(note.divisor, kPlayed[i].divisor) << kPlayed[i].keys;
        const double hz = static_cast<double>(kClocksPerSecond) / kPlayed[i].divisor;
        EXPECT_NEAR(note.tone.hz, hz, hz * 0.005) << kPlayed[i].keys;
        // 52 ticks of tone; the next divisor takes over at the end of a half wave, and the
        // mapping may squeeze the note by its slew. The note's start went to the first buffer
        // the device took after the timer started; its end keeps the spacing unless that
        // would put it into a buffer already taken, and then goes to the next one: later by
        // less than a buffer, the tick the speaker was told early and a late callback. A
        // device held up while the note sounds (a busy machine) has the mapping re-anchored
        // at once when it comes back, which can take up to a buffer and a late wake off the
        // note instead.
        const double lengthMs = 52 * kTickMs, ms = (note.tone.end - note.tone.start) * 1000;
        EXPECT_GT(ms, lengthMs - 500 / hz - kSlew * (lengthMs + kWakeMs) - kBufferMs - kWakeMs) << kPlayed[i].keys;
        EXPECT_LT(ms, lengthMs + 500 / hz + kBufferMs + kTickMs + kWakeMs) << kPlayed[i].keys;
    }
}

TEST(KeyorganDiskAudio, EachNoteFollowsItsKeyByOneTickAndAtMostABuffer) {
    const DiskRun& run = organRun();
    ASSERT_EQ(run.notes.size(), std::size(kPlayed));
    ASSERT_TRUE(run.onRealClock) << "the file's writes or the trace's creation were not seen";
    std::vector<double> latency;
    for (std::size_t i = 0; i < run.notes.size(); ++i) {
        const DiskNote& note = run.notes[i];
        // The program's part: the key is taken when due (the poll loop comes round every
        // fraction of a millisecond; a busy machine may wake it late), and the timer takes
        // its note one tick later; on the real clock a program thread that a busy machine
        // holds back between the key and the sound's start costs its time as well, a few
        // milliseconds at most under the sanitizers.
        EXPECT_GE(note.takenMs, note.scriptedMs) << kPlayed[i].keys;
        EXPECT_LE(note.takenMs, note.scriptedMs + 2 * kTickMs + kWakeMs) << kPlayed[i].keys;
        EXPECT_GE(note.entryMs - note.takenMs, kTickMs) << kPlayed[i].keys;
        EXPECT_LE(note.entryMs - note.takenMs, kTickMs + 5 + kWakeMs) << kPlayed[i].keys;
        // The device's part, on the real clock: each note starts the sound timer again, and the
        // speaker, told of it when the timer starts (a tick before its entry), puts it at the
        // start of the next buffer the device takes, however far the device has fallen behind
        // the program's clock; a callback may come late. (The buffers between two of the
        // file's writes are put on the real clock by interpolation, so a late callback may
        // also make a note seem later, or earlier, by as much.)
        const double device = note.heardMs - note.entryMs;
        EXPECT_LT(device, kBufferMs + kWakeMs) << kPlayed[i].keys << ", the device " << note.deviceLagMs << " ms behind";
        latency.push_back(note.latencyMs());
    }
    const auto [first, last] = std::minmax_element(latency.begin(), latency.end());
    RecordProperty("key_to_heard_ms", std::to_string(*first) + ".." + std::to_string(*last));
    RecordProperty("device_lag_ms_at_last_note", std::to_string(run.notes.back().deviceLagMs));
    RecordProperty("device_samples_per_s", std::to_string(run.deviceRate()));
}

}  // namespace
}  // namespace console::testing
