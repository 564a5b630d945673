// The standing figure drawn through the console: its three variants against the reference
// rasterizer, its calls, and what it does with the current colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console_harness.h"
#include "reference/picture_check.h"
#include "reference/scenes.h"
#include "sawscene/standing_figure.h"

namespace {

namespace ref = console::reference;
using sawscene::FigureOptions;
using sawscene::NoseSide;

struct FigureCase {
    const char* label;
    FigureOptions options;
    ref::FigureVariant variant;
    int colourBefore;  // the current colour when the figure starts
    int drawingCalls;
    int colourCalls;
    int headColour;  // the colour of the head's outline at its top, (500, 150)
};

const FigureCase kCases[] = {
    {"saw_nose_right", {NoseSide::Right, -1, 2, 4, true}, ref::kSawFigureNoseRight, 15, 36, 4, 15},
    {"saw_nose_left", {NoseSide::Left, -1, 2, 4, true}, ref::kSawFigureNoseLeft, 15, 36, 4, 15},
    {"closet", {NoseSide::Right, 7, 3, 2, false}, ref::kClosetFigure, 15, 35, 5, 7},
    // A head without a colour of its own takes whatever is current; one with a colour
    // ignores it.
    {"saw_after_colour_9", {NoseSide::Right, -1, 2, 4, true}, ref::kSawFigureNoseRight, 9, 36, 4, 9},
    {"closet_after_colour_9", {NoseSide::Right, 7, 3, 2, false}, ref::kClosetFigure, 9, 35, 5, 7},
};

void PrintTo(const FigureCase& c, std::ostream* out) { *out << c.label; }

class StandingFigure : public ::testing::TestWithParam<FigureCase> {};

TEST_P(StandingFigure, MatchesTheReferenceCallForCall) {
    const FigureCase& c = GetParam();
    std::vector<std::uint8_t> pixels;
    int colourAfter = -2;
    const auto run = console::testing::runConsole([&] {
        console::setMode(12);
        console::setColor(static_cast<std::int16_t>(c.colourBefore));
        console::clearScreen();  // marks where the figure's calls begin in the trace
        sawscene::drawStandingFigure(c.options);
        const auto& screen = console::currentConsole().screen();
        pixels.assign(screen.pixels(), screen.pixels() + console::kScreenWidth * console::kScreenHeight);
        colourAfter = screen.currentColour();
    });
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(ref::kWidth * ref::kHeight));

    ref::Picture expected;
    expected.canvas.setColour(c.colourBefore);
    ref::drawStandingFigure(expected.canvas, c.variant);
    const std::string differing = ref::differences(expected, ref::asRgb(pixels.data()), std::string("figure-") + c.label);
    EXPECT_TRUE(differing.empty()) << differing;

    EXPECT_EQ(colourAfter, 15);
    EXPECT_EQ(pixels[150 * ref::kWidth + 500], c.headColour) << "head outline at (500, 150)";
    EXPECT_EQ(pixels[255 * ref::kWidth + 500], 14) << "neck at (500, 255)";

    // The figure's own calls: everything after the marking clearScreen.
    std::vector<console::testing::TraceLine> calls;
    for (const auto& line : run.events("call")) {
        if (line.field("op") == "\"clearScreen\"") calls.clear();
        else calls.push_back(line);
    }
    int drawing = 0, colour = 0;
    for (const auto& call : calls) {
        const std::string op = call.field("op");
        if (op == "\"drawLine\"" || op == "\"drawCircle\"") ++drawing;
        if (op == "\"setColor\"") ++colour;
    }
    EXPECT_EQ(drawing, c.drawingCalls);
    EXPECT_EQ(colour, c.colourCalls);

    // The head's colour is set for the head alone: the neck's yellow follows at once.
    ASSERT_GE(calls.size(), 3u);
    std::size_t head = 0;
    if (c.options.headColour != -1) {
        EXPECT_EQ(calls[0].field("op"), "\"setColor\"");
        EXPECT_EQ(calls[0].field("args"), "[" + std::to_string(c.options.headColour) + "]");
        head = 1;
    }
    EXPECT_EQ(calls[head].field("op"), "\"drawCircle\"");
    EXPECT_EQ(calls[head].field("args"), "[500,200,50,-1,null,null]");
    EXPECT_EQ(calls[head + 1].field("op"), "\"setColor\"");
    EXPECT_EQ(calls[head + 1].field("args"), "[14]");
}

INSTANTIATE_TEST_SUITE_P(Variants, StandingFigure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
