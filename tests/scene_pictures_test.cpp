// The scene programs' pictures, pixel for pixel: each program runs offscreen on virtual
// time with a key script, and the shots it leaves are compared with the reference
// rasterizer's rendering of the same calls. Caption cells are left out of the pixel
// comparison; the captions are checked as the exact code page 866 bytes printed.
#include <gtest/gtest.h>

#include <memory>
#include <iconv.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/screen/png.h"
#include "console/screen/screen.h"
#include "program_runner.h"
#include "reference/picture_check.h"
#include "reference/scenes.h"

namespace {

namespace ref = console::reference;
using console::testing::TraceLine;
using console::testing::unquote;

// ---- Reading what a run left behind -------------------------------------------------


// A UTF-8 text in code page 866, by the C library's converter.
std::string inCp866(const std::string& utf8) {
    iconv_t cd = iconv_open("CP866", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no CP866 converter>";
    std::string in = utf8, out(utf8.size(), '\0');
    char* inAt = in.data();
    char* outAt = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t done = iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) return "<not convertible>";
    out.resize(out.size() - outLeft);
    return out;
}

// One picture: what the program did between one clearScreen and the next (or the end).
struct Segment {
    std::vector<std::string> printed;        // printLine texts, as bytes
    std::vector<std::string> keys;           // keys pollKey returned meanwhile
    std::string finalShot;                   // taken when it was cleared, or at the end
    std::vector<std::string> tokenShots;     // taken by the key script
    int drawingCallsAfterLastTokenShot = 0;  // setColor, drawLine, drawCircle
};

struct SceneRun {
    // The shots the trace names are read from here; it goes with the last copy of the run.
    std::shared_ptr<console::testing::ScratchFolder> folder;
    console::testing::ProcessResult result;
    std::vector<TraceLine> trace;
    std::vector<Segment> segments;  // [0]: before the first clearScreen
    std::string exitHow;
};

std::vector<Segment> segmentsOf(const std::vector<TraceLine>& trace) {
    std::vector<Segment> segments(1);
    std::string lastCall;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const TraceLine& line = trace[i];
        if (line.is("call")) {
            lastCall = line.field("op");
            if (lastCall == "\"clearScreen\"") segments.emplace_back();
            if (lastCall == "\"printLine\"") {
                segments.back().printed.push_back(console::testing::bytesOf(line.value("args").at(0)));
            }
            if (lastCall == "\"setColor\"" || lastCall == "\"drawLine\"" || lastCall == "\"drawCircle\"")
                ++segments.back().drawingCallsAfterLastTokenShot;
        } else if (line.is("key")) {
            segments.back().keys.push_back(unquote(line.field("key")));
        } else if (line.is("shot")) {
            const std::string file = unquote(line.field("file"));
            const bool atEnd = lastCall == "\"endProgram\"" || (i + 1 < trace.size() && trace[i + 1].is("exit"));
            Segment* cleared = segments.size() >= 2 ? &segments[segments.size() - 2] : nullptr;
            if (lastCall == "\"clearScreen\"" && cleared && cleared->finalShot.empty()) {
                cleared->finalShot = file;
            } else if (atEnd) {
                segments.back().finalShot = file;
            } else {
                segments.back().tokenShots.push_back(file);
                segments.back().drawingCallsAfterLastTokenShot = 0;
            }
        }
    }
    return segments;
}

SceneRun runScene(const std::string& program, const std::string& keys) {
    SceneRun run;
    run.folder = std::make_shared<console::testing::ScratchFolder>("pictures-" + program);
    const auto& dir = run.folder->path;
    std::filesystem::create_directories(dir / "shots");
    console::testing::writeFile(dir / "keys.txt", keys);
    run.result = console::testing::runProcess(console::testing::programPath(program),
                                              {{"CONSOLE_CLOCK", "virtual"},
                                               {"CONSOLE_VIDEO", "offscreen"},
                                               {"CONSOLE_AUDIO", "none"},
                                               {"CONSOLE_KEYS", (dir / "keys.txt").string()},
                                               {"CONSOLE_SHOTS", (dir / "shots").string()},
                                               {"CONSOLE_TRACE", (dir / "trace.jsonl").string()}});
    run.trace = console::testing::readTrace(dir / "trace.jsonl");
    run.segments = segmentsOf(run.trace);
    for (const auto& line : run.trace) {
        if (line.is("exit")) run.exitHow = unquote(line.field("how"));
    }
    return run;
}

std::vector<std::uint32_t> readShot(const std::string& path) {
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    if (!console::readPng(path, rgb, width, height) || width != ref::kWidth || height != ref::kHeight) rgb.clear();
    return rgb;
}

// Checks one shot against a reference picture: the printed captions as bytes, the
// caption cells as white text, every other pixel exactly.
void expectPicture(const Segment& segment, const std::string& shot, const ref::Picture& expected,
                   const std::string& label) {
    SCOPED_TRACE(label);
    std::vector<std::string> captions;
    for (const auto& caption : expected.captions) captions.push_back(inCp866(caption));
    EXPECT_EQ(segment.printed, captions);
    ASSERT_FALSE(shot.empty()) << "no shot of this picture";
    const auto actual = readShot(shot);
    ASSERT_FALSE(actual.empty()) << "cannot read " << shot;
    const std::string captionCells = ref::captionCellsLookWritten(expected, actual, label);
    EXPECT_TRUE(captionCells.empty()) << captionCells;
    const std::string differing = ref::differences(expected, actual, label);
    EXPECT_TRUE(differing.empty()) << differing;
}

// ---- The reference itself ------------------------------------------------------------

std::set<std::pair<int, int>> litOn(const ref::Canvas& canvas) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < ref::kHeight; ++y) {
        for (int x = 0; x < ref::kWidth; ++x) {
            if (canvas.at(x, y) != 0) out.insert({x, y});
        }
    }
    return out;
}

TEST(ReferenceRasterizer, DrawsTheWorkedExamples) {
    ref::Canvas canvas;
    canvas.line(0, 0, 4, 1);
    EXPECT_EQ(litOn(canvas), (std::set<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));

    // Clipping: the stated end points, and the lit pixels of the clipped line.
    const auto clipped = ref::clipToScreen({640, 130}, {630, 150});
    ASSERT_TRUE(clipped.has_value());
    EXPECT_EQ(clipped->first, (ref::Spot{639, 132}));
    EXPECT_EQ(clipped->second, (ref::Spot{630, 150}));
    const auto ground = ref::clipToScreen({0, 420}, {640, 420});
    ASSERT_TRUE(ground.has_value());
    EXPECT_EQ(ground->second, (ref::Spot{639, 420}));
    EXPECT_FALSE(ref::clipToScreen({-5, 10}, {-1, 400}).has_value());
    // With one end on the screen, both directions light the same pixels.
    for (const auto& [a, b] : {std::pair{ref::Spot{640, 130}, ref::Spot{630, 150}},
                               std::pair{ref::Spot{-50, 10}, ref::Spot{100, 207}},
                               std::pair{ref::Spot{300, 470}, ref::Spot{-3, 493}}}) {
        ref::Canvas forward, backward;
        forward.line(static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x), static_cast<int>(b.y));
        backward.line(static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(a.x), static_cast<int>(a.y));
        EXPECT_FALSE(litOn(forward).empty());
        EXPECT_TRUE(forward.pixels() == backward.pixels()) << a.x << "," << a.y << " to " << b.x << "," << b.y;
    }

    // Arc positions of the hands (radius 5, one eighth 4).
    EXPECT_EQ(ref::octantLength(5), 4);
    EXPECT_EQ(ref::anglePosition(2.0f, 5), 10);
    EXPECT_EQ(ref::anglePosition(6.0f, 5), 31);
    EXPECT_EQ(ref::anglePosition(4.0f, 5), 21);
    EXPECT_EQ(ref::anglePosition(0.0f, 5), 0);
    ref::Canvas hand;
    hand.circle(550, 310, 5, 15, 4.0f, 0.0f);
    EXPECT_EQ(hand.at(555, 310), 15);
    EXPECT_EQ(hand.at(550, 305), 0);

    // A negative start angle: a radius line instead of the pixel at its position.
    EXPECT_EQ(ref::anglePosition(-1.0f, 5), 5);
    EXPECT_EQ(ref::anglePosition(3.0f, 5), 15);
    ref::Canvas withLine, plain;
    withLine.circle(100, 100, 5, 15, -1.0f, 3.0f);
    plain.circle(100, 100, 5, 15, 1.0f, 3.0f);
    plain.line(100, 100, 103, 96);
    EXPECT_EQ(withLine.pixels(), plain.pixels());

    ref::Canvas dot;
    dot.circle(10, 10, 0);
    EXPECT_EQ(litOn(dot), (std::set<std::pair<int, int>>{{10, 10}}));
}

// Random lines (ends far off the screen included) and random circles and arcs (negative
// angles included) drawn by the console's screen and by the reference, one call at a time.
TEST(ReferenceRasterizer, AgreesWithTheScreenCallByCall) {
    std::mt19937 random(866);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto angle = [&]() -> std::optional<float> {
        switch (between(0, 3)) {
        case 0: return std::nullopt;
        case 1: return static_cast<float>(between(-6, 6));
        default: return std::uniform_real_distribution<float>(-6.28f, 6.28f)(random);
        }
    };
    int lineCalls = 0, circleCalls = 0;
    for (int round = 0; round < 100; ++round) {
        console::Screen screen;
        screen.enterGraphics();
        ref::Canvas canvas;
        std::ostringstream calls;
        for (int i = 0; i < 12; ++i) {
            const int colour = between(0, 15);
            const int x1 = between(-1000, 1600), y1 = between(-1000, 1500);
            const int x2 = between(0, 3) == 0 ? between(0, 639) : between(-1000, 1600);
            const int y2 = between(0, 3) == 0 ? between(0, 479) : between(-1000, 1500);
            screen.drawLine({static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1)},
                            {static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)},
                            static_cast<console::ColourIndex>(colour));
            canvas.line(x1, y1, x2, y2, colour);
            calls << "\n  drawLine (" << x1 << ", " << y1 << ") (" << x2 << ", " << y2 << ") " << colour;
            ++lineCalls;

            const int xc = between(-100, 740), yc = between(-100, 580);
            const float radius = static_cast<float>(between(0, 400)) + (between(0, 3) == 0 ? 0.5f : 0.0f);
            const auto start = angle();
            const auto end = angle();
            screen.drawCircle({static_cast<std::int16_t>(xc), static_cast<std::int16_t>(yc)}, radius,
                              static_cast<console::ColourIndex>(colour), start, end);
            canvas.circle(xc, yc, radius, colour, start, end);
            calls << "\n  drawCircle (" << xc << ", " << yc << ") r " << radius << " colour " << colour << " start "
                  << (start ? std::to_string(*start) : "-") << " end " << (end ? std::to_string(*end) : "-");
            ++circleCalls;
        }
        const ref::Picture expected{canvas, {}};
        const std::string differing = ref::differences(expected, ref::asRgb(screen.pixels()), "random-calls");
        ASSERT_TRUE(differing.empty()) << differing << "\nafter the calls:" << calls.str();
    }
    EXPECT_EQ(lineCalls, 1200);
    EXPECT_EQ(circleCalls, 1200);
}

// ---- Reviewed renderings --------------------------------------------------------------

// The reference renderings as committed pictures (reviewed pictures, as
// matchesReviewedPicture keeps them).
TEST(ScenePictures, ReferenceRenderingsMatchTheReviewedFiles) {
    const std::map<std::string, ref::Picture> pictures = {
        {"saw_start", ref::sawStartPicture()},         {"saw_frame1", ref::sawFrame(1)},
        {"saw_frame2", ref::sawFrame(2)},              {"saw_frame3", ref::sawFrame(3)},
        {"saw_frame4", ref::sawFrame(4)},              {"closet_standing", ref::closetStandingFrame()},
        {"closet_bump", ref::closetBumpFrame()},       {"closet_farewell", ref::closetFarewell()},
    };
    const std::filesystem::path dir = std::filesystem::path(TEST_DATA_DIR) / "scenes";
    for (const auto& [name, picture] : pictures) {
        const std::string differing = ref::matchesReviewedPicture(dir / (name + ".png"), picture.canvas.pixels().data());
        EXPECT_TRUE(differing.empty()) << name << ": " << differing;
    }
}

// ---- The saw scene -----------------------------------------------------------------------

// A shot while the start picture waits, a space, and a second space well into the second
// pass of the four frames.
const SceneRun& sawRun() {
    static const SceneRun run = runScene("sawscene", "500 shot\n600 space\n2200 space\n4000\n");
    return run;
}

TEST(SawScenePictures, StartPictureIsTheFigureWithItsNoseRight) {
    const SceneRun& run = sawRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_EQ(run.exitHow, "end");
    ASSERT_GE(run.segments.size(), 2u);
    const Segment& start = run.segments[1];
    EXPECT_EQ(start.keys, std::vector<std::string>{" "});
    ASSERT_EQ(start.tokenShots.size(), 1u);
    EXPECT_EQ(start.drawingCallsAfterLastTokenShot, 0) << "the shot was taken before the picture was finished";
    expectPicture(start, start.tokenShots[0], ref::sawStartPicture(), "saw-start");
    // The picture is still the same when the first frame clears it.
    expectPicture(start, start.finalShot, ref::sawStartPicture(), "saw-start-cleared");
}

TEST(SawScenePictures, FramesFollowOneToFourAndMatchTheReference) {
    const SceneRun& run = sawRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    // Frames from segment 2 on, 1, 2, 3, 4, 1, ...; the last one is shot at the end.
    const std::size_t frames = run.segments.size() - 2;
    ASSERT_GE(frames, 5u) << "the run should reach the second pass";
    for (std::size_t n = 0; n < frames; ++n) {
        const int frame = static_cast<int>(n % 4) + 1;
        const Segment& segment = run.segments[2 + n];
        expectPicture(segment, segment.finalShot, ref::sawFrame(frame),
                      "saw-frame" + std::to_string(frame) + "-pass" + std::to_string(n / 4 + 1));
    }
}

// Pixels where the teeth meet the hair: the figure's black outer arc cuts the teeth where
// the figure comes last (Frames 1 and 3), the white teeth lie over the hair where they
// come last (Frames 2 and 4).
TEST(SawScenePictures, DrawOrderDecidesWhereTeethMeetTheHair) {
    const SceneRun& run = sawRun();
    ASSERT_GE(run.segments.size(), 6u);
    struct Teeth {
        int firstCorner, step, count;
        bool teethOnTop;
    };
    const Teeth teeth[4] = {{410, 20, 9, false}, {640, -20, 10, true}, {600, -20, 10, false}, {350, 20, 10, true}};
    // The hair alone, as its six arcs leave it: a colour per pixel, -1 where there is none.
    std::vector<int> hair(static_cast<std::size_t>(ref::kWidth) * ref::kHeight, -1);
    const int colours[6] = {15, 7, 1, 8, 14, 0};
    for (int i = 0; i < 6; ++i) {
        ref::Canvas arc;
        arc.circle(500, 200, static_cast<float>(51 + i), 15, 0.0f, 3.0f);
        for (std::size_t p = 0; p < hair.size(); ++p) {
            if (arc.pixels()[p] != 0) hair[p] = colours[i];
        }
    }
    for (int frame = 1; frame <= 4; ++frame) {
        SCOPED_TRACE("Frame " + std::to_string(frame));
        const auto shot = readShot(run.segments[1 + frame].finalShot);
        ASSERT_FALSE(shot.empty());
        ref::Canvas strokes;
        ref::drawTeeth(strokes, teeth[frame - 1].firstCorner, teeth[frame - 1].step, teeth[frame - 1].count);
        int blackCuts = 0, shared = 0;
        for (int y = 140; y <= 150; ++y) {
            for (int x = 400; x < 600; ++x) {
                const int hairColour = hair[static_cast<std::size_t>(y) * ref::kWidth + x];
                if (strokes.at(x, y) == 0 || hairColour < 0) continue;
                ++shared;
                if (hairColour == 0) ++blackCuts;
                const int want = teeth[frame - 1].teethOnTop ? 15 : hairColour;
                EXPECT_EQ(shot[static_cast<std::size_t>(y) * ref::kWidth + x], ref::colourRgb(want))
                    << "at (" << x << ", " << y << "), hair colour " << hairColour;
            }
        }
        EXPECT_GT(shared, 0);
        if (!teeth[frame - 1].teethOnTop) {
            EXPECT_GT(blackCuts, 0) << "the black arc should cut some tooth";
        }
    }
}

// Frame 2's first tooth starts beyond the right edge, at (640, 130): what is left of it is
// exactly the line from (639, 132), and the blade's own pixels stay above it.
TEST(SawScenePictures, FrameTwoClipsItsFirstToothAtTheEdge) {
    const SceneRun& run = sawRun();
    ASSERT_GE(run.segments.size(), 4u);
    const auto shot = readShot(run.segments[3].finalShot);
    ASSERT_FALSE(shot.empty());
    auto at = [&](int x, int y) { return shot[static_cast<std::size_t>(y) * ref::kWidth + x]; };
    for (const auto& p : ref::linePixels({639, 132}, {630, 150}))
        EXPECT_EQ(at(static_cast<int>(p.x), static_cast<int>(p.y)), ref::colourRgb(15)) << p.x << ", " << p.y;
    for (int y = 129; y <= 131; ++y) EXPECT_EQ(at(639, y), ref::colourRgb(13)) << "blade at (639, " << y << ")";
}

// ---- The closet scene --------------------------------------------------------------------

// A space in the standing loop, then a 2 during the bump frame: the exit test after the
// caption screen reads it, before any standing frame is drawn again.
const SceneRun& closetRun(const std::string& program) {
    static std::map<std::string, SceneRun> runs;
    auto found = runs.find(program);
    if (found == runs.end()) found = runs.emplace(program, runScene(program, "300 space\n400 2\n3000\n")).first;
    return found->second;
}

class ClosetScenePictures : public ::testing::TestWithParam<std::string> {};

TEST_P(ClosetScenePictures, StandingBumpAndFarewellMatchTheReference) {
    const SceneRun& run = closetRun(GetParam());
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_EQ(run.exitHow, "end");
    ASSERT_EQ(run.segments.size(), 5u);
    const struct {
        ref::Picture picture;
        const char* label;
    } expected[] = {
        {ref::closetStandingFrame(), "standing"},
        {ref::closetBumpFrame(), "bump"},
        {ref::closetCaptionScreen(), "captions"},
        {ref::closetFarewell(), "farewell"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const Segment& segment = run.segments[1 + i];
        expectPicture(segment, segment.finalShot, expected[i].picture, GetParam() + "-" + expected[i].label);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, ClosetScenePictures, ::testing::Values("closetfast", "closetslow"),
                         [](const auto& info) { return info.param; });

TEST(ClosetScenePictures, BothBuildsShowTheSamePictures) {
    const SceneRun& fast = closetRun("closetfast");
    const SceneRun& slow = closetRun("closetslow");
    ASSERT_EQ(fast.segments.size(), slow.segments.size());
    for (std::size_t i = 1; i < fast.segments.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(fast.segments[i].printed, slow.segments[i].printed);
        const auto a = readShot(fast.segments[i].finalShot);
        const auto b = readShot(slow.segments[i].finalShot);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << fast.segments[i].finalShot << " and " << slow.segments[i].finalShot << " differ";
    }
}

}  // namespace
