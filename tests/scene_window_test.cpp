// The scene programs in a real window, each test on an X server of its own (Xvfb): the
// built programs run on the real clock with their standard input and output on a
// pseudo-terminal, as from a terminal; xdotool types into the window, and what the window
// shows (read back with xwd) is compared pixel for pixel with the shots the same program
// leaves offscreen on virtual time, and with the reference pictures.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "console/screen/png.h"
#include "program_runner.h"
#include "program_window.h"
#include "reference/picture_check.h"
#include "reference/scenes.h"
#include "xvfb_session.h"

namespace {

namespace ref = console::reference;
using console::testing::TraceLine;
using namespace console::xvfb;
using namespace std::chrono_literals;

// A screen picture as 0xRRGGBB, 640x480 row by row; empty when there is none.
using Shot = std::vector<std::uint32_t>;

// How long a test waits for a program to end, or for its window to go: a sanitized program
// on a busy machine takes seconds to tear down its window's renderer.
constexpr auto kEndCeiling = 20s;

const std::string kBreakText = "*Break*";
const std::string kHitAnyKey = "Hit any key to return to system";

// A program with standard input, output and error on a pseudo-terminal of its own and
// only the given environment (plus PATH). Killed if the test leaves it running.
class TerminalProgram : public Child {
public:
    TerminalProgram(const std::string& program, const std::map<std::string, std::string>& env)
        : Child({.argv = {program}, .env = env, .terminal = true}) {}

    Steady::time_point started() const { return startedAt(); }
    // The exit code once the program has ended within `limit` (-1 for a signal).
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        if (!Child::started() || !waitEnd(limit)) return std::nullopt;
        return exitCode();
    }
    std::string output() { return terminalOutput(); }
};

Shot readShot(const std::string& path) {
    Shot rgb;
    int width = 0, height = 0;
    if (!console::readPng(path, rgb, width, height) || width != ref::kWidth || height != ref::kHeight) rgb.clear();
    return rgb;
}

// "" when both pictures are the same in every pixel; otherwise how they differ.
std::string exactDifference(const Shot& got, const Shot& want) {
    if (got.size() != want.size()) return "pictures of " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + " pixels";
    long count = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && count++ == 0) first = i;
    if (count == 0) return "";
    char text[160];
    std::snprintf(text, sizeof text, "%ld pixels differ, the first at (%zu, %zu): #%06X, not #%06X", count,
                  first % ref::kWidth, first / ref::kWidth, got[first], want[first]);
    return text;
}

// Whether the picture shows `expected` outside its caption cells, but for at most `slack`
// pixels; quiet, for polling.
bool showsOutsideCaptions(const ref::Picture& expected, const Shot& shot, int slack = 0) {
    if (shot.size() != static_cast<std::size_t>(ref::kWidth) * ref::kHeight) return false;
    int wrong = 0;
    for (int y = 0; y < ref::kHeight; ++y)
        for (int x = 0; x < ref::kWidth; ++x)
            if (!expected.inCaption(x, y) && ref::colourRgb(expected.canvas.at(x, y)) != shot[std::size_t(y) * ref::kWidth + x] &&
                ++wrong > slack)
                return false;
    return true;
}

// The closet's standing loop paints its frame over itself without a pause, and a score of
// pixels (the ears over the head's outline, the neck over the body) pass through other
// colours on every pass: a screenshot catches the finished frame only now and then, and on
// a slow machine seldom. Where a test only needs to know the frame is up, it allows them.
constexpr int kStandingLoopBlink = 40;

int blinkOf(const char* program) { return std::string(program) == "sawscene" ? 0 : kStandingLoopBlink; }

using console::testing::unquote;

std::vector<std::string> textsOf(const std::vector<TraceLine>& trace) {
    std::vector<std::string> texts;
    for (const auto& line : trace)
        if (line.is("text")) texts.push_back(line.field("text"));
    return texts;
}

using console::testing::exitHow;

bool isCall(const TraceLine& line, const std::string& op) { return line.is("call") && line.field("op") == "\"" + op + "\""; }

// The numbers in a call's arguments, nullopt for "null".
std::vector<std::optional<double>> numbersOf(const TraceLine& call) {
    std::vector<std::optional<double>> numbers;
    for (const auto& item : call.value("args"))
        numbers.push_back(item.is_null() ? std::nullopt : std::optional<double>(item.get<double>()));
    return numbers;
}

// What the calls of one stretch of a trace painted: a picture per colour, so that each
// pixel tells every colour some call put there.
struct Painting {
    std::vector<ref::Canvas> byColour = std::vector<ref::Canvas>(16);

    // One bit a colour for each pixel.
    std::vector<std::uint16_t> masks() const {
        std::vector<std::uint16_t> m(static_cast<std::size_t>(ref::kWidth) * ref::kHeight, 0);
        for (int c = 0; c < 16; ++c)
            for (std::size_t i = 0; i < m.size(); ++i)
                if (byColour[c].pixels()[i]) m[i] |= static_cast<std::uint16_t>(1u << c);
        return m;
    }
};

// Follows the console's current colour and text row through a trace and paints each
// drawing and text call into a Painting.
class ConsoleState {
public:
    void follow(const TraceLine& line, Painting& into) {
        if (!line.is("call")) return;
        const std::string op = unquote(line.field("op"));
        if (op == "setMode") colour_ = 15, row_ = 0;
        if (op == "clearScreen") row_ = 0;
        if (op == "setColor") colour_ = static_cast<int>(*numbersOf(line).at(0));
        if (op == "printLine") {
            const int cells = static_cast<int>(console::testing::bytesOf(line.value("args").at(0)).size());
            for (int y = row_ * 16; y < row_ * 16 + 16 && cells > 0; ++y)
                for (int c : {colour_, 0}) into.byColour[c].line(0, y, 8 * cells - 1, y, 15);
            ++row_;
        }
        if (op != "drawLine" && op != "drawCircle") return;
        const auto n = numbersOf(line);
        const auto at = [&](std::size_t i) { return static_cast<int>(*n.at(i)); };
        const auto angle = [&](std::size_t i) {
            return n.at(i) ? std::optional<float>(static_cast<float>(*n[i])) : std::nullopt;
        };
        const auto ink = [&](int colour) { return colour == -1 ? colour_ : std::min(colour & 255, 15); };
        if (op == "drawLine") into.byColour[ink(at(4))].line(at(0), at(1), at(2), at(3), 15);
        else into.byColour[ink(at(3))].circle(at(0), at(1), static_cast<float>(*n.at(2)), 15, angle(4), angle(5));
    }
    int colour() const { return colour_; }
    int row() const { return row_; }  // the text cursor's row, from 0

private:
    int colour_ = 15, row_ = 0;
};

Shot rgbOf(const ref::Picture& picture) {
    Shot rgb(picture.canvas.pixels().size());
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = ref::colourRgb(picture.canvas.pixels()[i]);
    return rgb;
}

// "" when `shot` is `finished`, or `finished` caught while being drawn, outside the cells
// of `skip`'s captions: every pixel as finished, or black where something is yet to be
// drawn, or a colour that some call painted there (and a later one paints over).
// Otherwise the first pixels that are none of these.
std::string caughtWhileDrawn(const Shot& shot, const Shot& finished, const std::vector<std::uint16_t>& masks,
                             const ref::Picture* skip = nullptr) {
    if (shot.size() != finished.size() || masks.size() != finished.size()) return "no picture";
    std::string wrong;
    int count = 0;
    for (int y = 0; y < ref::kHeight; ++y)
        for (int x = 0; x < ref::kWidth; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * ref::kWidth + x;
            if (shot[i] == finished[i] || (skip && skip->inCaption(x, y))) continue;
            const int colour = ref::indexOfRgb(shot[i]);
            if (colour == 0 ? masks[i] || finished[i] : colour > 0 && (masks[i] >> colour & 1)) continue;
            if (++count <= 3) {
                char text[96];
                std::snprintf(text, sizeof text, " (%d, %d) #%06X, finished #%06X;", x, y, shot[i], finished[i]);
                wrong += text;
            }
        }
    return count ? std::to_string(count) + " pixels in no colour drawn there:" + wrong : "";
}

// "" when the cells of `text` on `row` (from 0) hold only black and `colour`, with some
// of `colour` in every cell but a blank's.
std::string textWritten(const Shot& shot, int row, const std::string& text, int colour) {
    if (shot.size() != static_cast<std::size_t>(ref::kWidth) * ref::kHeight) return "no picture";
    std::string wrong;
    for (int column = 0; column < static_cast<int>(text.size()); ++column) {
        int ink = 0, other = 0;
        for (int y = row * 16; y < row * 16 + 16; ++y)
            for (int x = column * 8; x < column * 8 + 8; ++x) {
                const std::uint32_t rgb = shot[static_cast<std::size_t>(y) * ref::kWidth + x];
                if (rgb == ref::colourRgb(colour)) ++ink;
                else if (rgb != 0) ++other;
            }
        if (other || (text[column] != ' ' && !ink))
            wrong += " column " + std::to_string(column + 1) + ": " + std::to_string(ink) + " in the colour, " +
                     std::to_string(other) + " other;";
    }
    return wrong.empty() ? "" : "\"" + text + "\" on row " + std::to_string(row + 1) + " in colour " + std::to_string(colour) + ":" + wrong;
}

// One run offscreen on virtual time with a key script, on a terminal as the window runs
// are: its exit code, trace and shots in the order taken.
struct OffscreenRun {
    std::optional<int> exitCode;
    std::vector<TraceLine> trace;
    std::vector<Shot> shots;
};

class SceneWindow : public ProgramWindow {
protected:
    void SetUp() override {
        ProgramWindow::SetUp();
        if (IsSkipped()) return;
        dir_ = console::testing::scratchDir("scene-window");
    }
    void TearDown() override {
        program_.reset();
        ProgramWindow::TearDown();
        if (!HasFailure() && !dir_.empty()) std::filesystem::remove_all(dir_);
    }

    OffscreenRun runOffscreen(const std::string& name, const std::string& keys) {
        const auto dir = dir_ / ("offscreen-" + name);
        std::filesystem::create_directories(dir / "shots");
        console::testing::writeFile(dir / "keys.txt", keys);
        OffscreenRun run;
        {
            TerminalProgram program(console::testing::programPath(name),
                                    {{"CONSOLE_CLOCK", "virtual"},
                                     {"CONSOLE_VIDEO", "offscreen"},
                                     {"CONSOLE_AUDIO", "none"},
                                     {"CONSOLE_KEYS", (dir / "keys.txt").string()},
                                     {"CONSOLE_SHOTS", (dir / "shots").string()},
                                     {"CONSOLE_TRACE", (dir / "trace.jsonl").string()},
                                     {"HOME", dir.string()}});
            run.exitCode = program.waitExit(30s);
        }
        run.trace = console::testing::readTrace(dir / "trace.jsonl");
        for (const auto& line : run.trace)
            if (line.is("shot")) run.shots.push_back(readShot(unquote(line.field("file"))));
        return run;
    }

    // Starts the program in a window, waits for the window and gives it the keyboard.
    void start(const std::string& name) {
        std::filesystem::create_directories(dir_ / "shots");
        name_ = name;
        program_.emplace(console::testing::programPath(name),
                         std::map<std::string, std::string>{{"DISPLAY", server_->display()},
                                                            {"CONSOLE_AUDIO", "none"},
                                                            {"CONSOLE_TRACE", (dir_ / "trace.jsonl").string()},
                                                            {"CONSOLE_SHOTS", (dir_ / "shots").string()},
                                                            {"HOME", dir_.string()}});
        ASSERT_NO_FATAL_FAILURE(waitForWindow(name, *program_, id_));
        windowAt_ = Steady::now();
        ASSERT_NO_FATAL_FAILURE(giveKeyboard(name, id_));
    }

    // What the window's 640x480 client area shows; empty if it cannot be read.
    Shot shot() const {
        const auto rgb = windowShot(*server_, id_);
        return rgb && rgb->width == ref::kWidth && rgb->height == ref::kHeight ? rgb->pixels : Shot{};
    }

    // Waits until the window shows `want` exactly: "" or the last difference.
    std::string waitForShot(const Shot& want, std::chrono::milliseconds limit = 10s) {
        std::string last = "no screenshot";
        waitFor([&] { return (last = exactDifference(shot(), want)).empty(); }, limit);
        return last;
    }

    // Waits until the window's picture has not changed for `still`; that picture.
    std::optional<Shot> waitForStillPicture(std::chrono::milliseconds still, std::chrono::milliseconds limit) {
        Shot last = shot();
        auto since = Steady::now();
        const bool settled = waitFor(
            [&] {
                Shot s = shot();
                if (s != last) last = std::move(s), since = Steady::now();
                return Steady::now() - since > still;
            },
            limit);
        return settled ? std::optional<Shot>(last) : std::nullopt;
    }

    bool windowGone() const {
        return waitFor([&] { return server_->windowNamed(name_).empty(); }, kEndCeiling);
    }

    // Ends the program by closing its window, as a window manager's close button does.
    void closeWindow() { ASSERT_TRUE(sendWindowDelete(server_->display(), std::stoul(id_))); }

    std::vector<TraceLine> trace() const { return console::testing::readTrace(dir_ / "trace.jsonl"); }

    // The program's own shot as it ended: what the screen held just before the window closed.
    Shot lastShot() const {
        std::string file;
        for (const auto& line : trace())
            if (line.is("shot")) file = unquote(line.field("file"));
        return readShot(file);
    }

    std::filesystem::path dir_;
    std::optional<TerminalProgram> program_;
    std::string name_, id_;
    Steady::time_point windowAt_;
};

// ---- The closet scene --------------------------------------------------------------

// The standing frame in the window, bumps, and a space with a 2 that end the program with
// the farewell line, against a run offscreen that gets the same keys.
TEST_F(SceneWindow, ClosetShowsTheOffscreenPicturesAndEndsOnTwo) {
    const OffscreenRun offscreen = runOffscreen("closetfast", "400 space 2\n");
    ASSERT_EQ(offscreen.exitCode, 0);
    ASSERT_GE(offscreen.shots.size(), 4u);
    // Shots at each clear: the blank screen, the finished standing frame, the bump frame, the
    // caption screen; and the farewell screen at the end.
    const Shot &standing = offscreen.shots[1], &bump = offscreen.shots[2], &farewell = offscreen.shots.back();
    for (const auto& [picture, shotOf, label] : {std::tuple{ref::closetStandingFrame(), &standing, "standing"},
                                                 std::tuple{ref::closetBumpFrame(), &bump, "bump"},
                                                 std::tuple{ref::closetFarewell(), &farewell, "farewell"}}) {
        EXPECT_EQ(ref::differences(picture, *shotOf, std::string("closet-offscreen-") + label), "");
        EXPECT_EQ(ref::captionCellsLookWritten(picture, *shotOf, std::string("closet-offscreen-") + label), "");
    }

    ASSERT_NO_FATAL_FAILURE(start("closetfast"));
    // The finished frame exactly, which a screenshot catches only now and then (see above).
    EXPECT_EQ(waitForShot(standing, 30s), "") << "the standing frame";

    // The finished bump frame stays up for at least 57 ms; screenshots some ms apart catch it.
    int spaces = 0;
    bool caught = false;
    while (!caught && spaces < 10) {
        type("space");
        ++spaces;
        caught = waitFor([&] { return shot() == bump; }, 1s);
        ASSERT_EQ(waitForShot(standing, 30s), "") << "the standing frame after bump " << spaces;
    }
    EXPECT_TRUE(caught) << "no screenshot showed the whole bump frame in " << spaces << " bumps";

    // The 2 lands during the bump that the space starts, and the exit test after it reads it.
    // On a slow machine the space now and then reaches the exit test, which drops it, and the
    // 2 the bump test, which drops it too (the loop draws on after it): then the pair is typed
    // again.
    const auto twoDropped = [&] {
        const auto lines = trace();
        const auto two = std::find_if(lines.rbegin(), lines.rend(), [](const TraceLine& l) {
            return l.is("key") && unquote(l.field("key")) == "2";
        });
        return two != lines.rend() && std::any_of(lines.rbegin(), two, [](const TraceLine& l) { return isCall(l, "setColor"); });
    };
    std::optional<int> code;
    for (int pairs = 0; !code && pairs < 5; ++pairs) {
        type("space 2");
        ++spaces;
        waitFor([&] { return !program_->running() || twoDropped(); }, kEndCeiling);
        code = program_->waitExit(twoDropped() ? 0s : kEndCeiling);
    }
    ASSERT_TRUE(code) << "still running after space and 2";
    EXPECT_EQ(*code, 0) << program_->output();
    EXPECT_TRUE(windowGone());

    const auto lines = trace();
    EXPECT_EQ(exitHow(lines), "end");
    std::vector<std::string> printed, printedOffscreen, keys;
    for (const auto& line : lines) {
        if (isCall(line, "printLine")) printed.push_back(line.field("args"));
        if (line.is("key")) keys.push_back(unquote(line.field("key")));
    }
    for (const auto& line : offscreen.trace)
        if (isCall(line, "printLine")) printedOffscreen.push_back(line.field("args"));
    ASSERT_EQ(printedOffscreen.size(), 7u) << "captions, bump lines, captions, farewell";
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back(), printedOffscreen.back()) << "the farewell line";
    // Every space bumps but one that lands between the bump test and the exit test, which
    // the exit test drops; on a slow machine that happens now and then.
    const auto bumps = std::count(printed.begin(), printed.end(), printedOffscreen[2]);
    EXPECT_GE(bumps, 2) << "the space that was caught and the last one";
    EXPECT_LE(bumps, spaces + 1) << "no more bumps than spaces";
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), "2");
    // Its own last shot, taken as it ended, is the farewell screen.
    EXPECT_EQ(exactDifference(lastShot(), farewell), "") << "the farewell screen";
}

// ---- Ctrl+Break ---------------------------------------------------------------------

// The saw scene's pictures by the number of clears since the first space (0: the start
// picture); the closet scene shows its standing frame whenever a break can come.
ref::Picture sawPictureAfter(int clears) { return clears == 0 ? ref::sawStartPicture() : ref::sawFrame((clears - 1) % 4 + 1); }
ref::Picture closetPictureAfter(int) { return ref::closetStandingFrame(); }

struct BreakCase {
    const char* label;
    const char* program;
    const char* before;  // typed first; the break comes once the picture has changed
    ref::Picture (*pictureAfter)(int clears);
    bool endByClosing;   // close the window instead of pressing a key
};

// How gtest names a case in its messages, instead of the struct's bytes.
void PrintTo(const BreakCase& c, std::ostream* out) {
    *out << c.label << " (" << c.program << (*c.before ? ", typing " : "") << c.before
         << (c.endByClosing ? ", ended by closing the window)" : ", ended by a key)");
}

class SceneWindowBreak : public SceneWindow, public ::testing::WithParamInterface<BreakCase> {};

// Ctrl+Break writes both lines on the graphics screen at the text cursor, in the current
// colour, and the program waits for a key, or for the window to close.
TEST_P(SceneWindowBreak, WritesBothLinesAtTheCursorAndWaits) {
    const BreakCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.program));
    const ref::Picture first = c.pictureAfter(0);
    ASSERT_TRUE(waitFor([&] { return showsOutsideCaptions(first, shot(), blinkOf(c.program)); })) << "the first picture";
    if (*c.before) {
        type(c.before);
        ASSERT_TRUE(waitFor([&] { return !showsOutsideCaptions(first, shot()); }, kEndCeiling)) << "nothing moved";
    }
    type("ctrl+Pause");
    // The scenes change their picture at least every 283 ms; one still for 700 ms is the
    // one the break left, and the program is waiting on it.
    const auto broken = waitForStillPicture(700ms, kEndCeiling);
    ASSERT_TRUE(broken) << "the picture kept changing";
    EXPECT_TRUE(program_->running()) << "ended without a key";

    if (c.endByClosing) ASSERT_NO_FATAL_FAILURE(closeWindow());
    else type("a");
    const auto code = program_->waitExit(kEndCeiling);
    ASSERT_TRUE(code) << "still running after the key or the close";
    EXPECT_EQ(*code, 0) << program_->output();
    EXPECT_TRUE(windowGone());
    const auto lines = trace();
    EXPECT_EQ(exitHow(lines), "break");
    EXPECT_EQ(textsOf(lines), (std::vector<std::string>{"\"*Break*\"", "\"\\u000a\"", "\"" + kHitAnyKey + "\"", "\"\\u000a\""}));

    // The window showed exactly what the program's screen held to the end.
    EXPECT_EQ(exactDifference(*broken, lastShot()), "") << "the window against the program's own shot";

    // Where the break found the program: the text row and colour, and what the calls since
    // the last clear painted.
    ConsoleState state;
    Painting painted;
    int clears = 0;
    bool spaced = false;
    for (const auto& line : lines) {
        if (line.is("text")) break;
        if (line.is("key") && unquote(line.field("key")) == " ") spaced = true;
        if (isCall(line, "clearScreen")) {
            painted = Painting{};
            clears += spaced;
        }
        state.follow(line, painted);
    }
    ref::Picture expected = c.pictureAfter(clears);
    expected.captions.resize(state.row());
    expected.captions.insert(expected.captions.end(), {kBreakText, kHitAnyKey});
    EXPECT_EQ(textWritten(*broken, state.row(), kBreakText, state.colour()), "");
    EXPECT_EQ(textWritten(*broken, state.row() + 1, kHitAnyKey, state.colour()), "");
    EXPECT_EQ(caughtWhileDrawn(*broken, rgbOf(expected), painted.masks(), &expected), "")
        << "the picture under the texts, after " << clears << " clears since the first space";
    std::printf("[ %s ] break texts on rows %d and %d in colour %d\n", c.label, state.row() + 1, state.row() + 2,
                state.colour());
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneWindowBreak,
    ::testing::Values(BreakCase{"closetKey", "closetfast", "", closetPictureAfter, false},
                      BreakCase{"closetClosed", "closetfast", "", closetPictureAfter, true},
                      BreakCase{"sawWaitingKey", "sawscene", "", sawPictureAfter, false},
                      BreakCase{"sawAnimatingKey", "sawscene", "space", sawPictureAfter, false}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Closing the window while the program draws -----------------------------------

struct Running {
    const char* program;
    const char* keys;  // typed first, once the first picture is up
};

void PrintTo(const Running& c, std::ostream* out) { *out << c.program << (*c.keys ? " after " : "") << c.keys; }

class SceneWindowClose : public SceneWindow, public ::testing::WithParamInterface<Running> {};

TEST_P(SceneWindowClose, EndsAtOnceWithoutWaitingForAKey) {
    const Running& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.program));
    const ref::Picture first = std::string(c.program) == "sawscene" ? ref::sawStartPicture() : ref::closetStandingFrame();
    ASSERT_TRUE(waitFor([&] { return showsOutsideCaptions(first, shot(), blinkOf(c.program)); })) << "the first picture";
    if (*c.keys) {
        type(c.keys);
        ASSERT_TRUE(waitFor([&] { return !showsOutsideCaptions(first, shot()); }, kEndCeiling)) << "nothing moved";
    }
    ASSERT_NO_FATAL_FAILURE(closeWindow());
    const auto code = program_->waitExit(kEndCeiling);
    ASSERT_TRUE(code) << "still running after the window was closed";
    EXPECT_EQ(*code, 0) << program_->output();
    EXPECT_TRUE(windowGone());
    const auto lines = trace();
    EXPECT_EQ(exitHow(lines), "close");
    EXPECT_EQ(textsOf(lines), std::vector<std::string>{}) << "no break texts, no wait";
    std::string lastCall;
    for (const auto& line : lines)
        if (line.is("call")) lastCall = line.field("op") + " " + line.field("args");
    std::printf("[ %s ] closed after %s\n", c.program, lastCall.c_str());
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneWindowClose, ::testing::Values(Running{"closetfast", ""}, Running{"sawscene", "space"}),
                         [](const auto& info) { return std::string(info.param.program); });

// ---- The saw scene ------------------------------------------------------------------

// One frame of the animation as the offscreen run drew it: the finished picture, and the
// colours its calls painted.
struct SawFrame {
    Shot picture;
    std::vector<std::uint16_t> painted;
};

// The frames of an offscreen run in the order drawn, from the first clear after the
// first space on.
std::vector<SawFrame> sawFramesOf(const OffscreenRun& run) {
    ConsoleState state;
    std::vector<Painting> painted(1);  // [0]: before the first space
    std::vector<Shot> pictures(1);
    bool started = false, lastWasClear = false;
    std::size_t shot = 0;
    for (const auto& line : run.trace) {
        if (line.is("key") && unquote(line.field("key")) == " ") started = true;
        if (line.is("call")) {
            lastWasClear = isCall(line, "clearScreen");
            if (lastWasClear && started) painted.emplace_back(), pictures.emplace_back();
        }
        if (line.is("shot")) {
            // Taken by the clear that ends a picture, or at the end of the run.
            const std::size_t ended = painted.size() - (lastWasClear ? 2 : 1);
            if (ended < pictures.size() && shot < run.shots.size()) pictures[ended] = run.shots[shot];
            ++shot;
        }
        state.follow(line, painted.back());
    }
    std::vector<SawFrame> frames;
    for (std::size_t f = 1; f < painted.size(); ++f) frames.push_back({pictures[f], painted[f].masks()});
    return frames;
}

// The start picture until a space, then the four frames over and over until a second one.
TEST_F(SceneWindow, SawShowsTheOffscreenStartPictureAndFrames) {
    const OffscreenRun offscreen = runOffscreen("sawscene", "200 shot\n300 space\n1700 space\n");
    ASSERT_EQ(offscreen.exitCode, 0);
    ASSERT_GE(offscreen.shots.size(), 2u);
    const Shot& startPicture = offscreen.shots[1];
    EXPECT_EQ(ref::differences(ref::sawStartPicture(), startPicture, "saw-offscreen-start"), "");
    const std::vector<SawFrame> drawn = sawFramesOf(offscreen);
    ASSERT_GE(drawn.size(), 4u);
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(ref::differences(ref::sawFrame(k + 1), drawn[k].picture, "saw-offscreen-frame" + std::to_string(k + 1)), "");

    ASSERT_NO_FATAL_FAILURE(start("sawscene"));
    EXPECT_EQ(waitForShot(startPicture), "") << "the start picture";

    // Every screenshot is the start picture, a whole frame, or a frame caught while being
    // drawn; each of the four whole frames stays for most of its 283 ms and is seen.
    type("space");
    int whole[4] = {}, caughtDrawing = 0, screenshots = 0;
    std::vector<std::string> strange;
    waitFor(
        [&] {
            const Shot s = shot();
            ++screenshots;
            bool known = s == startPicture;
            for (int k = 0; k < 4 && !known; ++k)
                if (s == drawn[k].picture) ++whole[k], known = true;
            for (int k = 0; k < 4 && !known; ++k)
                if (caughtWhileDrawn(s, drawn[k].picture, drawn[k].painted).empty()) ++caughtDrawing, known = true;
            if (!known && strange.size() < 3)
                strange.push_back(caughtWhileDrawn(s, drawn[0].picture, drawn[0].painted) + " (against Frame 1)");
            return whole[0] && whole[1] && whole[2] && whole[3];
        },
        kEndCeiling);
    for (int k = 0; k < 4; ++k) EXPECT_GT(whole[k], 0) << "Frame " << k + 1 << " never seen whole";
    EXPECT_EQ(strange, std::vector<std::string>{}) << "screenshots that are no state of any frame";
    std::printf("[ sawscene ] %d screenshots: Frames 1-4 whole %d, %d, %d, %d times, %d caught while drawn\n",
                screenshots, whole[0], whole[1], whole[2], whole[3], caughtDrawing);

    type("space");
    const auto code = program_->waitExit(kEndCeiling);
    ASSERT_TRUE(code) << "still running after the second space";
    EXPECT_EQ(*code, 0) << program_->output();
    EXPECT_TRUE(windowGone());
    const auto lines = trace();
    EXPECT_EQ(exitHow(lines), "end");
    std::vector<std::string> keys;
    long clears = 0;
    for (const auto& line : lines) {
        if (line.is("key")) keys.push_back(unquote(line.field("key")));
        if (isCall(line, "clearScreen")) ++clears;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{" ", " "}));
    EXPECT_GE(clears, 1 + 4) << "the first clear, then at least one pass of four frames";
}

// ---- Figures, not checks ------------------------------------------------------------

// Run with --gtest_also_run_disabled_tests: the time from start to closetfast's first
// picture in the window (three starts), and the processor time of its standing loop over
// 10 s in the window and offscreen. Screenshots take some milliseconds each, so the times
// are that much late.
TEST_F(SceneWindow, DISABLED_ClosetStandingLoopCpuAndFirstPicture) {
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (int run = 1; run <= 3; ++run) {
        ASSERT_NO_FATAL_FAILURE(start("closetfast"));
        const Shot lit = rgbOf(ref::closetStandingFrame());
        std::optional<Steady::time_point> first, drawn, exact;
        ASSERT_TRUE(waitFor([&] {
            const Shot s = shot();
            const auto at = Steady::now();
            if (s.size() != lit.size()) return false;
            if (!first && std::any_of(s.begin(), s.end(), [](std::uint32_t rgb) { return rgb != 0; })) first = at;
            bool whole = true;  // every pixel of the frame drawn, in whichever of its colours
            for (std::size_t i = 0; i < s.size() && whole; ++i) whole = lit[i] == 0 || s[i] != 0;
            if (!drawn && whole) drawn = at;
            if (showsOutsideCaptions(ref::closetStandingFrame(), s)) exact = at;
            return exact.has_value();
        }));
        std::printf("[ closetfast ] start %d: a window after %.0f ms, something drawn after %.0f ms, the standing "
                    "frame drawn after %.0f ms, seen in its exact colours after %.0f ms\n",
                    run, ms(windowAt_ - program_->started()), ms(*first - program_->started()),
                    ms(*drawn - program_->started()), ms(*exact - program_->started()));
        if (run < 3) {
            ASSERT_NO_FATAL_FAILURE(closeWindow());
            ASSERT_EQ(program_->waitExit(5s), 0);
        }
    }
    const double before = program_->cpuSeconds();
    std::this_thread::sleep_for(10s);
    const double window = program_->cpuSeconds() - before;
    ASSERT_NO_FATAL_FAILURE(closeWindow());
    ASSERT_EQ(program_->waitExit(5s), 0);
    std::printf("[ closetfast ] window: %.2f s of processor in 10 s of the standing loop (%.1f%%), %.2f s in all\n",
                window, window * 10, program_->cpuSeconds());

    TerminalProgram offscreen(console::testing::programPath("closetfast"),
                              {{"CONSOLE_VIDEO", "offscreen"}, {"CONSOLE_AUDIO", "none"}, {"HOME", dir_.string()}});
    std::this_thread::sleep_for(1s);
    const double settled = offscreen.cpuSeconds();
    std::this_thread::sleep_for(10s);
    const double alone = offscreen.cpuSeconds() - settled;
    kill(offscreen.pid(), SIGTERM);
    ASSERT_EQ(offscreen.waitExit(5s), 0);
    std::printf("[ closetfast ] offscreen: %.2f s of processor in 10 s of the standing loop (%.1f%%), %.2f s in all\n",
                alone, alone * 10, offscreen.cpuSeconds());
}

}  // namespace
