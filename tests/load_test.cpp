// Floods of keys: fifty thousand keys in a tenth of a second from a key script, or as a
// file on standard input. The type-ahead buffer drops what it cannot hold, so memory stays
// where a short run leaves it, and each program still answers its own key once the flood is
// over; redirected input is taken one byte per poll to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "program_runner.h"

namespace console::testing {
namespace {

constexpr long kRssBoundKb = 64 * 1024;
// What a flood may add to a short run's peak memory: the parsed script itself, about 50
// bytes a key, with room to spare. ThreadSanitizer adds shadow memory several times the
// size of all that the program touches; AddressSanitizer pads every allocation and keeps
// what is freed in quarantine for a while.
#if defined(__SANITIZE_THREAD__)
constexpr long kFloodGrowthKb = 4 * 8 * 1024;
#elif defined(__SANITIZE_ADDRESS__)
constexpr long kFloodGrowthKb = 3 * 8 * 1024;
#else
constexpr long kFloodGrowthKb = 8 * 1024;
#endif

// Fifty thousand keys in 100 lines at 1 ms steps: printable and named keys, none of them a
// program's own ("0", "2", space, which end or start something).
std::string flood() {
    const std::vector<std::string> tokens = {
        "a", "b", "c", "d", "e", "f", "g", "h", "j", "k", "l", "q", "z", "A", "Z", "1", "3", "4", "5", "6", "7", "8",
        "9", ".", "!", "~", "enter", "esc", "tab", "backspace", "f1", "f10", "up", "down", "left", "right", "home",
        "end", "ins", "del", "pgup", "pgdn", "ctrl+C", "ctrl+X", "alt+X", "alt+Q", "hash"};
    std::string script;
    std::size_t n = 0;
    for (int line = 1; line <= 100; ++line) {
        script += std::to_string(line);
        for (int k = 0; k < 500; ++k) script += " " + tokens[n++ % tokens.size()];
        script += "\n";
    }
    return script;
}

struct FloodCase {
    const char* program;
    const char* ending;       // script lines after the flood: the program's own end
    double endsByMs;          // the virtual time by which it must have ended
    const char* calmEnding;   // the same end soon, for a short run on the real clock
};

// By 5 s keyorgan has long played the notes its buffer kept (15 at most, 100 ms each), so
// its "0" ends it at once; the saw scene's second space ends it at the next frame's
// checkpoint; a "2" that the closet's space test takes is dropped, so the second one ends it.
const FloodCase kFloods[] = {
    {"keyorgan", "5000 0\n", 5050, "300 0\n"},
    {"closetfast", "5000 2 2\n", 5300, "300 2 2\n"},
    {"sawscene", "5000 space\n5500 space\n", 6000, "300 space\n600 space\n"},
};

struct FloodRun {
    long maxRssKb = 0;
    bool exitedZero = false;
    std::string how;
    std::vector<TraceLine> trace;
    std::string out;
};

FloodRun runOn(const char* clock, const std::string& program, const std::string& keys,
             const std::string& stdinPath = "/dev/null") {
    const ScratchFolder scratch("load");
    const auto& dir = scratch.path;
    std::map<std::string, std::string> env{{"CONSOLE_CLOCK", clock}, {"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}};
    if (!keys.empty()) {
        writeFile(dir / "keys", keys);
        env["CONSOLE_KEYS"] = (dir / "keys").string();
    }
    RunningProgram child(programPath(program), env, dir, stdinPath);
    FloodRun run;
    if (child.waitEnd(std::chrono::seconds(20))) {
        run.maxRssKb = child.peakRssKb();
        run.exitedZero = child.exitedWith(0);
    }
    run.how = child.how();
    run.trace = child.trace();
    run.out = child.out();
    return run;
}

FloodRun runOnVirtualTime(const std::string& program, const std::string& keys, const std::string& stdinPath = "/dev/null") {
    return runOn("virtual", program, keys, stdinPath);
}

// The program's own peak memory, to measure a flood's against: a short run on the real clock,
// which lasts long enough to be sampled once it has loaded. (On the virtual clock a short run
// that waits is over at once, and its peak may be sampled before the program has loaded.)
long calmPeakKb(const std::string& program, const std::string& keys) {
    const FloodRun calm = runOn("real", program, keys);
    EXPECT_TRUE(calm.exitedZero) << calm.how;
    return calm.maxRssKb;
}

TEST(LoadKeys, AFloodOfScriptedKeysKeepsMemoryBoundedAndTheProgramAnswering) {
    const std::string keys = flood();
    for (const FloodCase& c : kFloods) {
        SCOPED_TRACE(c.program);
        const FloodRun flooded = runOnVirtualTime(c.program, keys + c.ending);
        const long calmKb = calmPeakKb(c.program, std::string("1 a\n") + c.calmEnding);
        ASSERT_TRUE(flooded.exitedZero) << flooded.how;
        EXPECT_EQ(exitHow(flooded.trace), "end");
        const auto exits = eventsOf(flooded.trace, "exit");
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_LT(traceMs(exits[0]), c.endsByMs) << "the program's own key came too late after the flood";
        EXPECT_LT(flooded.maxRssKb, kRssBoundKb);
        EXPECT_LT(flooded.maxRssKb - calmKb, kFloodGrowthKb);
        std::printf("[ %s ] 50000 keys: max RSS %ld kB (a short script: %ld kB), %zu keys taken, ended at %.0f ms\n",
                    c.program, flooded.maxRssKb, calmKb, eventsOf(flooded.trace, "key").size(), traceMs(exits[0]));
    }
}

// A large script costs a few bytes a key, on top of its own text while it is read: keys in
// long lines, in one line, and each at a time of its own. The bound, 24 bytes a key, is a
// seventh of what key events kept as they are would take.
TEST(LoadKeys, ALargeScriptTakesAFewBytesAKey) {
#if defined(__SANITIZE_THREAD__)
    constexpr long kFactor = 4;
#elif defined(__SANITIZE_ADDRESS__)
    constexpr long kFactor = 3;
#else
    constexpr long kFactor = 1;
#endif
    constexpr std::size_t kKeys = 1'000'000;
    std::string lines, oneLine = "100", ownTimes;
    for (std::size_t line = 0; line < kKeys / 1000; ++line) {
        lines += std::to_string(100 + line);
        for (int k = 0; k < 1000; ++k) lines += " 1";
        lines += "\n";
    }
    for (std::size_t k = 0; k < kKeys; ++k) oneLine += " 1";
    oneLine += "\n";
    constexpr std::size_t kOwnTimes = 300'000;
    for (std::size_t k = 0; k < kOwnTimes; ++k) {
        char line[32];
        std::snprintf(line, sizeof line, "%zu.%03zu 1\n", 100 + k / 1000, k % 1000);
        ownTimes += line;
    }
    const struct {
        const char* shape;
        std::string script;
        std::size_t keys;
    } cases[] = {{"in lines of 1000", lines, kKeys}, {"in one line", oneLine, kKeys}, {"each at its own time", ownTimes, kOwnTimes}};
    const long calmKb = calmPeakKb("keyorgan", "100 1\n300 0\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const FloodRun run = runOnVirtualTime("keyorgan", c.script + "2000 0\n");
        ASSERT_TRUE(run.exitedZero) << run.how;
        EXPECT_EQ(exitHow(run.trace), "end");
        const long grownKb = run.maxRssKb - calmKb;
        EXPECT_LT(grownKb, kFactor * static_cast<long>((c.script.size() + 24 * c.keys) / 1024)) << grownKb << " kB";
        std::printf("[ keyorgan ] %zu keys %s: max RSS %ld kB, %.1f bytes a key beside the script's %zu bytes\n", c.keys,
                    c.shape, run.maxRssKb, (grownKb * 1024.0 - static_cast<double>(c.script.size())) / static_cast<double>(c.keys),
                    c.script.size());
    }
}

TEST(LoadKeys, AFloodOnRedirectedInputIsTakenOneBytePerPollToItsEnd) {
    // Every byte value but "0" (which would end keyorgan early), notes and octaves among them.
    std::string input;
    for (std::size_t i = 0; input.size() < 50000; ++i)
        if (const char c = static_cast<char>(i % 256); c != '0') input += c;
    const ScratchFolder scratch("load-stdin");
    const auto& dir = scratch.path;
    writeFile(dir / "input", input);
    const FloodRun run = runOnVirtualTime("keyorgan", "", (dir / "input").string());
    ASSERT_TRUE(run.exitedZero) << run.how;
    EXPECT_EQ(exitHow(run.trace), "input");
    EXPECT_TRUE(eventsOf(run.trace, "text").empty()) << "the end of input shows no message";
    EXPECT_EQ(run.out, "");
    std::string taken;
    for (const auto& line : eventsOf(run.trace, "key")) {
        const std::string key = unquote(line.field("key"));
        ASSERT_EQ(key.size(), 1u) << line.text;
        taken += key;
    }
    EXPECT_EQ(taken.size(), input.size());
    EXPECT_TRUE(taken == input) << "the bytes came out of order or changed";
    EXPECT_LT(run.maxRssKb, kRssBoundKb);
    std::printf("[ keyorgan ] 50000 bytes on standard input: max RSS %ld kB, %zu notes played\n", run.maxRssKb,
                eventsOf(run.trace, "entry").size() / 2);
}

}  // namespace
}  // namespace console::testing
