// drawLine: clipping at the screen edges, the pixel rule, colours, failures.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "console/report/runtime_error.h"
#include "console/screen/screen.h"
#include "screen_testing.h"

namespace console {
namespace {

using testing::Pixels;
using testing::lit;

Pixels lineOnFreshScreen(Point a, Point b) {
    Screen screen;
    screen.enterGraphics();
    screen.drawLine(a, b, -1);
    return lit(screen);
}

using testing::errorOf;

struct LineCase {
    const char* name;
    Point a, b;
    Pixels expected;
};

Pixels row(int y, int x0, int x1) {
    Pixels out;
    for (int x = x0; x <= x1; ++x) out.insert({x, y});
    return out;
}

TEST(ScreenLine, LightsExactlyTheRulePixels) {
    const std::vector<LineCase> cases = {
        {"quarter offset", {0, 0}, {4, 1}, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"quarter offset steep", {0, 0}, {1, 4}, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {"quarter offset rising", {0, 4}, {4, 3}, {{0, 4}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}},
        {"from the right end", {4, 1}, {0, 0}, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"one point", {100, 100}, {100, 100}, {{100, 100}}},
        {"column", {7, 12}, {7, 9}, {{7, 9}, {7, 10}, {7, 11}, {7, 12}}},
        {"diagonal", {3, 3}, {0, 6}, {{0, 6}, {1, 5}, {2, 4}, {3, 3}}},
        {"clipped at the right", {0, 420}, {640, 420}, row(420, 0, 639)},
        // Halves go towards the other end: y 0.5 becomes 1 here and 0.5 becomes 0 below.
        {"half towards the lower end", {-1, 0}, {1, 1}, {{0, 1}, {1, 1}}},
        {"half towards the upper end", {-1, 1}, {1, 0}, {{0, 0}, {1, 0}}},
        // Moved onto the left edge at (0, -5): then both ends lie above the screen.
        {"cuts the corner off screen", {-10, 5}, {5, -10}, {}},
        {"beyond one edge", {-10, -10}, {-5, -20}, {}},
        {"beyond the bottom", {0, 480}, {639, 500}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lineOnFreshScreen(c.a, c.b), c.expected) << c.name;
    }
}

TEST(ScreenLine, ClipsToTheSamePixelsAsTheClippedLine) {
    struct Equivalent {
        Point a, b;      // as called
        Point ca, cb;    // the clipped end points, worked out by hand
    };
    const std::vector<Equivalent> cases = {
        {{640, 130}, {630, 150}, {639, 132}, {630, 150}},
        {{-10, 0}, {10, 10}, {0, 5}, {10, 10}},
        // Beyond right and top: the right edge comes first, giving (639, -5.6 -> -6), then
        // the top edge (624.375 -> 624, 0). Top first would give (625, 0).
        {{700, -30}, {600, 10}, {624, 0}, {600, 10}},
        {{320, -1000}, {320, 2000}, {320, 0}, {320, 479}},
        {{-100, 500}, {100, 300}, {0, 400}, {100, 300}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lineOnFreshScreen(c.a, c.b), lineOnFreshScreen(c.ca, c.cb))
            << "(" << c.a.x << "," << c.a.y << ")-(" << c.b.x << "," << c.b.y << ")";
    }
    EXPECT_NE(lineOnFreshScreen({624, 0}, {600, 10}), lineOnFreshScreen({625, 0}, {600, 10}));
}

// Random lines over a wide range: lit pixels stay on the screen, a line with both ends on
// it lights max(dx, dy) + 1 pixels including both ends, and with one end on the screen
// the direction does not matter.
TEST(ScreenLine, RandomLinesKeepTheRules) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> wideX(-3000, 3640), wideY(-3000, 3480);
    std::uniform_int_distribution<int> onX(0, 639), onY(0, 479);
    auto point = [](int x, int y) { return Point{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}; };
    for (int i = 0; i < 300; ++i) {
        const Point on = point(onX(random), onY(random));
        const Point onToo = point(onX(random), onY(random));
        const Point far = point(wideX(random), wideY(random));

        const Pixels inside = lineOnFreshScreen(on, onToo);
        const auto extent = std::max(std::abs(on.x - onToo.x), std::abs(on.y - onToo.y));
        EXPECT_EQ(inside.size(), static_cast<std::size_t>(extent + 1));
        EXPECT_TRUE(inside.count({on.x, on.y}) && inside.count({onToo.x, onToo.y}));

        const Pixels there = lineOnFreshScreen(on, far);
        EXPECT_EQ(there, lineOnFreshScreen(far, on))
            << "(" << on.x << "," << on.y << ")-(" << far.x << "," << far.y << ")";
        EXPECT_TRUE(there.count({on.x, on.y}));
    }
}

TEST(ScreenLine, LastPointIsTheSecondPointEvenOffScreen) {
    Screen screen;
    screen.enterGraphics();
    EXPECT_EQ(screen.lastPoint(), (Point{320, 240}));
    screen.drawLine({-10, -10}, {-5, -20}, -1);
    EXPECT_EQ(screen.lastPoint(), (Point{-5, -20}));
    EXPECT_TRUE(lit(screen).empty());
    screen.drawLine({1, 2}, {3, 4}, 2);
    EXPECT_EQ(screen.lastPoint(), (Point{3, 4}));
}

TEST(ScreenLine, ColourRules) {
    struct ColourCase {
        ColourIndex colour;
        std::uint8_t drawn;
    };
    const std::vector<ColourCase> cases = {
        {-1, 4},  // the current colour, set to 4 below
        {0, 0},   {9, 9}, {15, 15}, {16, 15}, {255, 15}, {256 + 3, 3}, {-2, 15},  // -2 is 254
        {-256, 0},
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.enterGraphics();
        screen.setColor(4);
        screen.drawLine({0, 10}, {20, 10}, 7);
        screen.drawLine({0, 10}, {20, 10}, c.colour);
        EXPECT_EQ(screen.pixel(10, 10), c.drawn) << "colour " << c.colour;
        EXPECT_EQ(screen.currentColour(), 4);
    }
}

TEST(ScreenLine, CountsTheLitPixels) {
    Screen screen;
    screen.enterGraphics();
    screen.drawLine({0, 0}, {9, 3}, -1);
    EXPECT_EQ(screen.pixelsLit(), 10u);
    screen.drawLine({-50, 0}, {-9, 3}, -1);
    EXPECT_EQ(screen.pixelsLit(), 10u);
    screen.drawLine({0, 420}, {640, 420}, -1);
    EXPECT_EQ(screen.pixelsLit(), 650u);
}

TEST(ScreenLine, Failures) {
    Screen text;
    EXPECT_EQ(errorOf([&] { text.drawLine({0, 0}, {1, 1}, -1); }), ErrorCode::IllegalFunctionCall);

    struct Overflowing {
        Point a, b;
        bool overflows;
    };
    // Moving (-1, y) onto the left edge divides (dy * 1) by 1: 15 significant bits are fine,
    // 16 are one too many.
    const std::vector<Overflowing> cases = {
        {{-1, 0}, {0, 32767}, false},
        {{-1, -1}, {0, 32767}, true},
        {{-1, 32767}, {0, -1}, true},
        // (0, 32767) moves first, onto the bottom edge, and nothing is left to overflow.
        {{0, 32767}, {-1, -1}, false},
        {{-32768, -32768}, {32767, 32767}, true},
        {{-32768, 240}, {32767, 240}, false},
        {{-3000, -3000}, {3000, 3000}, false},
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.enterGraphics();
        screen.drawLine({5, 5}, {6, 6}, -1);
        if (c.overflows) {
            EXPECT_EQ(errorOf([&] { screen.drawLine(c.a, c.b, -1); }), ErrorCode::Overflow);
            EXPECT_EQ(lit(screen).size(), 2u);
            EXPECT_EQ(screen.lastPoint(), (Point{6, 6}));
        } else {
            EXPECT_NO_THROW(screen.drawLine(c.a, c.b, -1));
        }
    }
}

}  // namespace
}  // namespace console
