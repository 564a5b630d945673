// keyorgan through a real sound server: a private PulseAudio with a null sink, whose monitor
// is recorded while the test stops the server for two seconds (SIGSTOP) and lets it go on.
// The notes played after that must be back at the latency they had before the stall within
// a few notes, not queued behind by the time the server stood still.
//
// The recording's sample count is the null sink's clock, which follows real time across the
// stall (the sink renders the time it missed as soon as it runs again). Each note's onset in
// the recording, less its timer entry on the program's clock, is its latency plus one
// constant (where the recording started); the notes before the stall give that constant.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "program_runner.h"
#include "pulse_server.h"

namespace console::testing {
namespace {

using namespace std::chrono_literals;

TEST(KeyorganPulseAudio, NotesAfterAStalledServerAreBackOnTimeWithinThreeNotes) {
    for (const char* tool : {"pulseaudio", "pactl", "parec", "pacat"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
    const auto dir = scratchDir("keyorgan-pulse");
    std::string why;
    auto server = std::make_unique<PulseServer>(dir / "pulse");
    if (!server->ready(why)) GTEST_SKIP() << why;
    server->keepAwake();

    const auto recording = dir / "monitor.raw";
    auto recorder = std::make_unique<Child>(Launch{
        .argv = {"parec", "--device=null.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--latency-msec=10"},
        .env = server->env(),
        .out = recording.string()});
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(recording) && std::filesystem::file_size(recording) > 9600; }))
        << "the monitor is not being recorded";

    // Three notes before the stall, twelve after it, 250 ms apart; keyorgan's notes last
    // 89 ms (length 20 at tempo 120).
    std::vector<double> before = {600, 850, 1100}, after;
    std::string script;
    for (double at : before) script += std::to_string(int(at)) + " " + std::to_string(1 + int(at) / 250 % 7) + "\n";
    for (int i = 0; i < 12; ++i) after.push_back(4500 + 250 * i);
    for (double at : after) script += std::to_string(int(at)) + " " + std::to_string(1 + int(at) / 250 % 7) + "\n";
    script += "7700 0\n";
    writeFile(dir / "keys", script);
    auto env = server->env();
    env.insert({{"CONSOLE_CLOCK", "real"},
                {"CONSOLE_AUDIO", "device"},
                {"CONSOLE_VERBOSE", "1"},
                {"CONSOLE_KEYS", (dir / "keys").string()},
                {"CONSOLE_TRACE", (dir / "trace").string()}});
    Child organ(Launch{.argv = {programPath("keyorgan")}, .env = env, .out = (dir / "out").string(), .err = (dir / "out").string()});

    // The server stops once the third note has been taken by the sound timer, 200 ms later,
    // for two seconds; the notes after it are scripted from 4.5 s, a second after it goes on
    // even if the stop came late on a busy machine.
    const auto entries = [&] {
        std::vector<TraceLine> counted;
        for (const auto& e : eventsOf(traceSoFar(dir / "trace"), "entry"))
            if (e.number("kind") == 1) counted.push_back(e);
        return counted;
    };
    ASSERT_TRUE(waitFor([&] { return entries().size() >= 3; })) << readFile((dir / "out").string());
    std::this_thread::sleep_for(200ms);
    const double stoppedAt = traceMs(traceSoFar(dir / "trace").back());
    kill(server->pid(), SIGSTOP);
    std::this_thread::sleep_for(2s);
    kill(server->pid(), SIGCONT);
    ASSERT_TRUE(organ.waitEnd(30s)) << "keyorgan did not end";
    EXPECT_TRUE(organ.exitedWith(0)) << organ.how() << "\n" << readFile((dir / "out").string());
    std::this_thread::sleep_for(300ms);  // the last note reaches the monitor
    recorder->stop();
    server.reset();

    const auto trace = readTrace(dir / "trace");
    std::vector<double> entryMs;
    for (const auto& e : eventsOf(trace, "entry"))
        if (e.number("kind") == 1) entryMs.push_back(traceMs(e));
    ASSERT_EQ(entryMs.size(), before.size() + after.size());
    ASSERT_LT(stoppedAt, after.front() - 1000) << "the server was stopped too late for the notes after it";

    const std::string bytes = readFile(recording.string());
    Wav wav;
    wav.rate = 48000;
    wav.samples.resize(bytes.size() / 2);
    std::memcpy(wav.samples.data(), bytes.data(), wav.samples.size() * 2);
    const auto tones = findTones(wav);
    std::filesystem::remove_all(dir);
    ASSERT_GE(tones.size(), before.size());
    // The notes before the stall are the first tones, each where its entry puts it: each
    // starts with the first buffer the device takes after it, so two may be a buffer (10 ms)
    // and a late callback further apart or closer than their entries.
    for (std::size_t i = 1; i < before.size(); ++i)
        ASSERT_NEAR((tones[i].start - tones[0].start) * 1000, entryMs[i] - entryMs[0], 25) << "note " << i + 1 << " before the stall";

    // Each note's onset in the recording, in ms from its start, less the note's timer entry.
    // The notes before the stall fix the constant; every later note is measured against it:
    // the first onset not earlier than where it would lie at that latency, less a margin.
    std::vector<double> offsets;
    for (std::size_t i = 0; i < before.size(); ++i) offsets.push_back(tones[i].start * 1000 - entryMs[i]);
    const double constant = *std::min_element(offsets.begin(), offsets.end());
    for (std::size_t i = before.size(); i < entryMs.size(); ++i) {
        const auto heard = std::find_if(tones.begin(), tones.end(),
                                        [&](const Tone& t) { return t.start * 1000 - entryMs[i] >= constant - 30; });
        const int n = static_cast<int>(i - before.size()) + 1;
        ASSERT_NE(heard, tones.end()) << "note " << n << " after the stall was never heard";
        const double late = heard->start * 1000 - entryMs[i] - constant;
        std::printf("note %d after the stall: %.1f ms later than before it\n", n, late);
        // The server's stall is the device's, not the notes': from the fourth note on each
        // starts within 40 ms of the latency before it, four device buffers, room for a busy
        // machine's late callbacks. Queued behind the stall, they would be seconds late.
        if (n > 3) {
            EXPECT_LT(late, 40) << "note " << n << " after the stall";
        }
    }
}

}  // namespace
}  // namespace console::testing
