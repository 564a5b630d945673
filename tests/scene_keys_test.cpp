// sawscene, closetfast and closetslow run as programs on virtual time with key scripts:
// which key test takes each key, what ends each program, and how the inaudible tones pace
// the saw frames and the bump pause. Keys are typed at points of the flow found in a first
// run without them, so that a case keeps its meaning if drawing costs change.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

#include "console/report/trace.h"
#include "console/text/cp866.h"
#include "program_runner.h"

namespace console::testing {
namespace {

constexpr Clocks kTick = kClocksPerSoundTick;

std::string quoted(std::string_view bytes) { return Trace::quote(bytes); }
std::string args(std::string_view text) { return "[" + quoted(text) + "]"; }

bool isCall(const TraceLine& line, std::string_view op) {
    return line.is("call") && line.field("op") == quoted(op);
}

struct SceneRun {
    ProcessResult process;
    std::vector<TraceLine> trace;

    std::vector<TraceLine> events(const std::string& ev) const { return eventsOf(trace, ev); }
    std::vector<TraceLine> calls(std::string_view op) const {
        std::vector<TraceLine> out;
        for (const auto& line : trace)
            if (isCall(line, op)) out.push_back(line);
        return out;
    }
    std::vector<TraceLine> allCalls() const { return events("call"); }
    std::string how() const {
        const auto exits = events("exit");
        return exits.empty() ? "none" : exits.back().field("how");
    }
    Clocks exitTime() const { return events("exit").at(0).t(); }
    // Each playTone return, in order.
    std::vector<TraceLine> toneReturns() const {
        std::vector<TraceLine> out;
        for (const auto& e : events("return"))
            if (e.field("op") == quoted("playTone")) out.push_back(e);
        return out;
    }
};

// One line of a key script: at `ms`, the blank-separated tokens.
using TypedKeys = std::pair<std::uint64_t, std::string>;

SceneRun runScene(const std::string& program, std::vector<TypedKeys> keys, std::uint64_t untilMs) {
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string script;
    for (const auto& [ms, tokens] : keys) script += std::to_string(ms) + " " + tokens + "\n";
    script += std::to_string(untilMs) + "\n";

    const auto dir = scratchDir("scenekeys");
    writeFile(dir / "keys", script);
    SceneRun run;
    run.process = runProcess(programPath(program), {{"CONSOLE_VIDEO", "offscreen"},
                                                    {"CONSOLE_CLOCK", "virtual"},
                                                    {"CONSOLE_AUDIO", "none"},
                                                    {"CONSOLE_TRACE", (dir / "t.jsonl").string()},
                                                    {"CONSOLE_KEYS", (dir / "keys").string()}});
    run.trace = readTrace(dir / "t.jsonl");
    std::filesystem::remove_all(dir);
    return run;
}

std::size_t tokenCount(const std::vector<TypedKeys>& keys) {
    std::size_t n = 0;
    for (const auto& [ms, tokens] : keys) {
        std::istringstream words(tokens);
        for (std::string w; words >> w;) ++n;
    }
    return n;
}

// A stretch of virtual time that is one phase of the flow.
struct Span {
    Clocks from = 0;
    Clocks to = 0;
};

// The whole millisecond nearest the middle of the span; a key typed then lands in it.
std::uint64_t msInside(Span span) {
    const std::uint64_t ms = ((span.from + span.to) / 2 * 1000 + kClocksPerSecond / 2) / kClocksPerSecond;
    EXPECT_GT(millisecondsToClocks(ms), span.from) << "span too short for a key script";
    EXPECT_LT(millisecondsToClocks(ms), span.to) << "span too short for a key script";
    return ms;
}

Clocks lastCallBefore(const SceneRun& run, Clocks t) {
    Clocks last = 0;
    for (const auto& c : run.allCalls())
        if (c.t() < t) last = c.t();
    return last;
}

// ---- sawscene ----------------------------------------------------------------------------

constexpr std::uint64_t kSawStartMs = 300;   // the space that starts the frames
constexpr std::uint64_t kSawProbeMs = 2800;  // long enough for two passes and a third Frame 1

const std::string kRussian = cp866FromUtf8("Нажмите пробел");
const std::string kEnglish = "Press space!";

// The run that every sawscene case is placed against: one space, then nine frames or so.
const SceneRun& sawProbe() {
    static const SceneRun run = runScene("sawscene", {{kSawStartMs, "space"}}, kSawProbeMs);
    return run;
}

// Where a key is typed in sawscene.
enum class SawPhase { StartPicture, Wait, Start, Drawing, Tone };

struct SawKeys {
    SawPhase phase;
    int frame;  // for Drawing and Tone: the frame, counted from the first after the wait
    const char* tokens;
};

std::uint64_t sawMs(SawPhase phase, int frame) {
    const SceneRun& probe = sawProbe();
    const auto clears = probe.calls("clearScreen");
    const auto tones = probe.calls("playTone");
    const auto returns = probe.toneReturns();
    const Clocks space = probe.events("key").at(0).t();
    const Clocks startDrawn = lastCallBefore(probe, space);
    switch (phase) {
        case SawPhase::StartPicture: return msInside({clears.at(0).t(), startDrawn});
        case SawPhase::Wait: return msInside({startDrawn, space});
        case SawPhase::Start: return kSawStartMs;
        case SawPhase::Drawing:
            return msInside({clears.at(static_cast<std::size_t>(frame)).t(), tones.at(frame - 1).t()});
        case SawPhase::Tone: return msInside({tones.at(frame - 1).t(), returns.at(frame - 1).t()});
    }
    return 0;
}

TEST(SawsceneKeys, EachCheckpointTakesOneKeyAndOnlyTheSpaceEnds) {
    struct Case {
        const char* name;
        std::vector<SawKeys> keys;
        int untilFrame;  // input ends while this frame is drawn; 0: open past the end
        int frames;      // frames drawn
        const char* how;
        std::vector<int> keyFrames;  // for each key taken, the frame on the screen then (0: start picture)
    } cases[] = {
        {"other keys in the wait are dropped",
         {{SawPhase::Wait, 0, "a 2 enter esc f1 up ctrl+c"}, {SawPhase::Start, 0, "space"}},
         2, 2, "input", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"two spaces waiting end it before any frame",
         {{SawPhase::StartPicture, 0, "space space"}}, 0, 0, "end", {0, 0}},
        {"a space during a frame ends it at that frame's checkpoint",
         {{SawPhase::Start, 0, "space"}, {SawPhase::Drawing, 3, "space"}}, 0, 3, "end", {0, 3}},
        {"a letter then a space during Frame 1 end it at Frame 2's checkpoint",
         {{SawPhase::Start, 0, "space"}, {SawPhase::Drawing, 1, "a space"}}, 0, 2, "end", {0, 1, 2}},
        {"two keys at Frame 4's checkpoint: the second at the loop head",
         {{SawPhase::Start, 0, "space"}, {SawPhase::Tone, 4, "x space"}}, 0, 4, "end", {0, 4, 4}},
        {"function and cursor keys never end it",
         {{SawPhase::Wait, 0, "f1 f2 up down home end"},
          {SawPhase::Start, 0, "space"},
          {SawPhase::Drawing, 1, "f10 left right ins del pgup pgdn alt+x"}},
         8, 8, "input", {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TypedKeys> script;
        for (const auto& k : c.keys) script.emplace_back(sawMs(k.phase, k.frame), k.tokens);
        const std::uint64_t until = c.untilFrame == 0 ? kSawProbeMs : sawMs(SawPhase::Drawing, c.untilFrame);
        const SceneRun run = runScene("sawscene", script, until);

        EXPECT_EQ(run.process.exitCode, 0);
        EXPECT_EQ(run.how(), quoted(c.how));
        const auto clears = run.calls("clearScreen");
        ASSERT_FALSE(clears.empty());
        EXPECT_EQ(static_cast<int>(clears.size()) - 1, c.frames);
        // Every frame drawn starts its tone before its checkpoint.
        EXPECT_EQ(static_cast<int>(run.calls("playTone").size()), c.frames);

        std::vector<int> keyFrames;
        for (const auto& key : run.events("key")) {
            int frame = -1;
            for (const auto& clear : clears)
                if (clear.t() < key.t()) ++frame;
            keyFrames.push_back(frame);
        }
        EXPECT_EQ(keyFrames, c.keyFrames);
        EXPECT_EQ(keyFrames.size(), tokenCount(script)) << "every key typed is taken";

        // The end cuts the tone of the last frame at once.
        if (c.frames > 0) {
            EXPECT_EQ(run.events("soundOff").back().t(), run.exitTime());
        }
    }
}

TEST(SawsceneKeys, StartPictureAndFramesPrintTheirCaptionOrder) {
    const SceneRun& probe = sawProbe();
    // The captions of each screen: the start picture, then Frames 1 to 4, twice.
    std::vector<std::vector<std::string>> screens;
    for (const auto& line : probe.trace) {
        if (isCall(line, "clearScreen")) screens.emplace_back();
        if (isCall(line, "printLine")) {
            ASSERT_FALSE(screens.empty());
            screens.back().push_back(line.field("args"));
        }
    }
    ASSERT_GE(screens.size(), 9u);
    const std::vector<std::string> russianFirst{args(kRussian), args(kEnglish)};
    const std::vector<std::string> englishFirst{args(kEnglish), args(kRussian)};
    EXPECT_EQ(screens[0], russianFirst) << "start picture";
    for (std::size_t i = 1; i < 9; ++i) {
        const int frame = static_cast<int>((i - 1) % 4) + 1;
        EXPECT_EQ(screens[i], frame <= 2 ? russianFirst : englishFirst) << "screen " << i << ", Frame " << frame;
    }
}

TEST(SawsceneKeys, FrameTonesPaceTheLoop) {
    const SceneRun& probe = sawProbe();
    const auto tones = probe.calls("playTone");
    const auto returns = probe.toneReturns();
    const auto entries = probe.events("entry");
    ASSERT_GE(returns.size(), 9u);
    ASSERT_GE(entries.size(), returns.size() - 1);
    for (const auto& tone : tones) EXPECT_EQ(tone.field("args"), "[30000,5]");
    for (const auto& entry : entries) EXPECT_EQ(entry.number("ticks"), 165);

    // The first tone has nothing before it: it returns before any entry is taken.
    EXPECT_LT(returns[0].t() - tones[0].t(), kTick);
    EXPECT_LT(returns[0].t(), entries[0].t());
    // Every later one returns in the last sound tick of the tone before it.
    for (std::size_t i = 1; i < returns.size(); ++i) {
        const Clocks previousEnd = entries[i - 1].t() + 165 * kTick;
        EXPECT_LE(returns[i].t(), previousEnd) << "tone " << i;
        EXPECT_GE(returns[i].t() + kTick, previousEnd) << "tone " << i;
    }
    // A pass of four frames lasts four tones.
    for (std::size_t i = 0; i + 4 < returns.size(); ++i) {
        const Clocks pass = returns[i + 4].t() - returns[i].t();
        EXPECT_LE(pass, 660 * kTick + kTick) << "pass from tone " << i;
        EXPECT_GE(pass + kTick, 660 * kTick) << "pass from tone " << i;
    }
}

// ---- closetfast and closetslow --------------------------------------------------------------

constexpr std::uint64_t kClosetProbeMs = 900;
constexpr std::size_t kStandingFrame = 3;  // the standing frame in which the bump's space is typed

const std::string kBumpCaption = "Press 2 to exit";
const std::string kFarewell = cp866FromUtf8("Пока!       Bye-bye!");

// The phases of one closet build, from a run without keys and a run with one bump.
struct ClosetPhases {
    std::vector<Span> standing;  // standing frames of the first caption screen
    Span bumpFrame;              // the bump frame being drawn
    Span bumpPause;              // from the first tone's return to the third's
    Span captionAfterBump;       // the caption screen drawn after the bump
    Clocks bumpDrawn = 0;        // the last drawing call of the bump frame
    Clocks pauseEnd = 0;         // the third tone's return
    int firstTicks = 0;          // the first tone of the pause, in sound ticks
};

const ClosetPhases& closetPhases(const std::string& program) {
    static std::map<std::string, ClosetPhases> cache;
    if (auto it = cache.find(program); it != cache.end()) return it->second;
    ClosetPhases p;
    // Each standing frame begins with the scenery's setColor 8.
    const SceneRun still = runScene(program, {}, 400);
    const auto starts = still.calls("setColor");
    std::vector<Clocks> frameStarts;
    for (const auto& c : starts)
        if (c.field("args") == "[8]") frameStarts.push_back(c.t());
    for (std::size_t i = 0; i + 1 < frameStarts.size(); ++i) p.standing.push_back({frameStarts[i], frameStarts[i + 1]});
    EXPECT_GT(p.standing.size(), kStandingFrame);

    const SceneRun bump = runScene(program, {{msInside(p.standing.at(kStandingFrame - 1)), "space"}}, kClosetProbeMs);
    const auto clears = bump.calls("clearScreen");
    const auto tones = bump.calls("playTone");
    const auto returns = bump.toneReturns();
    const auto prints = bump.calls("printLine");
    EXPECT_GE(clears.size(), 3u);
    EXPECT_EQ(tones.size(), 3u);
    EXPECT_EQ(returns.size(), 3u);
    p.bumpDrawn = lastCallBefore(bump, tones.at(0).t());
    p.pauseEnd = returns.at(2).t();
    p.bumpFrame = {clears.at(1).t(), tones.at(0).t()};
    p.bumpPause = {returns.at(0).t(), returns.at(2).t()};
    Clocks captionDone = 0;
    for (const auto& line : prints)
        if (line.t() > clears.at(2).t() && captionDone == 0 && line.field("args") == args("To be knocked about closet press space"))
            captionDone = line.t();
    p.captionAfterBump = {clears.at(2).t(), captionDone};
    p.firstTicks = static_cast<int>(bump.events("queue").at(0).number("ticks"));
    return cache.emplace(program, p).first->second;
}

enum class ClosetPhase { Standing, BumpFrame, BumpPause, CaptionAfterBump };

std::uint64_t closetMs(const ClosetPhases& p, ClosetPhase phase) {
    switch (phase) {
        case ClosetPhase::Standing: return msInside(p.standing.at(kStandingFrame - 1));
        case ClosetPhase::BumpFrame: return msInside(p.bumpFrame);
        case ClosetPhase::BumpPause: return msInside(p.bumpPause);
        case ClosetPhase::CaptionAfterBump: return msInside(p.captionAfterBump);
    }
    return 0;
}

TEST(ClosetsceneKeys, SpaceBumpsAndTwoSaysFarewellOnlyAtTheExitTest) {
    struct Case {
        const char* name;
        std::vector<std::pair<ClosetPhase, const char*>> keys;
        int bumps;
        bool farewell;
    } cases[] = {
        {"a space in the standing loop bumps", {{ClosetPhase::Standing, "space"}}, 1, false},
        {"a 2 in a standing frame is dropped by the bump test", {{ClosetPhase::Standing, "2"}}, 0, false},
        {"a 2 in the bump frame says farewell", {{ClosetPhase::Standing, "space"}, {ClosetPhase::BumpFrame, "2"}}, 1, true},
        {"a 2 in the pause says farewell", {{ClosetPhase::Standing, "space"}, {ClosetPhase::BumpPause, "2"}}, 1, true},
        {"a 2 on the caption screen after a bump says farewell",
         {{ClosetPhase::Standing, "space"}, {ClosetPhase::CaptionAfterBump, "2"}}, 1, true},
        {"a space in the bump frame does not bump again",
         {{ClosetPhase::Standing, "space"}, {ClosetPhase::BumpFrame, "space"}}, 1, false},
        {"a space in the pause does not bump again",
         {{ClosetPhase::Standing, "space"}, {ClosetPhase::BumpPause, "space"}}, 1, false},
        {"space then 2 in one standing frame: bump, then farewell", {{ClosetPhase::Standing, "space 2"}}, 1, true},
        {"2 then space in one standing frame: both dropped", {{ClosetPhase::Standing, "2 space"}}, 0, false},
    };
    for (const std::string program : {"closetfast", "closetslow"}) {
        const ClosetPhases& phases = closetPhases(program);
        for (const auto& c : cases) {
            SCOPED_TRACE(program + ": " + c.name);
            std::vector<TypedKeys> script;
            for (const auto& [phase, tokens] : c.keys) script.emplace_back(closetMs(phases, phase), tokens);
            const SceneRun run = runScene(program, script, kClosetProbeMs);

            EXPECT_EQ(run.process.exitCode, 0);
            EXPECT_EQ(run.how(), quoted(c.farewell ? "end" : "input"));
            EXPECT_EQ(run.events("key").size(), tokenCount(script)) << "every key typed is taken";
            int bumps = 0;
            for (const auto& line : run.calls("printLine")) bumps += line.field("args") == args(kBumpCaption);
            EXPECT_EQ(bumps, c.bumps);

            int farewells = 0;
            for (const auto& line : run.calls("printLine")) farewells += line.field("args") == args(kFarewell);
            EXPECT_EQ(farewells, c.farewell ? 1 : 0);
            if (c.farewell) {
                // Once the exit test has the 2: a cleared screen, the farewell line, the end.
                const auto keys = run.events("key");
                ASSERT_FALSE(keys.empty());
                EXPECT_EQ(keys.back().field("key"), quoted("2"));
                std::vector<std::string> after;
                for (const auto& call : run.allCalls())
                    if (call.t() > keys.back().t()) after.push_back(call.field("op") + call.field("args"));
                const std::vector<std::string> farewell{"\"clearScreen\"[]", "\"printLine\"" + args(kFarewell),
                                                        "\"endProgram\"[]"};
                EXPECT_EQ(after, farewell);
            }
        }
    }
}

TEST(ClosetsceneKeys, BumpFrameStaysForThePause) {
    for (const std::string program : {"closetfast", "closetslow"}) {
        SCOPED_TRACE(program);
        const ClosetPhases& p = closetPhases(program);
        EXPECT_EQ(p.firstTicks, program == "closetfast" ? 33 : 132);
        const Clocks shown = p.pauseEnd - p.bumpDrawn;
        EXPECT_GE(shown, static_cast<Clocks>(p.firstTicks) * kTick);
        EXPECT_LE(shown, static_cast<Clocks>(p.firstTicks + 33 + 1) * kTick);
    }
}

TEST(ClosetsceneKeys, BuildsDifferOnlyInThePause) {
    // The same keys for both: a bump, then a 2 during the shorter pause.
    const ClosetPhases& fast = closetPhases("closetfast");
    const ClosetPhases& slow = closetPhases("closetslow");
    const std::uint64_t twoMs = closetMs(fast, ClosetPhase::BumpPause);
    EXPECT_GT(millisecondsToClocks(twoMs), slow.bumpPause.from);
    EXPECT_LT(millisecondsToClocks(twoMs), slow.bumpPause.to);
    const std::vector<TypedKeys> script{{closetMs(fast, ClosetPhase::Standing), "space"}, {twoMs, "2"}};
    const SceneRun a = runScene("closetfast", script, kClosetProbeMs);
    const SceneRun b = runScene("closetslow", script, kClosetProbeMs);
    EXPECT_EQ(a.how(), quoted("end"));
    EXPECT_EQ(b.how(), quoted("end"));

    auto steps = [](const SceneRun& run) {
        std::vector<std::string> out;
        for (const auto& c : run.allCalls()) out.push_back(c.field("op") + c.field("args"));
        return out;
    };
    std::vector<std::string> fastSteps = steps(a);
    const std::vector<std::string> slowSteps = steps(b);
    ASSERT_EQ(fastSteps.size(), slowSteps.size());
    const auto firstTone = std::find(fastSteps.begin(), fastSteps.end(), "\"playTone\"[20000,1]");
    ASSERT_NE(firstTone, fastSteps.end());
    EXPECT_EQ(std::find(slowSteps.begin(), slowSteps.end(), "\"playTone\"[20000,4]") - slowSteps.begin(),
              firstTone - fastSteps.begin());
    *firstTone = "\"playTone\"[20000,4]";
    EXPECT_EQ(fastSteps, slowSteps);
}

// ---- the break, in all three -----------------------------------------------------------------

TEST(SceneBreak, BreakEndsWithItsTextAndExitCodeZero) {
    struct Case {
        const char* program;
        std::vector<TypedKeys> keys;  // the break is the last
    };
    const std::vector<Case> cases{
        {"sawscene", {{kSawStartMs, "space"}, {sawMs(SawPhase::Drawing, 2), "break"}}},
        {"sawscene", {{kSawStartMs, "space"}, {sawMs(SawPhase::Tone, 3), "break"}}},
        {"closetfast", {{closetMs(closetPhases("closetfast"), ClosetPhase::Standing), "break"}}},
        {"closetslow",
         {{closetMs(closetPhases("closetslow"), ClosetPhase::Standing), "space"},
          {closetMs(closetPhases("closetslow"), ClosetPhase::BumpPause), "break"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " break at " + std::to_string(c.keys.back().first) + " ms");
        const SceneRun run = runScene(c.program, c.keys, c.keys.back().first + 1000);
        EXPECT_EQ(run.process.exitCode, 0);
        EXPECT_EQ(run.how(), quoted("break"));
        const auto texts = run.events("text");
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].field("text"), quoted("*Break*"));
        // Taken before the next step: within one drawing call of the key, nothing drawn after.
        const Clocks typed = millisecondsToClocks(c.keys.back().first);
        EXPECT_GE(texts[0].t(), typed);
        EXPECT_LT(texts[0].t() - typed, millisecondsToClocks(15));
        EXPECT_LT(run.allCalls().back().t(), texts[0].t());
        EXPECT_EQ(run.events("key").size(), tokenCount(c.keys) - 1) << "the break is no key";
    }
}

}  // namespace
}  // namespace console::testing
