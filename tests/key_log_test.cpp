// The key log (CONSOLE_KEYLOG) and its replay: the tokens and times of a key script read
// back as written; a live run on the real clock (keys from a real terminal, from
// redirected standard input) and its replay on the virtual clock leave the same trace; a
// keyorgan log renders the same WAV every time; a log edited by hand still replays; a log
// that cannot be written is said so.
#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include "console/console.h"
#include "console/keyboard/key_tokens.h"
#include "console/keyboard/scan_codes.h"
#include "console/platform/offscreen/key_script.h"
#include "console_harness.h"
#include "program_runner.h"
#include "replay_check.h"
#include "tmux_session.h"

namespace console::testing {
namespace {

TEST(KeyLogTokens, EveryKeyAndCommandReadsBackAsWritten) {
    std::vector<KeyEvent> events = {KeyEvent::of(KeyEvent::Kind::Break), KeyEvent::of(KeyEvent::Kind::Pause),
                                    KeyEvent::of(KeyEvent::Kind::Shot),  KeyEvent::of(KeyEvent::Kind::Close),
                                    KeyEvent::of(KeyEvent::Kind::Hangup)};
    // Every one-character key text and every scan code: blanks, '#', control and code
    // page 866 bytes too.
    for (int c = 0; c < 256; ++c) events.push_back(KeyEvent::key(std::string(1, static_cast<char>(c))));
    for (int s = 0; s < 256; ++s) events.push_back(KeyEvent::scan(static_cast<unsigned char>(s)));
    std::string script;
    for (const KeyEvent& event : events) {
        const std::string token = tokenFor(event);
        EXPECT_EQ(token.find_first_of(" \t#\n"), token.rfind('#', 0) == 0 ? 0 : std::string::npos) << token;
        const auto back = keyFromToken(token);
        ASSERT_TRUE(back) << token;
        EXPECT_EQ(*back, event) << token;
        script += "5 " + token + "\n";
    }
    // Names where there are names, as a person would write them.
    EXPECT_EQ(tokenFor(KeyEvent::key(" ")), "space");
    EXPECT_EQ(tokenFor(KeyEvent::key("#")), "hash");
    EXPECT_EQ(tokenFor(KeyEvent::key("\x03")), "ctrl+c");
    EXPECT_EQ(tokenFor(KeyEvent::scan(scancode::F1 + 4)), "f5");
    EXPECT_EQ(tokenFor(KeyEvent::scan(scancode::altLetter['x' - 'a'])), "alt+x");
    EXPECT_EQ(tokenFor(KeyEvent::key("\xa0")), "code+160");
    EXPECT_EQ(tokenFor(KeyEvent::scan(scancode::F11)), "scan+133");
    const KeyScript parsed = parseKeyScript(script, "all");
    ASSERT_EQ(parsed.keys.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(parsed.keys[i].event, events[i]) << i;
}

TEST(KeyLogTimes, EveryClockReadsBackExactlyAndWholeMillisecondsAsBefore) {
    std::mt19937_64 random(7);
    std::vector<Clocks> times;
    for (Clocks c = 0; c < 20000; ++c) times.push_back(c);
    for (int i = 0; i < 20000; ++i) times.push_back(random() % (kClocksPerSecond * 3600 * 24 * 365));
    for (Clocks at : times) {
        const std::string text = scriptTime(at);
        Clocks back = 0;
        ASSERT_TRUE(readScriptTime(text, back)) << text;
        ASSERT_EQ(back, at) << text;
        const auto point = text.find('.');
        EXPECT_TRUE(point == std::string::npos || text.size() - point - 1 <= 4) << text;
    }
    // Whole milliseconds keep their old meaning; decimals go to the nearest clock.
    struct Case {
        const char* text;
        std::optional<Clocks> at;
    } cases[] = {{"0", 0},          {"1000", 1193180},    {"1", 1193},         {"0.5", 597},  {"1.0000", 1193},
                 {"2.5", 2983},     {"0.0008", 1},        {"0.1234567", 147},  {"", std::nullopt},
                 {"1.", std::nullopt}, {".5", std::nullopt}, {"1.2.3", std::nullopt}, {"-1", std::nullopt},
                 {"1e3", std::nullopt}, {"+5", std::nullopt}, {"31536000001", std::nullopt}};
    for (const auto& c : cases) {
        Clocks at = 0;
        EXPECT_EQ(readScriptTime(c.text, at), c.at.has_value()) << c.text;
        if (c.at) {
            EXPECT_EQ(at, *c.at) << c.text;
        }
    }
    EXPECT_EQ(scriptTime(1193180), "1000");
    EXPECT_EQ(scriptTime(1193), "1");
}

TEST(KeyLogScript, LateLinesGiveCatchUpsAndOldScriptsReadAsBefore) {
    const KeyScript script = parseKeyScript("100 space\n250.5 late 20.25\n250.5 2 late 1\n300 # the end\n", "log");
    ASSERT_EQ(script.keys.size(), 2u);
    EXPECT_EQ(script.keys[1].at, script.catchUps[0].from);
    ASSERT_EQ(script.catchUps.size(), 2u);
    EXPECT_EQ(script.catchUps[0], (CatchUp{298892, 298892 + 24162}));
    EXPECT_EQ(script.catchUps[1], (CatchUp{298892, 298892 + 1193}));
    EXPECT_EQ(script.end, millisecondsToClocks(300));
    const KeyScript old = parseKeyScript("1000 space\n4000 space\n4100\n", "old");
    ASSERT_EQ(old.keys.size(), 2u);
    EXPECT_EQ(old.keys[1].at, millisecondsToClocks(4000));
    EXPECT_TRUE(old.catchUps.empty());
}

// The message a script is refused with; "" if it is read.
std::string refusal(const std::string& text) {
    try {
        parseKeyScript(text, "keys");
    } catch (const KeyScriptError& e) {
        return e.what();
    }
    return "";
}

// A time or a "late" of up to a day is read; beyond that the line is refused with its
// number, as a run that long is no real run (a WAV holds about 12.4 hours).
TEST(KeyLogScript, TimesAndLateAmountsGoUpToADay) {
    const Clocks day = millisecondsToClocks(86400000);
    struct Case {
        const char* text;
        int badLine;  // 0: read
    } cases[] = {
        {"86400000 1\n", 0},
        {"100 late 86400000\n", 0},
        {"100 1\n86399999.999 late 86400000 2\n86400000\n", 0},
        {"86400000.001 1\n", 1},
        {"86400001 1\n", 1},
        {"100 1\n200 late 86400000.001\n", 2},
        {"100 1\n200 late 31536000000 2\n300 0\n", 2},
        {"100 1\n200 2\n31536000000\n", 3},
    };
    for (const auto& c : cases) {
        const std::string message = refusal(c.text);
        if (c.badLine == 0) {
            EXPECT_EQ(message, "") << c.text;
        } else {
            EXPECT_EQ(message.rfind("keys:" + std::to_string(c.badLine) + ": ", 0), 0u) << c.text << message;
            EXPECT_NE(message.find("at most 86400000 milliseconds"), std::string::npos) << message;
        }
    }
    EXPECT_EQ(parseKeyScript("86400000 1\n", "s").keys[0].at, day);
    EXPECT_EQ(parseKeyScript("100 late 86400000\n", "s").catchUps[0].to, millisecondsToClocks(100) + day);
}

// "late" is a word of the script like the key names, read in any case; a token that only
// begins like it is a key name or nothing.
TEST(KeyLogScript, LateIsReadInAnyCaseAsTheKeyNamesAre) {
    for (const char* late : {"late", "LATE", "Late", "lAtE"}) {
        const KeyScript script = parseKeyScript(std::string("100 ") + late + " 5 Space\n", "s");
        ASSERT_EQ(script.catchUps.size(), 1u) << late;
        EXPECT_EQ(script.catchUps[0], (CatchUp{millisecondsToClocks(100), millisecondsToClocks(100) + millisecondsToClocks(5)}));
        ASSERT_EQ(script.keys.size(), 1u) << late;
        EXPECT_EQ(script.keys[0].event, KeyEvent::key(" "));
    }
    EXPECT_THROW(parseKeyScript("100 lates 5\n", "s"), KeyScriptError);
    EXPECT_THROW(parseKeyScript("100 LATE\n", "s"), KeyScriptError);
}

// A bad line is shown in its error as plain printable ASCII on one line of bounded length,
// whatever it holds: escape sequences that would retitle or clear a terminal, a NUL, a
// token of ten million bytes, bytes that are all control codes.
TEST(KeyLogScript, ABadLineIsShownEscapedAndShortened) {
    struct Case {
        std::string text;
        std::string shows;  // found in the message
    } cases[] = {
        {"100 1\n200 \x1b]2;pwned\x07\x1b[2J\x1b[H\n", "200 \\x1b]2;pwned\\x07\\x1b[2J\\x1b[H"},
        {std::string("100 a\0b 1\n", 10), "unknown key \"a\\0b\": 100 a\\0b 1"},
        {"100 " + std::string(10'000'000, 'x') + "\n", "unknown key \"xxxxxxxxxx"},
        {"100 1\n\n\x01\x02\x03\x7f\x1b\x80\xff\x9b\n", "\\x01\\x02\\x03\\x7f\\x1b\\x80\\xff\\x9b"},
        {"100 back\\slash\tand\r\n", "back\\\\slash\\tand\\r"},
        {std::string(100, '\x1b') + "\n", "\\x1b\\x1b\\x1b"},
    };
    for (const auto& c : cases) {
        const std::string message = refusal(c.text);
        ASSERT_FALSE(message.empty()) << c.shows;
        EXPECT_NE(message.find(c.shows), std::string::npos) << message;
        EXPECT_LE(message.size(), 200u) << message.substr(0, 300);
        EXPECT_EQ(message.find_first_not_of(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                            "abcdefghijklmnopqrstuvwxyz{|}~"),
                  std::string::npos)
            << message;
    }
    // What is cut says so.
    const std::string cut = refusal("100 " + std::string(10'000'000, 'x') + "\n");
    EXPECT_NE(cut.find("...\": 100 xxx"), std::string::npos) << cut.substr(0, 300);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...") << cut.substr(0, 300);
}

// The settings of a replay on the virtual clock of `log`, with its trace and WAV in `dir`.
std::map<std::string, std::string> replayOf(const std::filesystem::path& log, const std::filesystem::path& dir,
                                            const std::string& name) {
    return {{"CONSOLE_CLOCK", "virtual"},
            {"CONSOLE_VIDEO", "offscreen"},
            {"CONSOLE_AUDIO", "wav:" + (dir / (name + ".wav")).string()},
            {"CONSOLE_KEYS", log.string()},
            {"CONSOLE_TRACE", (dir / (name + ".jsonl")).string()}};
}

// keyorgan on a real terminal (a tmux pane) and the real clock, keys typed as a person
// types them, a note still sounding when the next key comes; logged, then replayed.
TEST(KeyLogReplay, KeyorganTypedOnATerminalReplaysToTheSameTraceAndWav) {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session;
    const std::string dir = session.dir();
    ASSERT_TRUE(session.start("env -u CONSOLE_KEYS -u CONSOLE_SPEED CONSOLE_CLOCK=real CONSOLE_AUDIO=none CONSOLE_KEYLOG=" +
                              dir + "/log CONSOLE_TRACE=" + dir + "/live.jsonl " + programPath("keyorgan")));
    ASSERT_TRUE(waitFor([&] { return session.settingsNow().find("-icanon") != std::string::npos; }))
        << "the pane never went into raw mode";
    for (const char* keys : {"1", "2 3", "g", "5", "6 6 6", "k 7"}) {
        ASSERT_TRUE(session.send(keys));
        std::this_thread::sleep_for(150ms);
    }
    ASSERT_TRUE(session.send("0"));
    session.expectEndWithSettingsRestored(0);

    const ScratchFolder out("keyorgan-replay");
    for (const char* name : {"first", "second"}) {
        const ProcessResult run = runProcess(programPath("keyorgan"), replayOf(dir + "/log", out.path, name));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(traceDifference(dir + "/live.jsonl", "", out.path / (std::string(name) + ".jsonl"), ""), "")
            << "the log:\n" << readFile(dir + "/log");
    }
    const auto live = readTrace(dir + "/live.jsonl");
    std::string keys;
    for (const auto& e : eventsOf(live, "key")) keys += unquote(e.field("key"));
    EXPECT_EQ(keys, "123g5666k70");
    EXPECT_EQ(exitHow(live), "end");
    const std::string first = readFile(out.path / "first.wav");
    EXPECT_GT(readWav(out.path / "first.wav").samples.size(), 24000u) << "half a second of sound at least";
    EXPECT_TRUE(first == readFile(out.path / "second.wav")) << "the two renderings differ";
}

// Redirected standard input is logged as keys, and its end as the end of the log.
TEST(KeyLogReplay, RedirectedInputOnTheRealClockReplaysToTheSameTrace) {
    const ScratchFolder dir("keylog-stdin");
    writeFile(dir.path / "input", "1d7k3");
    const ProcessResult live = runProcess(programPath("keyorgan"),
                                          {{"CONSOLE_CLOCK", "real"},
                                           {"CONSOLE_AUDIO", "none"},
                                           {"CONSOLE_KEYLOG", (dir.path / "log").string()},
                                           {"CONSOLE_TRACE", (dir.path / "live.jsonl").string()}},
                                          (dir.path / "input").string());
    ASSERT_EQ(live.exitCode, 0) << live.output;
    EXPECT_EQ(exitHow(readTrace(dir.path / "live.jsonl")), "input");
    const ProcessResult replay = runProcess(programPath("keyorgan"), replayOf(dir.path / "log", dir.path, "replay"));
    ASSERT_EQ(replay.exitCode, 0) << replay.output;
    EXPECT_EQ(traceDifference(dir.path / "live.jsonl", "", dir.path / "replay.jsonl", ""), "")
        << "the log:\n" << readFile(dir.path / "log");
}

// A live run held up for a while (stopped, as a busy machine would hold it) falls behind
// real time; its clock catches up, the log says by how much, and the replay makes the same
// jump: the traces still agree to the clock.
TEST(KeyLogReplay, ARunHeldUpCatchesUpAndItsReplayMakesTheSameJump) {
    const ScratchFolder dir("keylog-late");
    writeFile(dir.path / "keys", "100 1\n600 2\n900 3\n1300 0\n");
    {
        RunningProgram live(programPath("keyorgan"),
                            {{"CONSOLE_CLOCK", "real"},
                             {"CONSOLE_AUDIO", "none"},
                             {"CONSOLE_KEYS", (dir.path / "keys").string()},
                             {"CONSOLE_KEYLOG", (dir.path / "log").string()}},
                            dir.path);
        ASSERT_TRUE(live.waitForTrace([](const auto& trace) { return !eventsOf(trace, "key").empty(); }));
        ASSERT_EQ(::kill(live.pid(), SIGSTOP), 0);
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(::kill(live.pid(), SIGCONT), 0);
        ASSERT_TRUE(live.waitEnd(kWaitLimit));
        ASSERT_EQ(live.exitCode(), 0) << live.err();
    }
    const std::string log = readFile(dir.path / "log");
    EXPECT_NE(log.find(" late "), std::string::npos) << log;
    auto settings = replayOf(dir.path / "log", dir.path, "replay");
    settings["CONSOLE_KEYLOG"] = (dir.path / "relog").string();
    const ProcessResult replay = runProcess(programPath("keyorgan"), settings);
    ASSERT_EQ(replay.exitCode, 0) << replay.output;
    EXPECT_EQ(traceDifference(dir.path / "trace", "", dir.path / "replay.jsonl", ""), "") << "the log:\n" << log;
    // Logged again, the replay gives the same log, catch-ups and all (but for the comment
    // that names the file).
    const auto body = [](const std::string& text) { return text.substr(text.find('\n')); };
    EXPECT_EQ(body(readFile(dir.path / "relog")), body(log));
}

// Scripted runs, logged: the log gives the run's trace and sound again, to the clock. A
// scripted key may end an idle at the time it comes, before the step that takes it, so the
// log must give it that time; likewise where the script ended. Keys at the time of a pause
// and in the middle of one, breaks, many keys in a line, keys that come while a note
// waits, decimals, catch-ups, and on the real clock (paced exact time) too.
struct ScriptedReplay {
    const char* program;
    const char* clock;
    const char* script;
};
const ScriptedReplay kScriptedReplays[] = {
    {"keyorgan", "virtual", "100 6 2\n143 pause\n643 0\n"},
    {"keyorgan", "virtual", "100 d\n100.25 enter 4 3\n190.25 enter k l\n690 0\n"},
    {"keyorgan", "virtual", "100 1 pause 2\n400 3\n600 0\n"},
    {"keyorgan", "virtual", "120 1 2 3 4 5 6 7\n130.5 pause\n400 x 4\n900 0\n"},
    {"keyorgan", "virtual", "50 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 3\n300 break\n"},
    {"keyorgan", "virtual", "100.3 1\n100.7 2\n250.123 3 4\n251.9 pause\n260.01 5\n700.0001 0\n"},
    {"keyorgan", "virtual", "100 1 2 late 50\n300.5 3 late 0.25\n500 0\n"},
    // The "2" comes while keyorgan plays the "1", and the clock catches up before the step
    // that takes it: its line gets the catch-up's time, and the log still reads.
    {"keyorgan", "virtual", "100 1\n100.29 2 late 5\n300 0\n"},
    // The script ends while keyorgan waits to queue a note, just before the tick that
    // makes room: the end cuts that idle short.
    {"keyorgan", "virtual", "100 1 2 3 4 5 6 7\n189.6842\n"},
    // A catch-up at the script's end, made at a step after it: the log's end comes later.
    {"keyorgan", "virtual", "100 1 2 3\n300.1 late 20\n"},
    {"tunebox", "virtual", "700 late 3\n"},
    {"tunebox", "virtual", "700 break\n"},
    {"tunebox", "virtual", "1500 pause\n2500 a\n9000\n"},
    {"sawscene", "virtual", "500 space\n900 pause\n1500 x\n3000 space\n3200 shot\n3300\n"},
    {"closetfast", "virtual", "1000 space\n1300 2\n5000\n"},
    {"keyorgan", "real", "100 6 2\n143 pause\n643 0\n"},
    {"keyorgan", "real", "100 d\n100.25 enter 4 3\n190.25 enter k l\n690 0\n"},
};

TEST(KeyLogReplay, AScriptedRunsLogReplaysToTheSameTraceAndSound) {
    const auto body = [](const std::string& text) { return text.substr(text.find('\n')); };
    for (const ScriptedReplay& c : kScriptedReplays) {
        SCOPED_TRACE(std::string(c.program) + " on the " + c.clock + " clock: " + c.script);
        const ScratchFolder dir("keylog-scripted");
        writeFile(dir.path / "keys", c.script);
        const ProcessResult live = runProcess(programPath(c.program),
                                              {{"CONSOLE_CLOCK", c.clock},
                                               {"CONSOLE_VIDEO", "offscreen"},
                                               {"CONSOLE_AUDIO", "wav:" + (dir.path / "live.wav").string()},
                                               {"CONSOLE_KEYS", (dir.path / "keys").string()},
                                               {"CONSOLE_KEYLOG", (dir.path / "log").string()},
                                               {"CONSOLE_TRACE", (dir.path / "live.jsonl").string()}});
        ASSERT_EQ(live.exitCode, 0) << live.output;
        const std::string log = readFile(dir.path / "log");
        auto settings = replayOf(dir.path / "log", dir.path, "replay");
        settings["CONSOLE_KEYLOG"] = (dir.path / "relog").string();
        const ProcessResult replay = runProcess(programPath(c.program), settings);
        ASSERT_EQ(replay.exitCode, 0) << replay.output << "the log:\n" << log;
        EXPECT_EQ(traceDifference(dir.path / "live.jsonl", "", dir.path / "replay.jsonl", ""), "") << "the log:\n" << log;
        EXPECT_TRUE(readFile(dir.path / "live.wav") == readFile(dir.path / "replay.wav")) << "the sound differs; the log:\n" << log;
        EXPECT_EQ(body(readFile(dir.path / "relog")), body(log));
    }
}

// A log as a person edits it: a note moved later, a line of keys added, a comment, and
// a catch-up that no longer falls on a step of the run. The replay takes the edits.
TEST(KeyLogReplay, AHandEditedLogStillReplays) {
    const ScratchFolder dir("keylog-edited");
    writeFile(dir.path / "keys", "100 1\n300.25 g 5\n700 0\n");
    const ProcessResult logged = runProcess(
        programPath("keyorgan"), {{"CONSOLE_CLOCK", "virtual"}, {"CONSOLE_AUDIO", "none"},
                                  {"CONSOLE_KEYS", (dir.path / "keys").string()}, {"CONSOLE_KEYLOG", (dir.path / "log").string()}});
    ASSERT_EQ(logged.exitCode, 0) << logged.output;
    std::string log = readFile(dir.path / "log");
    const auto g = log.find(" g 5\n");
    ASSERT_NE(g, std::string::npos) << log;
    const auto lineStart = log.rfind('\n', g) + 1;
    log.replace(lineStart, g - lineStart, "450");  // the "g 5" moved from about 300 ms to 450 ms
    log.insert(log.find("\n", log.find("450 g 5")) + 1, "# added by hand\n500.5 6 late 3\n");
    writeFile(dir.path / "log", log);

    const ProgramRun run = runProgram("keyorgan", {.keys = log});
    ASSERT_EQ(run.exitCode, 0) << run.output << log;
    std::vector<std::pair<std::string, double>> keys;
    for (const auto& e : run.events("key")) keys.push_back({unquote(e.field("key")), traceMs(e)});
    ASSERT_EQ(keys.size(), 5u) << log;
    EXPECT_EQ(keys[1].first, "g");
    EXPECT_NEAR(keys[1].second, 450, 0.1);
    EXPECT_EQ(keys[2].first, "5");
    EXPECT_EQ(keys[3].first, "6");
    EXPECT_GE(keys[3].second, 500.5);
    EXPECT_EQ(keys[4].first, "0");
    // The added note sounds, at its pitch in octave 2.
    std::vector<long> divisors;
    for (const auto& e : run.events("queue"))
        if (e.number("kind") == 1) divisors.push_back(e.number("divisor"));
    EXPECT_EQ(divisors, (std::vector<long>{1139, 3043, 2711})) << log;
}

// On the real clock a log plays in real time: each key comes no sooner than its time, and the
// run lasts as long as the log.
TEST(KeyLogReplay, OnTheRealClockALogPlaysInRealTime) {
    const ScratchFolder dir("keylog-real");
    writeFile(dir.path / "log", "# keyorgan\n120.5 1\n400.25 2\n650 3\n800 0\n");
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult run = runProcess(programPath("keyorgan"), {{"CONSOLE_CLOCK", "real"},
                                                                  {"CONSOLE_AUDIO", "none"},
                                                                  {"CONSOLE_KEYS", (dir.path / "log").string()},
                                                                  {"CONSOLE_TRACE", (dir.path / "trace").string()}});
    EXPECT_GE(msBetween(started, std::chrono::steady_clock::now()), 800);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto keys = eventsOf(readTrace(dir.path / "trace"), "key");
    ASSERT_EQ(keys.size(), 4u);
    const double times[] = {120.5, 400.25, 650, 800};
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_GE(traceMs(keys[i]), times[i] - 0.001) << i;
}

// With redirected input standing in for the keyboard, a window's key that only waits in
// the type-ahead buffer (never read there) stays out of the log, since a replay would read
// it; the pause and the key that ends it are logged, and the replay agrees.
TEST(KeyLogReplay, RedirectedInputBesideAWindowLogsOnlyTheKeysTheRunSees) {
    const ScratchFolder dir("keylog-window-input");
    const auto poll = [] {
        for (;;) {
            console::checkBreak();
            console::pollKey();
        }
    };
    {
        console::Setup setup;
        auto text = std::make_unique<CapturedText>();
        text->input = "1234567890";
        setup.platform.clock = std::make_unique<platform::VirtualClock>();
        setup.platform.speaker = std::make_unique<RecordedSpeaker>();
        setup.platform.text = std::move(text);
        // Keys as a window brings them, beside the redirected input.
        setup.platform.keys.push_back(std::make_unique<ScriptKeys>(parseKeyScript("0.1 z\n0.2 pause\n0.3 x\n", "window")));
        setup.tracePath = (dir.path / "live.jsonl").string();
        setup.keyLogPath = (dir.path / "log").string();
        Console live({"keyorgan"}, std::move(setup));
        EXPECT_EQ(live.run(poll), 0);
    }
    const std::string log = readFile(dir.path / "log");
    EXPECT_EQ(log.find(" z"), std::string::npos) << log;
    EXPECT_NE(log.find(" pause\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" x\n"), std::string::npos) << log;
    const KeyScript script = parseKeyScript(log, "log");
    std::string keys;
    for (const auto& key : script.keys) keys += key.event.kind == KeyEvent::Kind::Key ? key.event.text : "|";
    EXPECT_EQ(keys, "12345|x67890") << log;

    RunOptions replayed;
    replayed.name = "keyorgan";
    replayed.keys = log;
    const RunResult replay = runConsole(poll, replayed);
    const auto live = readTrace(dir.path / "live.jsonl");
    ASSERT_EQ(replay.trace.size(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i) EXPECT_EQ(replay.trace[i].text, live[i].text) << i;
}

TEST(KeyLogLoss, AFailedWriteIsToldWithTheFileAndTheReasonAndTheStatusIsThree) {
    const ScratchFolder dir("keylog-loss");
    writeFile(dir.path / "keys", "100 1\n200 0\n");
    struct Case {
        std::string file, reason;
    } cases[] = {{"/dev/full", "No space left on device"}};
    for (const auto& c : cases) {
        const ProcessResult run = runProcess(
            programPath("keyorgan"), {{"CONSOLE_CLOCK", "virtual"}, {"CONSOLE_AUDIO", "none"},
                                      {"CONSOLE_KEYS", (dir.path / "keys").string()}, {"CONSOLE_KEYLOG", c.file}});
        EXPECT_EQ(run.exitCode, 3) << c.file;
        EXPECT_EQ(run.output, "keyorgan: CONSOLE_KEYLOG: cannot write " + c.file + ": " + c.reason + "\n");
    }
}

}  // namespace
}  // namespace console::testing
