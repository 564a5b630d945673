// drawCircle: the octant walk, against a model of its own and the reference rasterizer's
// circle; arc positions and ranges, radius lines, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "console/report/runtime_error.h"
#include "console/screen/screen.h"
#include "reference/reference_screen.h"
#include "screen_testing.h"

namespace console {
namespace {

using testing::Pixels;
using testing::lit;

bool onScreen(int x, int y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

using testing::errorOf;

// An independent model of the circle: the octant points come from the sign of the midpoint
// test 4(u+1)^2 + (2v-1)^2 - 4r^2 itself rather than a running decision value; the eight
// mirror pixels are turned out of the first eighth's point by quarter turns (eighthImages);
// an angle's position takes its base, sign and function from arithmetic on the octant number.
struct WalkPixel {
    int dx, dy, position;
};

// The walk's point lies v to the right of the centre and u above it, in the first eighth of
// the circle, at position u. Eighth n holds it turned n/2 quarter turns counterclockwise,
// for odd n after mirroring it in the diagonal (u right, v up). An even eighth begins on an
// axis, so its positions count up from n L; an odd one ends on an axis and counts back from
// (n + 1) L. A step takes the even eighths first, then the odd ones.
void eighthImages(int u, int v, int l, std::vector<WalkPixel>& out) {
    for (int n : {0, 2, 4, 6, 1, 3, 5, 7}) {
        const bool odd = n % 2 == 1;
        int right = odd ? u : v, up = odd ? v : u;
        for (int turn = 0; turn < n / 2; ++turn) {
            const int was = right;
            right = -up;
            up = was;
        }
        out.push_back({right, -up, odd ? (n + 1) * l - u : n * l + u});  // screen y grows downwards
    }
}

std::vector<WalkPixel> referenceWalk(int r) {
    const int l = static_cast<int>(std::nearbyint(static_cast<float>(r) * 0.70710677f));
    std::vector<WalkPixel> out;
    for (int u = 0, v = r;; ++u) {
        eighthImages(u, v, l, out);
        if (u >= v) break;
        const long long midpoint = 4LL * (u + 1) * (u + 1) + (2LL * v - 1) * (2LL * v - 1) - 4LL * r * r;
        if (midpoint >= 0) --v;
    }
    return out;
}

int referencePosition(float angle, int r) {
    const int l = static_cast<int>(std::nearbyint(static_cast<float>(r) * 0.70710677f));
    const float a = std::fabs(angle);
    const int k = static_cast<int>(a * 1.2732395f);
    const int base = 2 * l * ((k + 1) / 2);
    const float sign = (k % 2 == 1) ? -1.0f : 1.0f;
    const bool cosine = ((k + 1) / 2) % 2 == 1;
    const float f = std::fabs(cosine ? std::cos(a) : std::sin(a));
    return static_cast<int>(std::nearbyint(static_cast<float>(base) + sign * (static_cast<float>(r) * f)));
}

struct CircleCall {
    Point centre;
    float radius;
    std::optional<float> start, end;
};

// The screen the model expects after the call, radius lines drawn with drawLine itself.
Pixels referenceCircle(const CircleCall& c) {
    const int r = static_cast<int>(std::nearbyint(c.radius));
    const std::optional<int> s = c.start ? std::optional<int>(referencePosition(*c.start, r)) : std::nullopt;
    const std::optional<int> e = c.end ? std::optional<int>(referencePosition(*c.end, r)) : std::nullopt;
    std::set<int> radial;
    if (c.start && *c.start < 0) radial.insert(*s);
    if (c.end && *c.end < 0) radial.insert(*e);

    Screen lines;
    lines.enterGraphics();
    Pixels out;
    for (const WalkPixel& p : referenceWalk(r)) {
        const int x = c.centre.x + p.dx, y = c.centre.y + p.dy;
        if (radial.count(p.position)) {
            lines.drawLine(c.centre, {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}, 1);
            radial.erase(p.position);
            continue;
        }
        bool in = true;
        if (s && e) in = *e >= *s ? (p.position >= *s && p.position <= *e) : (p.position <= *e || p.position >= *s);
        else if (s) in = p.position >= *s;
        else if (e) in = p.position <= *e;
        const bool skipped = (c.start && *c.start < 0 && p.position == *s) || (c.end && *c.end < 0 && p.position == *e);
        if (in && !skipped && onScreen(x, y)) out.insert({x, y});
    }
    const Pixels radiusLines = lit(lines);
    out.insert(radiusLines.begin(), radiusLines.end());
    return out;
}

Pixels drawn(const CircleCall& c) {
    Screen screen;
    screen.enterGraphics();
    screen.drawCircle(c.centre, c.radius, -1, c.start, c.end);
    return lit(screen);
}

TEST(ScreenCircle, MatchesTheModel) {
    const std::vector<CircleCall> calls = {
        {{320, 240}, 0, {}, {}},          {{320, 240}, 1, {}, {}},
        {{320, 240}, 2, {}, {}},          {{100, 100}, 5, {}, {}},
        {{100, 100}, 10.5f, {}, {}},      {{300, 200}, 57, {}, {}},
        {{0, 0}, 200, {}, {}},            {{630, 470}, 33.4f, {}, {}},
        {{-100, 240}, 150, {}, {}},       {{320, 240}, 1000, {}, {}},
        {{450, 310}, 5, 2.0f, 6.0f},      {{550, 310}, 5, 4.0f, 0.0f},
        {{200, 200}, 5, -1.0f, 3.0f},     {{200, 200}, 40, 0.3f, {}},
        {{200, 200}, 40, {}, 1.2f},       {{200, 200}, 40, 5.5f, 0.5f},
        {{200, 200}, 40, -0.5f, -2.5f},   {{200, 200}, 40, -6.2831855f, 3.1415927f},
        {{200, 200}, 40, 0.7853982f, -0.7853982f},  {{200, 200}, 63, -4.0f, -4.0f},
        {{10, 10}, 100, -3.9f, -5.0f},    {{320, 240}, 5000, -1.0f, -5.2f},
        {{200, 200}, 17, 0.0f, 6.2831855f},  {{200, 200}, 17, 2.356194f, 2.356194f},
        // Positions that land on a half in single precision (and round the other way in
        // double): 20 + 7 * |sin 3.5068| = 22.5 rounds to even 22.
        {{200, 200}, 7, 3.5068f, {}},     {{200, 200}, 15, {}, 2.8369f},
        {{200, 200}, 32, -3.0005f, 1.0f}, {{200, 200}, 11, 5.651f, 0.2f},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(drawn(c), referenceCircle(c))
            << "centre (" << c.centre.x << "," << c.centre.y << ") radius " << c.radius << " start "
            << (c.start ? *c.start : 99) << " end " << (c.end ? *c.end : 99);
    }
}

// Every whole radius to 800 against the reference rasterizer, whose circle is the pixel
// nearest it in each row of an eighth (a square root, not a walk): the whole circle
// about the middle, and the first quarter, its positions included, about a centre that puts
// the end of the first eighth, at the diagonal, in the middle.
TEST(ScreenCircle, EveryRadiusTo800LightsThePixelsNearestTheCircle) {
    struct Drawn {
        Point centre;
        std::optional<float> start, end;
    };
    Screen screen;
    screen.enterGraphics();
    reference::Canvas canvas;
    int wrong = 0;
    for (int r = 0; r <= 800 && wrong < 5; ++r) {
        const auto eighth = static_cast<std::int16_t>(std::lround(r * 0.70710678));
        const Point diagonal{static_cast<std::int16_t>(320 - eighth), static_cast<std::int16_t>(240 + eighth)};
        for (const Drawn& d : {Drawn{{320, 240}, {}, {}}, Drawn{diagonal, 0.0f, 1.5707964f}}) {
            const auto radius = static_cast<float>(r);
            screen.drawCircle(d.centre, radius, 15, d.start, d.end);
            canvas.circle(d.centre.x, d.centre.y, radius, 15, d.start, d.end);
            const std::vector<std::uint8_t>& want = canvas.pixels();
            if (std::memcmp(want.data(), screen.pixels(), want.size()) != 0) {
                const auto differs = std::mismatch(want.begin(), want.end(), screen.pixels()).first - want.begin();
                ++wrong;
                ADD_FAILURE() << "radius " << r << " about (" << d.centre.x << "," << d.centre.y << ")"
                              << (d.start ? ", the first quarter" : "") << ": pixel (" << differs % kScreenWidth
                              << "," << differs / kScreenWidth << ") is " << int{screen.pixels()[differs]}
                              << ", not " << int{want[static_cast<std::size_t>(differs)]};
                screen.clear();
                canvas.clear();
            }
            // Drawn over in black, each leaves the screen as it found it: cheaper than a clear.
            screen.drawCircle(d.centre, radius, 0, d.start, d.end);
            canvas.circle(d.centre.x, d.centre.y, radius, 0, d.start, d.end);
        }
    }
}

// Radius 5 worked out by hand: L = 4 and the walk visits (u, v) = (0,5) (1,5) (2,5) (3,4)
// (4,3). Each entry is a position and the offset of a pixel there from the centre; the last
// step puts a second pixel on positions 4, 12, 20 and 28.
struct Placed {
    int position, dx, dy;
};
const std::vector<Placed> kRadius5 = {
    {0, 5, 0},    {1, 5, -1},   {2, 5, -2},   {3, 4, -3},   {4, 3, -4},   {4, 4, -3},   {5, 3, -4},
    {6, 2, -5},   {7, 1, -5},   {8, 0, -5},   {9, -1, -5},  {10, -2, -5}, {11, -3, -4}, {12, -4, -3},
    {12, -3, -4}, {13, -4, -3}, {14, -5, -2}, {15, -5, -1}, {16, -5, 0},  {17, -5, 1},  {18, -5, 2},
    {19, -4, 3},  {20, -3, 4},  {20, -4, 3},  {21, -3, 4},  {22, -2, 5},  {23, -1, 5},  {24, 0, 5},
    {25, 1, 5},   {26, 2, 5},   {27, 3, 4},   {28, 4, 3},   {28, 3, 4},   {29, 4, 3},   {30, 5, 2},
    {31, 5, 1},   {32, 5, 0},
};

Pixels radius5(Point centre, std::initializer_list<std::pair<int, int>> positionRanges) {
    Pixels out;
    for (auto [from, to] : positionRanges) {
        for (const Placed& p : kRadius5) {
            if (p.position >= from && p.position <= to) out.insert({centre.x + p.dx, centre.y + p.dy});
        }
    }
    return out;
}

TEST(ScreenCircle, HandsOfTheScenes) {
    EXPECT_EQ(drawn({{450, 310}, 5, 2.0f, 6.0f}), radius5({450, 310}, {{10, 31}}));
    const Pixels wrapped = drawn({{550, 310}, 5, 4.0f, 0.0f});
    EXPECT_EQ(wrapped, radius5({550, 310}, {{0, 0}, {21, 32}}));
    EXPECT_TRUE(wrapped.count({555, 310}));
    EXPECT_EQ(drawn({{100, 100}, 5, {}, {}}), radius5({100, 100}, {{0, 32}}));
}

TEST(ScreenCircle, NegativeStartGetsARadiusLine) {
    // S = 5, E = 15; position 5 is (xc+3, yc-4), replaced by the line from the centre.
    Pixels expected = radius5({200, 200}, {{6, 15}});
    for (auto [x, y] : {std::pair{0, 0}, {1, -1}, {2, -2}, {3, -3}, {3, -4}}) expected.insert({200 + x, 200 + y});
    EXPECT_EQ(drawn({{200, 200}, 5, -1.0f, 3.0f}), expected);
}

TEST(ScreenCircle, RadiusZeroLightsTheCentreOnly) {
    EXPECT_EQ(drawn({{17, 400}, 0, {}, {}}), (Pixels{{17, 400}}));
    EXPECT_EQ(drawn({{17, 400}, 0.4f, 1.0f, 2.0f}), (Pixels{{17, 400}}));
}

TEST(ScreenCircle, StateAndColour) {
    Screen screen;
    screen.enterGraphics();
    screen.setColor(3);
    screen.drawCircle({100, 100}, 5, -1, {}, {});
    EXPECT_EQ(screen.pixel(105, 100), 3);
    EXPECT_EQ(screen.lastPoint(), (Point{100, 100}));
    screen.drawCircle({-400, -400}, 5, 256 + 12, {}, {});
    EXPECT_EQ(screen.lastPoint(), (Point{-400, -400}));
    screen.drawCircle({200, 100}, 5, 16, {}, {});
    EXPECT_EQ(screen.pixel(205, 100), 15);
    screen.drawCircle({300, 100}, 5, 256 + 3, 1.0f, 2.0f);
    EXPECT_EQ(screen.pixel(300, 95), 3);
    EXPECT_EQ(screen.currentColour(), 3);
}

TEST(ScreenCircle, FailuresComeBeforeDrawing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Failing {
        const char* name;
        float radius;
        ColourIndex colour;
        std::optional<float> start, end;
        ErrorCode error;
    };
    const std::vector<Failing> cases = {
        {"colour -2", 5, -2, {}, {}, ErrorCode::IllegalFunctionCall},
        {"colour -32768", 5, -32768, {}, {}, ErrorCode::IllegalFunctionCall},
        {"negative radius", -1, -1, {}, {}, ErrorCode::IllegalFunctionCall},
        {"minus zero radius", -0.0f, -1, {}, {}, ErrorCode::IllegalFunctionCall},
        {"NaN radius", nan, -1, {}, {}, ErrorCode::IllegalFunctionCall},
        {"minus infinity radius", -inf, -1, {}, {}, ErrorCode::IllegalFunctionCall},
        {"infinite radius (sign clear, rounds past 32767)", inf, -1, {}, {}, ErrorCode::Overflow},
        {"radius 32768", 32768, -1, {}, {}, ErrorCode::Overflow},
        {"radius rounding to 32768", 32767.5f, -1, {}, {}, ErrorCode::Overflow},
        {"huge radius", 1e30f, -1, {}, {}, ErrorCode::Overflow},
        {"start 7", 5, -1, 7.0f, {}, ErrorCode::IllegalFunctionCall},
        {"end -7", 5, -1, {}, -7.0f, ErrorCode::IllegalFunctionCall},
        {"just past 2 pi", 5, -1, std::nextafter(6.2831855f, 7.0f), {}, ErrorCode::IllegalFunctionCall},
        {"NaN angle", 5, -1, nan, 1.0f, ErrorCode::IllegalFunctionCall},
        {"infinite angle", 5, -1, 1.0f, -inf, ErrorCode::IllegalFunctionCall},
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.enterGraphics();
        screen.drawLine({1, 1}, {2, 2}, -1);
        EXPECT_EQ(errorOf([&] { screen.drawCircle({320, 240}, c.radius, c.colour, c.start, c.end); }), c.error)
            << c.name;
        EXPECT_EQ(lit(screen).size(), 2u) << c.name;
        EXPECT_EQ(screen.lastPoint(), (Point{2, 2})) << c.name;
    }

    // The radius line from (-3, 0) to the walk's pixel (0, -32767) at position 2L - 3 moves
    // its first end onto the left edge: 32767 * 3 / 3 has 15 more significant bits than 3.
    Screen screen;
    screen.enterGraphics();
    screen.drawLine({1, 1}, {2, 2}, -1);
    EXPECT_EQ(errorOf([&] { screen.drawCircle({-3, 0}, 32767, -1, {}, -1.5707047f); }), ErrorCode::Overflow);
    EXPECT_EQ(lit(screen).size(), 2u);
    EXPECT_NO_THROW(screen.drawCircle({-3, 0}, 32767, -1, {}, 1.5707047f));

    Screen text;
    EXPECT_EQ(errorOf([&] { text.drawCircle({320, 240}, 5, -1, {}, {}); }), ErrorCode::IllegalFunctionCall);
}

TEST(ScreenCircle, LargestAcceptedValues) {
    Screen screen;
    screen.enterGraphics();
    EXPECT_NO_THROW(screen.drawCircle({320, 240}, 32766.5f, -1, {}, {}));   // rounds to even 32766
    EXPECT_NO_THROW(screen.drawCircle({320, 240}, 32767.4f, -1, -6.2831855f, 6.2831855f));
    EXPECT_NO_THROW(screen.drawCircle({32767, -32768}, 32767, -1, -0.1f, -3.0f));
    EXPECT_NO_THROW(screen.drawCircle({320, 240}, 3, -1, -0.0f, 0.0f));
}

}  // namespace
}  // namespace console
