// How the built programs end when something goes wrong around them: no sound device, or one
// that fails while it plays; no display, or the window closed mid-frame; SIGINT, SIGTERM and
// SIGHUP in every state of every program; a crash signal. Each end is the exit sequence's
// (exit code 0, the speaker off, nothing running on afterwards) or, for a crash, the signal's
// own with the terminal put back. The programs run on the real clock, the moment to strike
// found by watching their trace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#if CONSOLE_WITH_SDL
#include "console/platform/sdl/audio_speaker.h"
#endif
#include "program_runner.h"
#include "tmux_session.h"
#include "xvfb_session.h"

namespace console::testing {
namespace {

using namespace std::chrono_literals;
using Trace = std::vector<TraceLine>;

// How long a program may take to be gone once it has been told to end at once. A program
// that waited for a key instead would end only with its key script, 30 s after its start,
// so the bound can leave room for the sanitizer builds, which run several times slower, on
// a busy machine with the suite's tests side by side: a ThreadSanitizer closetfast takes
// up to seconds there to tear down its window's renderer and its own shadow memory.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kGoneMs = 12000;
constexpr std::size_t kSideBySide = 3;  // programs run at once by one test
#else
constexpr double kGoneMs = 4000;
constexpr std::size_t kSideBySide = 27;
#endif
// How late a busy machine may wake a program's main thread or its sound timer's thread: a
// time slice of the scheduler, with the sanitizers' slowdown on top.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kWakeMs = 25;
#else
constexpr double kWakeMs = 12;
#endif
// How long a test waits for a program's end before it gives up on it.
constexpr auto kEndCeiling = std::chrono::seconds(20);
// How long a process may stay after its exit event: no close of a device may hold it up
// (a stuck sound device's close gives up after two seconds).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kLingerMs = 3000;
#else
constexpr double kLingerMs = 1000;
#endif

// ---- Reading the trace -------------------------------------------------------------------

std::vector<std::string> textsOf(const Trace& trace) {
    std::vector<std::string> texts;
    for (const auto& line : eventsOf(trace, "text")) texts.push_back(unquote(line.field("text")));
    return texts;
}

// The lines before "*Break*" (all of them when there is none).
Trace beforeBreakText(const Trace& trace) {
    return {trace.begin(), std::find_if(trace.begin(), trace.end(), [](const TraceLine& l) {
                return l.is("text") && unquote(l.field("text")) == "*Break*";
            })};
}

// The last lines up to *Break*, for a failure's message.
std::string tail(const Trace& trace) {
    const Trace before = beforeBreakText(trace);
    std::string text;
    for (std::size_t i = before.size() > 6 ? before.size() - 6 : 0; i < std::min(trace.size(), before.size() + 2); ++i)
        text += trace[i].text + "\n";
    return text;
}

// "soundOn" or "soundOff", whichever the speaker did last; "" when it did neither.
std::string lastSpeakerEvent(const Trace& trace) {
    for (auto it = trace.rbegin(); it != trace.rend(); ++it)
        if (it->is("soundOn") || it->is("soundOff")) return unquote(it->ev());
    return "";
}
bool sounding(const Trace& trace) { return lastSpeakerEvent(trace) == "soundOn"; }

bool called(const Trace& trace, const std::string& op) {
    return std::any_of(trace.begin(), trace.end(), [&](const TraceLine& l) { return l.is("call") && l.field("op") == "\"" + op + "\""; });
}
bool took(const Trace& trace, const std::string& key) {
    return std::any_of(trace.begin(), trace.end(), [&](const TraceLine& l) { return l.is("key") && unquote(l.field("key")) == key; });
}

// Every end through the exit sequence: one exit event, with code 0 and the expected way, as
// the trace's last line (no sound tick ran on after it), and the speaker off before it.
void expectCleanEnd(const Trace& trace, const std::string& how) {
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(exitHow(trace), how);
    EXPECT_TRUE(trace.back().is("exit")) << "after the exit: " << trace.back().text;
    EXPECT_EQ(trace.back().field("code"), "0");
    EXPECT_NE(lastSpeakerEvent(trace), "soundOn") << "the speaker was left sounding";
}

// The sound timer kept time up to the break at `breakMs`: every entry taken exactly when the
// one before it had run its ticks, in the order the music was queued, the one sounding at the
// break the one due then, and the break acted on within a few milliseconds.
[[maybe_unused]] void expectTimingKept(const Trace& trace, double breakMs) {
    const Trace before = beforeBreakText(trace);
    ASSERT_LT(before.size(), trace.size()) << "no *Break*";
    const double brokeAt = traceMs(trace[before.size()]);
    EXPECT_GE(brokeAt, breakMs);
    EXPECT_LT(brokeAt, breakMs + 10 + kWakeMs) << "the break was acted on late";
    const auto entries = eventsOf(before, "entry");
    const auto queued = eventsOf(before, "queue");
    ASSERT_GE(entries.size(), 3u);
    ASSERT_LE(entries.size(), queued.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].field("divisor"), queued[i].field("divisor")) << "entry " << i;
        if (i > 0) {
            EXPECT_EQ(entries[i].t(), entries[i - 1].t() + static_cast<Clocks>(entries[i - 1].number("ticks")) * 2048)
                << "entry " << i << " off the tick grid";
        }
    }
    const auto& last = entries.back();
    EXPECT_LE(traceMs(last), brokeAt);
    EXPECT_GT(traceMs(last) + last.number("ticks") * 2048 * 1000.0 / kClocksPerSecond + 2 + kWakeMs, brokeAt)
        << "the sound timer had fallen behind";
}

// ---- Programs and their states -------------------------------------------------------

std::string keyFile(const std::filesystem::path& dir, const std::string& script) {
    writeFile(dir / "keys", script);
    return (dir / "keys").string();
}

const std::map<std::string, std::string> kRealOffscreenSilent = {
    {"CONSOLE_CLOCK", "real"}, {"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> env,
                                        const std::map<std::string, std::string>& more) {
    for (const auto& [k, v] : more) env[k] = v;
    return env;
}

bool graphical(const std::string& program) { return program != "keyorgan" && program != "tunebox"; }

// A state a program can be caught in. `keys` leads it there (and keeps its input open long
// after); `in` tells from the trace so far that it is there, and from the trace up to
// "*Break*" that the signal was acted on there. A key "x" typed at once is taken by the
// state's own first pollKey, and so marks the state's start.
struct ProgramState {
    const char* name;
    const char* program;
    const char* keys;
    bool (*in)(const Trace&);
};

// In the closet's bump pause: its tones have begun since the last clearScreen.
bool inBumpPause(const Trace& t) {
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        if (!it->is("call")) continue;
        if (it->field("op") == "\"clearScreen\"") return false;
        if (it->field("op") == "\"playTone\"") return true;
    }
    return false;
}

const ProgramState kStates[] = {
    {"sawscene waiting", "sawscene", "0 x\n30000\n", [](const Trace& t) { return took(t, "x") && !called(t, "playTone"); }},
    {"sawscene animating", "sawscene", "0 space\n30000\n", [](const Trace& t) { return called(t, "playTone"); }},
    {"closetfast standing", "closetfast", "0 x\n30000\n", [](const Trace& t) { return took(t, "x") && !called(t, "playTone"); }},
    {"closetfast bump pause", "closetfast", "0 x space\n30000\n", inBumpPause},
    {"closetslow standing", "closetslow", "0 x\n30000\n", [](const Trace& t) { return took(t, "x") && !called(t, "playTone"); }},
    {"closetslow bump pause", "closetslow", "0 x space\n30000\n", inBumpPause},
    {"keyorgan idle", "keyorgan", "0 x\n30000\n", [](const Trace& t) { return took(t, "x") && !sounding(t); }},
    {"keyorgan playing", "keyorgan", "0 1 2 3 4 5 6 7 1 2 3 4 5 6 7\n30000\n", sounding},
    {"tunebox playing", "tunebox", "30000\n", sounding},
};

const ProgramState& state(const std::string& name) {
    return *std::find_if(std::begin(kStates), std::end(kStates), [&](const auto& s) { return s.name == name; });
}

// What one program did after a signal.
struct SignalRun {
    std::string label;
    const ProgramState* state = nullptr;
    bool reached = false;
    bool ended = false;
    double endMs = 0;  // from the signal to the end
    bool exitedZero = false;
    std::string how;
    Trace trace;
    std::string out, err;
};

SignalRun signalInState(const ProgramState& s, int sig) {
    SignalRun run;
    run.label = std::string(s.name) + ", " + strsignal(sig);
    run.state = &s;
    const ScratchFolder scratch("fault-signal");
    const auto& dir = scratch.path;
    RunningProgram program(programPath(s.program), with(kRealOffscreenSilent, {{"CONSOLE_KEYS", keyFile(dir, s.keys)}}), dir);
    run.reached = program.waitForTrace(s.in);
    if (run.reached) {
        kill(program.pid(), sig);
        const auto sent = RunningProgram::Clock::now();
        run.ended = program.waitEnd(kEndCeiling);
        run.endMs = msBetween(sent, program.endedAt());
    }
    program.waitEnd(0ms);
    run.exitedZero = program.exitedWith(0);
    run.how = program.how();
    run.trace = program.trace();
    run.out = program.out();
    run.err = program.err();
    return run;
}

// Guards the signal handling of the console (signals.cpp, the Hangup key event and the break
// sequence it runs): without the handlers the programs die of the signal with the speaker
// on; without the Hangup exception of the exit sequence they would wait for a key.
TEST(FaultSignals, EverySignalInEveryStateEndsThroughTheExitSequence) {
    // The runs go side by side, a few at a time in the slower sanitizer builds.
    std::vector<std::function<SignalRun()>> cases;
    for (const ProgramState& s : kStates)
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) cases.push_back([&s, sig] { return signalInState(s, sig); });
    std::vector<SignalRun> done;
    for (std::size_t first = 0; first < cases.size(); first += kSideBySide) {
        std::vector<std::future<SignalRun>> batch;
        for (std::size_t i = first; i < std::min(cases.size(), first + kSideBySide); ++i)
            batch.push_back(std::async(std::launch::async, cases[i]));
        for (auto& future : batch) done.push_back(future.get());
    }
    double slowest = 0;
    for (const SignalRun& run : done) {
        SCOPED_TRACE(run.label);
        ASSERT_TRUE(run.reached) << "the state was never reached; " << run.how;
        ASSERT_TRUE(run.ended) << "still running 20 s after the signal";
        slowest = std::max(slowest, run.endMs);
        EXPECT_LT(run.endMs, kGoneMs) << "the process took this long to go";
        EXPECT_TRUE(run.exitedZero) << run.how;
        expectCleanEnd(run.trace, "hangup");
        EXPECT_EQ(textsOf(run.trace), std::vector<std::string>{"*Break*"}) << "only *Break*, no wait for a key";
        EXPECT_TRUE(run.state->in(beforeBreakText(run.trace))) << "the signal was acted on outside the state:\n" << tail(run.trace);
        // A text screen takes *Break* on standard output; a graphics screen draws it.
        EXPECT_EQ(run.out, graphical(run.state->program) ? "" : "*Break*");
        EXPECT_EQ(run.err, "");
    }
    std::printf("[ signals ] %zu runs (9 states x SIGINT, SIGTERM, SIGHUP); slowest end %.1f ms after its signal\n",
                done.size(), slowest);
}

// ---- On a terminal ---------------------------------------------------------------------

// A program in a tmux pane, on the real clock, offscreen and silent, its pid known.
class TerminalRun {
public:
    bool start(const std::string& program, const std::string& keys) {
        if (!tmuxInstalled()) return false;
        const std::string dir = session_.dir();
        writeFile(dir + "/keys", keys);
        std::string env = "env -i PATH=/usr/bin:/bin TERM=\"$TERM\" CONSOLE_CLOCK=real CONSOLE_VIDEO=offscreen CONSOLE_AUDIO=none";
        env += " CONSOLE_KEYS=" + dir + "/keys CONSOLE_TRACE=" + dir + "/trace";
        // The inner shell writes its process id, then becomes the program.
        started_ = session_.start(env + " sh -c 'echo $$ > " + dir + "/pid.part && mv " + dir + "/pid.part " + dir +
                                  "/pid && exec \"$0\"' " + programPath(program)) &&
                   waitFor([&] { return !readFile(dir + "/pid").empty(); });
        if (started_) pid_ = std::stoi(readFile(dir + "/pid"));
        return started_;
    }
    bool waitForTrace(bool (*ready)(const Trace&)) {
        return waitFor([&] { return ready(trace()); }, 5s);
    }
    // The program is gone: no process of that id remains, threads and all.
    bool gone() const { return kill(pid_, 0) != 0 && errno == ESRCH; }

    Trace trace() const { return traceSoFar(session_.dir() + "/trace"); }
    TmuxSession session_;
    int pid_ = 0;
    bool started_ = false;
};

// Guards the terminal side of the same handling: raw mode undone on the way out, and the
// exit sequence's "no wait after a signal" where a break would otherwise wait for a key.
TEST(FaultSignals, OnATerminalTheSettingsComeBackAndNothingWaits) {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    const struct {
        int sig;
        const char* state;
    } cases[] = {{SIGINT, "closetslow bump pause"}, {SIGTERM, "sawscene animating"}, {SIGHUP, "tunebox playing"}};
    for (const auto& c : cases) {
        const ProgramState& s = state(c.state);
        SCOPED_TRACE(std::string(s.name) + ", " + strsignal(c.sig));
        TerminalRun run;
        ASSERT_TRUE(run.start(s.program, s.keys)) << run.session_.pane();
        ASSERT_TRUE(run.waitForTrace(s.in)) << run.session_.pane();
        ASSERT_EQ(kill(run.pid_, c.sig), 0);
        run.session_.expectEndWithSettingsRestored(0);
        EXPECT_TRUE(run.gone());
        const Trace trace = run.trace();
        expectCleanEnd(trace, "hangup");
        EXPECT_EQ(textsOf(trace), std::vector<std::string>{"*Break*"});
        EXPECT_TRUE(s.in(beforeBreakText(trace)));
        EXPECT_EQ(run.session_.pane().find("Hit any key"), std::string::npos) << run.session_.pane();
    }
}

// Guards the crash handler (signals.cpp: restore the terminal, then die of the signal): a
// crash is not turned into an orderly end, but it must not leave the terminal raw.
TEST(FaultSignals, ACrashSignalRestoresTheTerminalAndStillKills) {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    for (int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        const ProgramState& s = state("keyorgan idle");
        TerminalRun run;
        ASSERT_TRUE(run.start(s.program, s.keys)) << run.session_.pane();
        ASSERT_TRUE(run.waitForTrace(s.in));
        ASSERT_EQ(kill(run.pid_, sig), 0);
        run.session_.expectEndWithSettingsRestored(128 + sig);
        EXPECT_TRUE(run.gone());
        const Trace trace = run.trace();
        EXPECT_TRUE(took(trace, "x")) << "the trace up to the crash is kept";
        EXPECT_TRUE(eventsOf(trace, "exit").empty()) << "a crash does not run the exit sequence";
    }
}

// The window and the audio device exist only in a build with SDL.
#if CONSOLE_WITH_SDL

// ---- The display ---------------------------------------------------------------------

// Guards the check of the screen before the start: with no display to open a window on
// (none named, or one named that does not answer) the graphics programs do not start. They
// say why in one line with the way out (no word of the sound device that did not open
// either: they do not play), write nothing on standard output, create none of their
// output files, and exit 2, as for any setting that cannot be met. Offscreen they
// run; keyorgan and tunebox, which never leave the text screen, run without a display.
TEST(FaultDisplay, NoDisplayStopsTheGraphicsProgramsBeforeTheStart) {
    const std::map<std::string, std::string> displays[] = {{}, {{"DISPLAY", ":7777"}}};
    for (const std::string program : {"sawscene", "closetfast", "closetslow"})
    for (const auto& display : displays)
    for (const char* video : {"", "window"}) {
        SCOPED_TRACE(program + (display.empty() ? ", no DISPLAY" : ", DISPLAY=:7777") + ", CONSOLE_VIDEO=" + video);
        const ScratchFolder scratch("fault-display");
        const auto& dir = scratch.path;
        std::map<std::string, std::string> settings = with(
            {{"CONSOLE_CLOCK", "real"}, {"SDL_AUDIODRIVER", "nosuchdriver"}, {"CONSOLE_RECORD", (dir / "screen.png").string()},
             {"CONSOLE_KEYLOG", (dir / "keys.log").string()}, {"CONSOLE_KEYS", keyFile(dir, "0 space\n300 space\n")}},
            display);
        if (*video) settings["CONSOLE_VIDEO"] = video;
        RunningProgram run(programPath(program), settings, dir);
        ASSERT_TRUE(run.waitEnd(kEndCeiling)) << "hangs without a display";
        EXPECT_TRUE(run.exitedWith(2)) << run.how();
        EXPECT_EQ(run.out(), "");
        const std::string err = run.err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind(program + ": cannot show the 640x480 screen: ", 0), 0u) << err;
        EXPECT_TRUE(err.ends_with("; CONSOLE_VIDEO=offscreen runs without a display\n")) << err;
        for (const char* file : {"trace", "screen.png", "keys.log"})
            EXPECT_FALSE(std::filesystem::exists(dir / file)) << file << " was created";
    }
    const struct {
        std::string program, video, keys, how;
    } runs[] = {
        {"sawscene", "offscreen", "0 space\n300 space\n", "end"},
        {"closetfast", "offscreen", "0 space\n500\n", "input"},
        {"closetslow", "offscreen", "0 space\n500\n", "input"},
        {"keyorgan", "", "0 1\n100 0\n", "end"},
        {"tunebox", "", "300 break\n", "break"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.program + ", no DISPLAY, CONSOLE_VIDEO=" + r.video);
        const ScratchFolder scratch("fault-display");
        const auto& dir = scratch.path;
        std::map<std::string, std::string> settings{
            {"CONSOLE_CLOCK", "virtual"}, {"CONSOLE_AUDIO", "none"}, {"CONSOLE_KEYS", keyFile(dir, r.keys)}};
        if (!r.video.empty()) settings["CONSOLE_VIDEO"] = r.video;
        RunningProgram run(programPath(r.program), settings, dir);
        ASSERT_TRUE(run.waitEnd(kEndCeiling));
        EXPECT_TRUE(run.exitedWith(0)) << run.how() << "\n" << run.err();
        EXPECT_EQ(run.err(), "");
        expectCleanEnd(run.trace(), r.how);
    }
}

// Guards the window's close request (a Close key event ending the run through the exit
// sequence at the next step): closed while the program draws or waits on a tone, it ends at
// once, with no texts and no wait, the speaker off, and nothing left running.
TEST(FaultDisplay, ClosingTheWindowMidFrameEndsAtOnce) {
    std::string why;
    if (!xvfb::onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    auto server = xvfb::XServer::start(why);
    if (!server) GTEST_SKIP() << why;
    for (const char* name : {"sawscene animating", "closetfast standing"}) {
        const ProgramState& s = state(name);
        SCOPED_TRACE(name);
        const ScratchFolder scratch("fault-window");
        const auto& dir = scratch.path;
        RunningProgram run(programPath(s.program),
                           {{"CONSOLE_CLOCK", "real"}, {"CONSOLE_VIDEO", "window"}, {"CONSOLE_AUDIO", "none"},
                            {"DISPLAY", server->display()}, {"CONSOLE_KEYS", keyFile(dir, s.keys)}},
                           dir);
        std::string id;
        ASSERT_TRUE(run.waitForTrace([&](const Trace& t) { return s.in(t) && !(id = server->windowNamed(s.program)).empty(); }))
            << run.err();
        ASSERT_TRUE(xvfb::sendWindowDelete(server->display(), std::stoul(id)));
        const auto sent = RunningProgram::Clock::now();
        ASSERT_TRUE(run.waitEnd(kEndCeiling)) << "still running after the window was closed";
        EXPECT_LT(msBetween(sent, run.endedAt()), kGoneMs);
        EXPECT_TRUE(run.exitedWith(0)) << run.how();
        const Trace trace = run.trace();
        expectCleanEnd(trace, "close");
        EXPECT_EQ(textsOf(trace), std::vector<std::string>{});
        EXPECT_TRUE(s.in(trace));
        EXPECT_TRUE(server->windowNamed(s.program).empty());
    }
}

// The faults of an output file left by a run that ended: a WAV whose header counts exactly
// the samples it holds, a key log ended by its end line, an animated PNG of whole chunks
// ending in IEND with as many frames as its acTL says and a first image that reads.
std::string wavHeaderFault(const std::string& b) {
    const auto little32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
        return v;
    };
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return "no WAV header";
    if (little32(40) != b.size() - 44) return "header counts " + std::to_string(little32(40)) + " bytes of " + std::to_string(b.size() - 44);
    if (little32(4) != b.size() - 8) return "RIFF size " + std::to_string(little32(4)) + " for " + std::to_string(b.size());
    return "";
}
std::string apngFault(const std::filesystem::path& path) {
    const std::string b = readFile(path);
    const auto big32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
        return v;
    };
    if (b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "no PNG signature";
    std::uint32_t declared = 0, frames = 0;
    for (std::size_t at = 8; at < b.size();) {
        if (b.size() - at < 12 || big32(at) > b.size() - at - 12) return "a chunk cut at " + std::to_string(at);
        const std::string type = b.substr(at + 4, 4);
        if (type == "acTL") declared = big32(at + 8);
        if (type == "fcTL") ++frames;
        at += 12 + big32(at);
        if (type != "IEND") continue;
        if (at != b.size()) return "bytes after IEND";
        if (declared != frames) return "acTL says " + std::to_string(declared) + " frames, " + std::to_string(frames) + " are there";
        std::vector<std::uint32_t> rgb;
        int width = 0, height = 0;
        return readPng(path.string(), rgb, width, height) ? "" : "the first image does not read";
    }
    return "no IEND";
}

// Guards the window's watch on its X connection: when the X server goes, or kills the
// window's client, Xlib would end the process with status 1 behind the run's back. The run
// ends instead through its exit sequence with status 4, the trace's last line its exit
// ("display"), the sound file's header counting all its samples, the key log ended, the
// recording whole. Each way is tried a few times, at a moment the saw scene animates.
TEST(FaultDisplay, LosingTheDisplayEndsThroughTheExitSequence) {
    if (!xvfb::onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    for (const bool killServer : {true, false})
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(std::string(killServer ? "the X server killed" : "xdotool windowkill") + ", round " + std::to_string(round));
        std::string why;
        auto server = xvfb::XServer::start(why);
        if (!server) GTEST_SKIP() << why;
        const ScratchFolder scratch("fault-lost-display");
        const auto& dir = scratch.path;
        RunningProgram run(programPath("sawscene"),
                           {{"CONSOLE_CLOCK", "real"}, {"CONSOLE_VIDEO", "window"}, {"DISPLAY", server->display()},
                            {"CONSOLE_AUDIO", "wav:" + (dir / "sound.wav").string()},
                            {"CONSOLE_RECORD", (dir / "screen.png").string()}, {"CONSOLE_KEYLOG", (dir / "keys.log").string()},
                            {"CONSOLE_KEYS", keyFile(dir, "0 space\n30000\n")}},
                           dir);
        std::string id;
        ASSERT_TRUE(run.waitForTrace([&](const Trace& t) { return called(t, "playTone") && !(id = server->windowNamed("sawscene")).empty(); }))
            << run.err();
        if (killServer)
            server.reset();
        else
            ASSERT_EQ(std::system(server->x("xdotool windowkill " + id).c_str()), 0);
        ASSERT_TRUE(run.waitEnd(kEndCeiling)) << "still running after the display went";
        EXPECT_TRUE(run.exitedWith(4)) << run.how() << "\n" << run.err();
        EXPECT_EQ(run.err(), "sawscene: the display was lost\n");
        const Trace trace = run.trace();
        ASSERT_FALSE(trace.empty());
        EXPECT_TRUE(trace.back().is("exit")) << "last: " << trace.back().text;
        EXPECT_EQ(exitHow(trace), "display");
        EXPECT_NE(lastSpeakerEvent(trace), "soundOn");
        EXPECT_EQ(wavHeaderFault(readFile(dir / "sound.wav")), "");
        const std::string log = readFile(dir / "keys.log");
        EXPECT_NE(log.find(" lost\n"), std::string::npos) << log;
        EXPECT_TRUE(log.ends_with("# the end\n")) << log;
        EXPECT_EQ(apngFault(dir / "screen.png"), "");
    }
}

// ---- Sound devices -----------------------------------------------------------------------

// Late enough that the tune has taken its third entry (due 287 ms after its first) however
// slowly a sanitized tunebox on a busy machine gets to its first note.
constexpr int kBreakMs = 1000;

RunningProgram tuneboxOnDevice(const std::filesystem::path& dir, const std::map<std::string, std::string>& audio) {
    return RunningProgram(programPath("tunebox"),
                          with({{"CONSOLE_CLOCK", "real"}, {"CONSOLE_AUDIO", "device"},
                                {"CONSOLE_KEYS", keyFile(dir, std::to_string(kBreakMs) + " break\n")}},
                               audio),
                          dir);
}

// The end of a tunebox run broken at 1000 ms: exit 0 within a second of its exit event (no
// close of the device held it up), timing kept, "*Break*" written.
void expectBrokenOnTime(RunningProgram& run) {
    ASSERT_TRUE(run.waitEnd(kEndCeiling)) << "still running";
    EXPECT_TRUE(run.exitedWith(0)) << run.how();
    const Trace trace = run.trace();
    expectCleanEnd(trace, "break");
    expectTimingKept(trace, kBreakMs);
    EXPECT_EQ(run.out(), "*Break*");
    if (!eventsOf(trace, "exit").empty()) {
        EXPECT_LT(run.msSinceStart(run.endedAt()) - traceMs(eventsOf(trace, "exit")[0]), kLingerMs)
            << "the process lingered after its exit sequence";
    }
}

// Guards the fall-back to a silent speaker when no device opens (the audio table's order)
// and what it tells: one line at the start that the run plays silently, the reasons instead
// when CONSOLE_VERBOSE asks, nothing when silence or a file was asked for. Tried with a
// driver that SDL does not have, and with the console's own choice of drivers on a machine
// without a sound server (and, in CI, without a sound card), where a driver that took
// seconds to give up would make the break late.
TEST(FaultAudio, NoDeviceRunsOnSilentlyAndOnTime) {
    const std::pair<const char*, std::map<std::string, std::string>> machines[] = {
        {"SDL_AUDIODRIVER=nosuchdriver", {{"SDL_AUDIODRIVER", "nosuchdriver"}}},
        {"no sound server", {{"PULSE_SERVER", "unix:/nonexistent/pulse"}, {"PIPEWIRE_REMOTE", "/nonexistent/pipewire"}}},
    };
    const struct {
        const char* name;
        std::map<std::string, std::string> settings;
        const char* says;  // the whole of standard error, or the start of its one line
        bool whole;
    } asked[] = {
        {"CONSOLE_AUDIO unset", {{"CONSOLE_AUDIO", ""}}, "tunebox: no sound device; playing silently (CONSOLE_VERBOSE=1 says why)\n",
         true},
        {"CONSOLE_AUDIO=device", {{"CONSOLE_AUDIO", "device"}},
         "tunebox: no sound device; playing silently (CONSOLE_VERBOSE=1 says why)\n", true},
        {"CONSOLE_VERBOSE=1", {{"CONSOLE_VERBOSE", "1"}}, "tunebox: no sound: ", false},
        {"CONSOLE_AUDIO=none", {{"CONSOLE_AUDIO", "none"}}, "", true},
        {"CONSOLE_AUDIO=wav:", {{"CONSOLE_AUDIO", "wav:"}}, "", true},
    };
    for (const auto& [machine, settings] : machines)
    for (const auto& a : asked) {
        SCOPED_TRACE(std::string(machine) + ", " + a.name);
        const ScratchFolder scratch("fault-audio");
        const auto& dir = scratch.path;
        std::map<std::string, std::string> audio = with(settings, a.settings);
        if (audio.count("CONSOLE_AUDIO") && audio["CONSOLE_AUDIO"] == "wav:") audio["CONSOLE_AUDIO"] = "wav:" + (dir / "t.wav").string();
        RunningProgram run = tuneboxOnDevice(dir, audio);
        expectBrokenOnTime(run);
        const std::string err = run.err();
        if (a.whole) {
            EXPECT_EQ(err, a.says);
        } else {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(err.rfind(a.says, 0), 0u) << err;
        }
    }
}

// The reading end of a FIFO that SDL's disk driver writes to: takes `bytes` of sound (or
// gives up after a second), then goes away. Tells the peak sample it saw.
class LeavingReader {
public:
    LeavingReader(const std::string& fifo, std::size_t bytes) : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {
        thread_ = std::thread([this, bytes] {
            std::vector<char> got;
            const auto until = std::chrono::steady_clock::now() + 1s;
            while (got.size() < bytes && std::chrono::steady_clock::now() < until) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                char buf[4096];
                const ssize_t n = read(fd_, buf, sizeof buf);
                if (n > 0) got.insert(got.end(), buf, buf + n);
            }
            for (std::size_t i = 0; i + 1 < got.size(); i += 2) {
                std::int16_t s;
                std::memcpy(&s, &got[i], 2);
                peak_ = std::max(peak_, std::abs(int{s}));
            }
            taken_ = got.size();
            close(fd_);
        });
    }
    ~LeavingReader() {
        if (thread_.joinable()) thread_.join();
    }
    int peak() {
        if (thread_.joinable()) thread_.join();
        return peak_;
    }
    std::size_t taken() const { return taken_; }

private:
    int fd_;
    std::thread thread_;
    int peak_ = 0;
    std::size_t taken_ = 0;
};

// Guards the speaker's independence from its device: the sound timer runs on the program's
// clock, and the speaker's close ends as soon as the tail is rendered. SDL gives the program
// no word of the failed write (it marks the device as removed, an event nothing here reads)
// and goes on calling back at the device's pace, so the program keeps its timing, plays on
// into nothing from the failure on, and ends as it would have. Were the close to wait for a
// device position that no longer moves, the end would come two seconds late.
TEST(FaultAudio, ADeviceThatFailsMidRunCostsNeitherTimeNorTheEnd) {
    const struct {
        const char* name;
        bool fifo;  // else /dev/full
    } cases[] = {{"a FIFO whose reader leaves after 0.1 s", true}, {"/dev/full", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder scratch("fault-audio");
        const auto& dir = scratch.path;
        const std::string file = c.fifo ? (dir / "sound").string() : "/dev/full";
        if (c.fifo) {
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        }
        std::optional<LeavingReader> reader;
        if (c.fifo) reader.emplace(file, 9600);  // 0.1 s of 48000 Hz 16-bit mono
        RunningProgram run = tuneboxOnDevice(dir, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}});
        expectBrokenOnTime(run);
        if (reader) {
            EXPECT_GT(reader->peak(), 1000) << "the device was not playing the tune when it failed";
            EXPECT_GE(reader->taken(), 9600u);
        }
    }
}

// Guards AudioSpeaker::close against a device that stops taking samples altogether (here the
// disk driver blocked for ever on a FIFO that nobody reads): SDL would wait for its stuck
// thread for ever, so close leaves the device paused and returns after its two-second wait.
// The program itself can still be held at exit by SDL's stdio file on that FIFO (the C
// library flushes it), which no part of the console can reach.
std::string closeReturnsOnAStuckDevice(const std::string& fifo) {
    signal(SIGPIPE, SIG_IGN);
    alarm(8);  // a close that never returns fails the test instead of hanging it
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", fifo.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    auto now = [start] {
        return static_cast<Clocks>(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * kClocksPerSecond);
    };
    std::string why;
    auto speaker = platform::AudioSpeaker::open(now, why);
    if (!speaker) return " no speaker: " + why;
    speaker->sound(now(), 2711);
    // Stuck once the frame count stops growing: the pipe and stdio's buffer are full.
    std::uint64_t frames = 0;
    for (int still = 0; still < 20; std::this_thread::sleep_for(10ms)) {
        const std::uint64_t f = speaker->stats().frames;
        still = f == frames ? still + 1 : 0;
        frames = f;
    }
    const auto closing = std::chrono::steady_clock::now();
    speaker->close(now());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
    std::fprintf(stderr, "close took %.2f s after %llu frames\n", seconds, static_cast<unsigned long long>(frames));
    return seconds < 3 ? "" : " close took " + std::to_string(seconds) + " s";
}

TEST(FaultAudio, CloseGivesUpOnADeviceThatStoppedTakingSamples) {
    const ScratchFolder scratch("fault-stuck");
    const auto& dir = scratch.path;
    const std::string fifo = (dir / "sound").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader that never reads, on a pipe of one page, fills at once.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    EXPECT_EXIT(
        {
            const std::string faults = closeReturnsOnAStuckDevice(fifo);
            std::fprintf(stderr, "faults:%s\n", faults.c_str());
            std::_Exit(faults.empty() ? 0 : 1);  // no exit flush of the driver's file
        },
        ::testing::ExitedWithCode(0), "faults:\n");
    close(reader);
}

#endif  // CONSOLE_WITH_SDL

}  // namespace
}  // namespace console::testing
