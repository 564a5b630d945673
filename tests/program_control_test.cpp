// Program control: start-up, keys, break, pause, redirected input, error reports, the exit.
#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "console/console.h"
#include "console_harness.h"

namespace console {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runConsole;

// One millisecond in clocks, so that the times the tests measure can be compared with the
// millisecond times that begin the lines of a key script.
constexpr Clocks kMs = kClocksPerSecond / 1000;

Clocks now() { return currentConsole().now(); }
// Time is spent in checkBreak, which is where a break or a pause takes hold. A pause can therefore
// make this return well after `t`, which the Pause tests measure.
void workUntil(Clocks t) {
    while (now() < t) checkBreak();
}

// Each script line is a time in ms followed by the keys typed then. A last line with a time alone,
// such as "1000", keeps the script from ending while the test still polls. Pass false for
// `redirected` to get the terminal's key prompt at the exit.
RunOptions withKeys(std::string keys, bool redirected = true) {
    RunOptions o;
    o.keys = std::move(keys);
    o.redirected = redirected;
    return o;
}

// Versions are the major number times 100 plus the minor, so 210 is 2.10. The cases sit on both
// sides of each boundary: 199 is refused silently, 200 and 209 with the message, and 210 runs.
TEST(StartUp, RefusesOldSystems) {
    struct Case {
        int version;
        const char* output;
    } cases[] = {{199, ""}, {100, ""}, {200, "\nRequires DOS 2.10 or later\n"}, {209, "\nRequires DOS 2.10 or later\n"}};
    for (const auto& c : cases) {
        RunOptions o;
        o.version = c.version;
        bool ran = false;
        RunResult run = runConsole([&] { ran = true; }, o);
        EXPECT_FALSE(ran) << c.version;
        EXPECT_EQ(run.output, c.output) << c.version;
        EXPECT_EQ(run.exitCode, 0);
    }
    RunOptions ok;
    ok.version = 210;
    bool ran = false;
    runConsole([&] { ran = true; }, ok);
    EXPECT_TRUE(ran);
}

TEST(Keys, TypeAheadKeepsOrderAndHoldsFifteen) {
    std::vector<KeyText> got;
    RunResult run = runConsole(
        [&] {
            // All twenty keys must have arrived before the first poll, since polling earlier would
            // free places for the later ones.
            workUntil(10 * kMs);
            // Fifteen polls return a to o; two more show that p to t were dropped, not held back.
            for (int i = 0; i < 17; ++i) got.push_back(pollKey());
        },
        withKeys("0 a b c d e f g h i j k l m n o p q r s t\n1000"));
    std::vector<KeyText> expected;
    for (char c = 'a'; c <= 'o'; ++c) expected.push_back(std::string(1, c));
    expected.push_back("");
    expected.push_back("");
    EXPECT_EQ(got, expected);
}

TEST(Keys, KeyTextsOfNamedKeys) {
    std::vector<KeyText> got;
    runConsole(
        [&] {
            workUntil(10 * kMs);
            for (int i = 0; i < 8; ++i) got.push_back(pollKey());
        },
        withKeys("0 ctrl+c space f1 f10 up alt+q del enter\n1000"));
    // Keys without a character give two characters, a zero and a number. They are written as brace
    // lists because a string literal would end at the zero. Ctrl+C arrives here as the plain
    // character 3.
    const std::vector<KeyText> expected = {"\x03", " ", {'\0', 59}, {'\0', 68}, {'\0', 72}, {'\0', 16}, {'\0', 83}, "\r"};
    EXPECT_EQ(got, expected);
}

TEST(Keys, EndOfScriptEndsTheProgramWithNoMessage) {
    int polls = 0;
    RunResult run = runConsole(
        [&] {
            // The loop has no exit of its own: pollKey must end the program once the script is
            // used up.
            for (;;) {
                pollKey();
                ++polls;
            }
        },
        withKeys("5 a"));
    EXPECT_EQ(run.output, "");
    EXPECT_GT(polls, 0);
    // field() gives the raw JSON value, so the expected text includes the quotation marks.
    EXPECT_EQ(run.events("exit").at(0).field("how"), "\"input\"");
}

TEST(RedirectedInput, OneCharacterPerPollThenTheEnd) {
    RunOptions o;
    o.input = "ab";
    std::vector<KeyText> got;
    RunResult run = runConsole(
        [&] {
            // The third poll finds the input used up and does not return, so `got` keeps just the
            // two characters. It is declared outside the lambda to outlive the run.
            for (;;) got.push_back(pollKey());
        },
        o);
    EXPECT_EQ(got, (std::vector<KeyText>{"a", "b"}));
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.breakCheckingRestored);
}

TEST(Break, DuringASoundWaitStopsTheSound) {
    RunResult run = runConsole(
        [] {
            playTone(440, 100);
            playTone(440, 100);
            playTone(440, 100);  // waits for the first
            // Reached only if the third playTone returns, which means the break at 100 ms did not
            // abandon the program.
            ADD_FAILURE() << "the break did not stop the wait";
        },
        withKeys("100 break"));
    EXPECT_EQ(run.output, "*Break*");
    ASSERT_GE(run.speaker.size(), 2u);
    EXPECT_EQ(run.speaker.back().divisor, 0);
    EXPECT_GE(run.speaker.back().at, 100 * kMs);
    // The silence may come a little after the break, but within two sound ticks, long before the
    // 100 ticks of the first tone are over.
    EXPECT_LT(run.speaker.back().at, 100 * kMs + 2 * kClocksPerSoundTick);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.breakCheckingRestored);
}

TEST(Break, OnATerminalAsksForAKey) {
    RunResult run = runConsole([] { workUntil(kClocksPerSecond); }, withKeys("100 x y break\n700 z", false));
    EXPECT_EQ(run.output, "*Break*\nHit any key to return to system\n");
    // The keys typed before the break are thrown away; the wait takes the z at 700 ms.
    EXPECT_GE(run.events("exit").at(0).t(), 700 * kMs);
    EXPECT_LT(run.events("exit").at(0).t(), 710 * kMs);
}

TEST(Break, OnATerminalIgnoresKeysForTheBusyPauseAfterItsPrompt) {
    // After the prompt the exit sequence counts 200 000 steps of one clock each (about
    // 168 ms) and throws away every key typed meanwhile; the first key after that ends it.
    constexpr Clocks kPause = 200'000;
    // The spacing of the typed keys, which the loop below must match. It bounds how long after the
    // pause the next key can come.
    constexpr Clocks kEvery = 2 * kMs;
    std::string keys = "100 break\n";
    // Keys run from 102 to 500 ms. The pause ends near 268 ms (100 + 168), so some keys fall
    // inside it and others are left to end the wait.
    for (int ms = 102; ms <= 500; ms += 2) keys += std::to_string(ms) + " a\n";
    RunResult run = runConsole([] { workUntil(kClocksPerSecond); }, withKeys(keys, false));
    Clocks prompt = 0;
    for (const auto& text : run.events("text"))
        if (testing::unquote(text.field("text")).find("Hit any key") != std::string::npos) prompt = text.t();
    // Without a prompt the subtraction below would measure from zero, so the test stops here.
    ASSERT_GT(prompt, 0u) << run.output;
    const Clocks exit = run.events("exit").at(0).t();
    EXPECT_GE(exit - prompt, kPause);
    EXPECT_LE(exit - prompt, kPause + kEvery + kMs);
}

// Each script pauses at 100 ms, inside the first workUntil. That call would return at about 150
// ms, so a `resumed` near 300 or 400 ms shows that the pause held and which key ended it.
TEST(Pause, HoldsUntilAnotherKeyWhichIsDiscarded) {
    struct Case {
        const char* keys;
        Clocks resumesAt;
        const char* left;  // what pollKey finds afterwards
    } cases[] = {
        {"100 pause\n300 x\n2000", 300 * kMs, ""},
        {"100 pause\n300 ins\n400 y\n2000", 400 * kMs, ""},   // Ins does not end a pause (it is buffered)
        {"100 pause\n300 break\n2000", 300 * kMs, ""},        // a break only ends the pause
        {"100 pause\n200 pause\n300 x\n400 w\n2000", 300 * kMs, "w"},
    };
    for (const auto& c : cases) {
        Clocks resumed = 0;
        KeyText left = "?";
        RunResult run = runConsole(
            [&] {
                workUntil(150 * kMs);
                resumed = now();
                // Leaves time for the w typed at 400 ms to reach the buffer before the poll.
                workUntil(500 * kMs);
                left = pollKey();
                // Steps over the buffered Ins of the second case, so that `left` shows whether the
                // y that ended the pause was discarded.
                if (left == KeyText{'\0', 82}) left = pollKey();
            },
            withKeys(c.keys));
        EXPECT_GE(resumed, c.resumesAt) << c.keys;
        EXPECT_LT(resumed, c.resumesAt + 5 * kMs) << c.keys;
        EXPECT_EQ(left, c.left) << c.keys;
        EXPECT_EQ(run.output, "") << c.keys;
    }
}

// A key typed before the pause waits in the buffer and cannot end it; once the script has
// ended nothing can, and the run ends as at the end of input instead of waiting for ever.
TEST(Pause, AfterTheLastKeyEndsAsTheInputDoes) {
    for (const char* keys : {"100 pause", "100 a pause", "50 a\n100 pause"}) {
        RunResult run = runConsole([] { workUntil(kClocksPerSecond); }, withKeys(keys));
        ASSERT_EQ(run.events("exit").size(), 1u) << keys;
        EXPECT_EQ(run.events("exit")[0].field("how"), "\"input\"") << keys;
        // The work alone would last a full second, so an end before 200 ms can only come from the
        // pause.
        EXPECT_LT(run.events("exit")[0].t(), 200 * kMs) << keys;
    }
}

// JSON has no infinities or NaN: a call's non-finite arguments are traced as strings.
TEST(Trace, NonFiniteArgumentsStayJson) {
    // The finite 2.5 is the control: it must stay a bare number, without quotation marks.
    const struct {
        float duration;
        const char* args;
    } cases[] = {{std::numeric_limits<float>::infinity(), "[440,\"inf\"]"},
                 {-std::numeric_limits<float>::infinity(), "[440,\"-inf\"]"},
                 {std::numeric_limits<float>::quiet_NaN(), "[440,\"nan\"]"},
                 {2.5f, "[440,2.5]"}};
    for (const auto& c : cases) {
        // Only the traced arguments are compared, not what playTone makes of such a duration.
        RunResult run = runConsole([&] { playTone(440, c.duration); }, withKeys("0"));
        const auto calls = run.events("call");
        ASSERT_FALSE(calls.empty()) << c.args;
        EXPECT_EQ(calls[0].field("args"), c.args);
    }
}

// The three patterns differ in the location: no line part and two spaces when lines are not
// marked, the number when one was, and "No line number" when none was yet. The module name is cut
// to eight characters, so closetfast becomes closetfa.
TEST(ErrorReport, TextAndLocation) {
    struct Case {
        bool marksLines;
        int line;  // 0: no line marked before the failure
        const char* name;
        const char* pattern;
    } cases[] = {
        {false, 0, "tunebox", "\nIllegal function call in module tunebox  at address [0-9A-F]{4}:[0-9A-F]{4}\n"},
        {true, 3, "sawscene", "\nIllegal function call in line 3 of module sawscene at address [0-9A-F]{4}:[0-9A-F]{4}\n"},
        {true, 0, "closetfast",
         "\nIllegal function call in line No line number in module closetfa at address [0-9A-F]{4}:[0-9A-F]{4}\n"},
    };
    for (const auto& c : cases) {
        RunOptions o;
        o.name = c.name;
        o.marksLines = c.marksLines;
        auto script = [&] {
            if (c.line) markLine(c.line);
            playTone(36, 1);
        };
        RunResult first = runConsole(script, o);
        // regex_match must cover the whole output, so any text before or after the report fails
        // the case.
        EXPECT_TRUE(std::regex_match(first.output, std::regex(c.pattern))) << first.output;
        EXPECT_EQ(runConsole(script, o).output, first.output) << "the address is the same on every run";
    }
    // Two different failing calls have different addresses.
    RunResult a = runConsole([] { playTone(36, 1); });
    RunResult b = runConsole([] { playMusic("x"); });
    EXPECT_NE(a.output, b.output);
}

TEST(ErrorReport, StopsTheProgramAndAsksForAKeyOnATerminal) {
    bool after = false;
    RunResult run = runConsole(
        [&] {
            // Starts a sound first, so that the exit sequence has something to silence when
            // playMusic fails.
            playTone(440, 5);
            playMusic("o9");
            after = true;
        },
        withKeys("500 q", false));
    EXPECT_FALSE(after);
    EXPECT_TRUE(run.output.find("\nIllegal function call in module") == 0);
    EXPECT_TRUE(run.output.find("\nHit any key to return to system\n") != std::string::npos);
    EXPECT_EQ(run.speaker.back().divisor, 0) << "the exit sequence silences the speaker";
}

TEST(Exit, EndProgramCutsTheSoundAndRestores) {
    RunResult run = runConsole([] {
        playTone(440, 5);
        workUntil(now() + 10 * kClocksPerSoundTick);
        endProgram();
    });
    EXPECT_EQ(run.output, "");
    // Exactly two speaker changes: the start of the tone and one silence.
    ASSERT_EQ(run.speaker.size(), 2u);
    EXPECT_EQ(run.speaker[1].divisor, 0);
    EXPECT_TRUE(run.breakCheckingRestored);
    EXPECT_TRUE(run.closedAt.has_value());
    // An end the program asks for is traced as "end", apart from the "input" of a script that ran
    // out.
    EXPECT_EQ(run.events("exit").at(0).field("how"), "\"end\"");
}

}  // namespace
}  // namespace console
