// The CONSOLE_* settings as a user meets them: wrong values, the system version stand-in,
// and the speed factor.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/time/costs.h"
#include "program_runner.h"

namespace console::testing {
namespace {

// Settings for a run that needs no window, sound device or real time. Entries in more are assigned
// over these, so CONSOLE_CLOCK given as sundial replaces virtual.
std::map<std::string, std::string> offscreen(std::map<std::string, std::string> more = {}) {
    std::map<std::string, std::string> env = {
        {"CONSOLE_CLOCK", "virtual"}, {"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}};
    for (auto& [k, v] : more) env[k] = v;
    return env;
}

// Runs tunebox once for each wrong setting and expects a refusal: exit code 2 and a single line
// that contains the message.
TEST(Environment, WrongSettingsStopBeforeTheProgramStarts) {
    const auto dir = scratchDir("environment");
    // The bad entry is on the second line in this script and the next ones, so the messages must
    // carry :2: after the file name.
    writeFile(dir / "keys", "100 space\n200 nosuchkey\n");
    writeFile(dir / "late", "100 space\n200 late\n");
    // A year late: a run that would write its outputs towards terabytes before its end.
    writeFile(dir / "year", "100 1\n200 late 31536000000 2\n300 0\n");
    // Holds terminal control sequences, one that sets a window title and one that clears the
    // screen. The expected message shows them as the text \x1b and \x07, so printing it does
    // neither.
    writeFile(dir / "terminal", "100 space\n\x1b]2;title\x07\x1b[2J\n");
    // env is laid over the offscreen settings. The message only has to occur somewhere in the
    // output, so many rows give just its beginning.
    struct Case {
        std::map<std::string, std::string> env;
        std::string message;
    } cases[] = {
        {{{"CONSOLE_CLOCK", "sundial"}}, "CONSOLE_CLOCK=sundial"},
        {{{"CONSOLE_SPEED", "0"}}, "CONSOLE_SPEED=0"},
        {{{"CONSOLE_SPEED", "fast"}}, "CONSOLE_SPEED=fast"},
        {{{"CONSOLE_SPEED", "max"}}, "CONSOLE_SPEED=max needs the real clock"},
        {{{"CONSOLE_AUDIO", "mp3:x"}}, "CONSOLE_AUDIO=mp3:x"},
        {{{"CONSOLE_AUDIO", "wav:/nonexistent/dir/x.wav"}}, "CONSOLE_AUDIO=wav:/nonexistent/dir/x.wav"},
        {{{"CONSOLE_VIDEO", "teletype"}}, "CONSOLE_VIDEO=teletype"},
        {{{"CONSOLE_DOS_VERSION", "five"}}, "CONSOLE_DOS_VERSION=five"},
        {{{"CONSOLE_KEYS", (dir / "keys").string()}}, (dir / "keys").string() + ":2: unknown key \"nosuchkey\""},
        {{{"CONSOLE_KEYS", (dir / "missing").string()}}, "CONSOLE_KEYS: " + (dir / "missing").string() + ": cannot read the key script: No such file"},
        {{{"CONSOLE_KEYS", (dir / "late").string()}}, (dir / "late").string() + ":2: \"late\" is followed by"},
        {{{"CONSOLE_KEYS", (dir / "year").string()}, {"CONSOLE_AUDIO", "wav:" + (dir / "year.wav").string()}},
         (dir / "year").string() + ":2: \"late\" is at most 86400000 milliseconds (24 hours): 200 late 31536000000 2"},
        {{{"CONSOLE_KEYS", (dir / "terminal").string()}},
         (dir / "terminal").string() + ":2: a line starts with the time in milliseconds: \\x1b]2;title\\x07\\x1b[2J"},
        {{{"CONSOLE_KEYS", (dir / "keys").string()}, {"CONSOLE_KEYLOG", (dir / "keys").string()}},
         "CONSOLE_KEYLOG=" + (dir / "keys").string() + ": the key script itself"},
        {{{"CONSOLE_KEYS", (dir / "keys").string()}, {"CONSOLE_KEYLOG", (dir / "." / "keys").string()}},
         "CONSOLE_KEYLOG=" + (dir / "." / "keys").string() + ": the key script itself"},
        {{{"CONSOLE_KEYLOG", (dir / "log").string()}, {"CONSOLE_SPEED", "max"}},
         "CONSOLE_KEYLOG=" + (dir / "log").string() + ": CONSOLE_SPEED=max keeps no time to log"},
        {{{"CONSOLE_RECORD", (dir / "x.gif").string()}}, "CONSOLE_RECORD=" + (dir / "x.gif").string() + ": GIF is not written"},
        {{{"CONSOLE_RECORD", (dir / "x.bmp").string()}}, "CONSOLE_RECORD=" + (dir / "x.bmp").string() + ": the name must end in .png"},
        // Too slow a machine: its costs would overflow the clock.
        {{{"CONSOLE_SPEED", "1e-20"}}, "CONSOLE_SPEED=1e-20: a factor from 0.001"},
        {{{"CONSOLE_SPEED", "0.0009"}}, "CONSOLE_SPEED=0.0009"},
        // Only plain decimals: no blanks, signs, exponents, hex, or words strtod would take.
        {{{"CONSOLE_SPEED", " 1"}}, "CONSOLE_SPEED= 1: a factor from 0.001"},
        {{{"CONSOLE_SPEED", "1 "}}, "CONSOLE_SPEED=1 : a factor from 0.001"},
        {{{"CONSOLE_SPEED", "0x10"}}, "CONSOLE_SPEED=0x10: a factor from 0.001"},
        {{{"CONSOLE_SPEED", "1e3"}}, "CONSOLE_SPEED=1e3: a factor from 0.001"},
        {{{"CONSOLE_SPEED", "+2"}}, "CONSOLE_SPEED=+2: a factor from 0.001"},
        {{{"CONSOLE_SPEED", "inf"}}, "CONSOLE_SPEED=inf: a factor from 0.001"},
        {{{"CONSOLE_SPEED", "nan"}}, "CONSOLE_SPEED=nan: a factor from 0.001"},
        {{{"CONSOLE_SPEED", ".5"}}, "CONSOLE_SPEED=.5: a factor from 0.001"},
        {{{"CONSOLE_SPEED", "2."}}, "CONSOLE_SPEED=2.: a factor from 0.001"},
        {{{"CONSOLE_SPEED", "1,5"}}, "CONSOLE_SPEED=1,5: a factor from 0.001"},
        {{{"CONSOLE_SPEED", "MAX"}}, "CONSOLE_SPEED=MAX: a factor from 0.001"},
        // Anything that is not a version.
        {{{"CONSOLE_DOS_VERSION", "2.1zz"}}, "CONSOLE_DOS_VERSION=2.1zz"},
        {{{"CONSOLE_DOS_VERSION", "5.00x"}}, "CONSOLE_DOS_VERSION=5.00x"},
        {{{"CONSOLE_DOS_VERSION", "3.3.3"}}, "CONSOLE_DOS_VERSION=3.3.3"},
        {{{"CONSOLE_DOS_VERSION", "5.00 junk"}}, "CONSOLE_DOS_VERSION=5.00 junk"},
        {{{"CONSOLE_DOS_VERSION", "5.005"}}, "CONSOLE_DOS_VERSION=5.005"},
        // Outputs that could not be written are refused before the start.
        {{{"CONSOLE_RECORD", "/nonexistent/r.png"}}, "CONSOLE_RECORD=/nonexistent/r.png: the folder /nonexistent does not exist"},
        {{{"CONSOLE_TRACE", "/nonexistent/t.jsonl"}}, "CONSOLE_TRACE=/nonexistent/t.jsonl: the folder"},
        {{{"CONSOLE_TRACE", dir.string()}}, "CONSOLE_TRACE=" + dir.string() + ": is a folder"},
        {{{"CONSOLE_KEYLOG", "/nonexistent/log"}}, "CONSOLE_KEYLOG=/nonexistent/log: the folder /nonexistent does not exist"},
        {{{"CONSOLE_SHOTS", "/nonexistent"}}, "CONSOLE_SHOTS=/nonexistent: no such folder"},
        {{{"CONSOLE_SHOTS", (dir / "keys").string()}}, "CONSOLE_SHOTS=" + (dir / "keys").string() + ": not a folder"},
        {{{"CONSOLE_KEYS", dir.string()}}, "CONSOLE_KEYS=" + dir.string() + ": is a folder"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = runProcess(programPath("tunebox"), offscreen(c.env));
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // The first newline must be the last byte, which means exactly one line. With empty output
        // both sides would be npos and agree, so it is the message check above that rules out
        // silence.
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
    }
    std::filesystem::remove_all(dir);
}

// The factors CONSOLE_SPEED takes: plain decimals in its range.
TEST(Environment, SpeedTakesPlainDecimals) {
    // 007 shows that leading zeros are accepted, and 0.001 is the lowest factor, where 0.0009 is
    // refused in the test above. Exit code 0 with no output means the run ended without complaint.
    for (const char* speed : {"2", "0.5", "1000000", "0.001", "1.250", "007"}) {
        const ProcessResult run = runProcess(programPath("tunebox"), offscreen({{"CONSOLE_SPEED", speed}}));
        EXPECT_EQ(run.exitCode, 0) << speed << ": " << run.output;
        EXPECT_EQ(run.output, "") << speed;
    }
}

TEST(Environment, SystemVersionStandIn) {
    struct Case {
        const char* version;
        const char* output;
        bool plays;
    } cases[] = {{"1.10", "", false}, {"2.0", "\nRequires DOS 2.10 or later\n", false},
                 {"2.05", "\nRequires DOS 2.10 or later\n", false}, {"2.10", "", true}, {"6.22", "", true},
                 {"2.1", "", true},  {"6", "", true}, {"3.3", "", true}};
    for (const auto& c : cases) {
        const auto dir = scratchDir("version");
        const ProcessResult run = runProcess(
            programPath("tunebox"),
            offscreen({{"CONSOLE_DOS_VERSION", c.version}, {"CONSOLE_TRACE", (dir / "t.jsonl").string()}}));
        EXPECT_EQ(run.exitCode, 0) << c.version;
        EXPECT_EQ(run.output, c.output) << c.version;
        // Empty output is expected both for 1.10 and for the versions that play, so the trace has
        // to tell them apart: there must be queue events exactly when plays is true.
        EXPECT_EQ(!eventsOf(readTrace(dir / "t.jsonl"), "queue").empty(), c.plays) << c.version;
        std::filesystem::remove_all(dir);
    }
}

// On the virtual clock with nothing that could type (no key script, no terminal, no window,
// standard input not redirected), the first key poll ends the run as the end of input does,
// with one line that says why, instead of spinning for ever.
TEST(Environment, VirtualTimeWithNobodyToTypeEndsAtTheFirstPoll) {
    for (const char* program : {"sawscene", "keyorgan", "closetfast"}) {
        const ScratchFolder scratch("nobody");
        const ProcessResult run =
            runProcess(programPath(program), offscreen({{"CONSOLE_TRACE", (scratch.path / "t.jsonl").string()}}));
        EXPECT_EQ(run.exitCode, 0) << program;
        EXPECT_NE(run.output.find("no key can ever come"), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        const auto exits = eventsOf(readTrace(scratch.path / "t.jsonl"), "exit");
        // An ASSERT, because exits[0] below may be read only if the trace holds an exit event;
        // there must also be no second one.
        ASSERT_EQ(exits.size(), 1u) << program;
        EXPECT_EQ(exits[0].string("how"), "input") << program;
    }
}

// Every cost stays between one clock and an hour whatever the factor (the sanitizer
// builds check the conversion itself).
TEST(Environment, ScaledCostsStayInRange) {
    const Clocks hour = 3600 * kClocksPerSecond;
    // scaled is called directly, so factors far beyond those the setting takes can be tried:
    // 1e-300 would overflow a plain division into clocks, and 1e300 would bring the costs down to
    // 0.
    for (const double speed : {1e-300, 1e-20, 1e-3, 0.5, 1.0, 1e6, 1e300}) {
        const Costs c = Costs{}.scaled(speed);
        for (const Clocks cost : {c.checkBreak, c.countStep, c.drawPixel, c.setMode}) {
            EXPECT_GE(cost, 1u) << speed;
            EXPECT_LE(cost, hour) << speed;
        }
    }
    // The next line gives 120000 at half speed, so the unscaled cost is 60000. At 1e-20 that would
    // be 6e24 and is cut to the hour; at 1e6 it would be 0.06 and is raised to 1.
    EXPECT_EQ(Costs{}.scaled(1e-20).setMode, hour);
    EXPECT_EQ(Costs{}.scaled(0.5).setMode, 120000u);
    EXPECT_EQ(Costs{}.scaled(1e6).setMode, 1u);
}

// Measures the same drawing at speeds 1 and 2 on the virtual clock, so the times come from the
// costs and not from the machine running the test.
TEST(Environment, SpeedDividesTheCostOfWork) {
    // The start picture of sawscene is all drawing: twice the speed, half the time.
    auto startPictureTime = [](const char* speed) {
        const auto dir = scratchDir("speed");
        // Both presses come at 1000 ms: the first starts the saw and the second ends the run, so
        // little is traced beyond the start picture.
        writeFile(dir / "keys", "1000 space space\n");
        runProcess(programPath("sawscene"), offscreen({{"CONSOLE_SPEED", speed},
                                                       {"CONSOLE_KEYS", (dir / "keys").string()},
                                                       {"CONSOLE_TRACE", (dir / "t.jsonl").string()}}));
        const auto calls = eventsOf(readTrace(dir / "t.jsonl"), "call");
        std::filesystem::remove_all(dir);
        // From the first clearScreen to the last call of the figure (before the wait).
        Clocks first = 0, last = 0;
        for (const auto& c : calls) {
            // field gives the raw JSON text, hence the quotes in the comparison. A first of 0
            // means not found yet, which keeps the clearScreen calls of later frames from
            // replacing it.
            if (c.field("op") == "\"clearScreen\"" && first == 0) first = c.t();
            // Calls before 1000 ms belong to the start picture, as no key has come yet. This holds
            // only while the picture takes less than a second at either speed.
            if (c.t() < millisecondsToClocks(1000)) last = c.t();
        }
        return static_cast<double>(last - first);
    };
    const double normal = startPictureTime("1");
    const double twice = startPictureTime("2");
    EXPECT_GT(normal, 0);
    // The tolerance leaves room for costs that were rounded to whole clocks.
    EXPECT_NEAR(twice / normal, 0.5, 0.01);
}

}  // namespace
}  // namespace console::testing
