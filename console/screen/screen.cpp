#include "console/screen/screen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "console/report/runtime_error.h"
#include "console/screen/font.h"

namespace console {
namespace {

constexpr Point kMiddle{320, 240};
constexpr std::int16_t kWhite = 15;
constexpr float kFullTurn = 6.2831855f;          // 2 pi in single precision
constexpr float kOctantsPerRadian = 1.2732395f;  // 4 / pi
constexpr float kOctantLength = 0.70710677f;     // 1 / sqrt 2
constexpr float kLargestRadius = 32767.0f;

constexpr int kLeft = 1, kRight = 2, kTop = 4, kBottom = 8;

int outcode(std::int32_t x, std::int32_t y) {
    int code = 0;
    if (x < 0) code |= kLeft;
    if (x > kScreenWidth - 1) code |= kRight;
    if (y < 0) code |= kTop;
    if (y > kScreenHeight - 1) code |= kBottom;
    return code;
}

// delta * toEdge / extent to the nearest whole number, halves away from zero, which is
// towards the other end of the line. The quotient has to fit 16 bits, so a dividend more
// than 14 significant bits longer than the divisor is an overflow.
std::int32_t edgeOffset(std::int64_t delta, std::int64_t toEdge, std::int64_t extent) {
    const std::int64_t dividend = delta * toEdge;
    const auto magnitude = static_cast<std::uint64_t>(dividend < 0 ? -dividend : dividend);
    const auto divisor = static_cast<std::uint64_t>(extent < 0 ? -extent : extent);
    if (std::bit_width(magnitude) > std::bit_width(divisor) + 14) {
        throw RuntimeError(ErrorCode::Overflow);
    }
    const auto quotient = static_cast<std::int64_t>((2 * magnitude + divisor) / (2 * divisor));
    return static_cast<std::int32_t>((dividend < 0) != (extent < 0) ? -quotient : quotient);
}

void requireAngle(const std::optional<float>& angle) {
    if (angle && (!std::isfinite(*angle) || std::fabs(*angle) > kFullTurn)) {
        throw RuntimeError(ErrorCode::IllegalFunctionCall);
    }
}

// Where an angle falls along the circle, in the units of the octant walk (8L a full turn).
int anglePosition(float angle, int radius, int octant) {
    struct Octant {
        int base;  // in multiples of L
        int sign;
        bool sine;
    };
    static constexpr Octant kOctants[9] = {
        {0, +1, true},  {2, -1, false}, {2, +1, false}, {4, -1, true}, {4, +1, true},
        {6, -1, false}, {6, +1, false}, {8, -1, true},  {8, +1, true},
    };
    const float a = std::fabs(angle);
    const int k = std::min(static_cast<int>(a * kOctantsPerRadian), 8);
    const Octant& row = kOctants[k];
    const float along = static_cast<float>(radius) * std::fabs(row.sine ? std::sin(a) : std::cos(a));
    const float position = static_cast<float>(row.base * octant) + static_cast<float>(row.sign) * along;
    return static_cast<int>(std::nearbyint(position));
}

// The octant walk: calls visit(dx, dy, position) for the eight pixels of every step, in
// order, with offsets from the centre (y grows downwards). Step u's v is the pixel nearest
// the circle in row u, the whole number nearest to sqrt(r^2 - u^2) (d is the midpoint test
// between v and v - 1), but v comes in one pixel a step at most: in the last step, past the
// diagonal, where the nearest can lie two pixels in, it lies one in.
template <class Visit>
void walkCircle(int r, int l, Visit&& visit) {
    int u = 0;
    int v = r;
    int d = 1 - r;
    for (;;) {
        visit(v, -u, u);
        visit(-u, -v, 2 * l + u);
        visit(-v, u, 4 * l + u);
        visit(u, v, 6 * l + u);
        visit(u, -v, 2 * l - u);
        visit(-v, -u, 4 * l - u);
        visit(-u, v, 6 * l - u);
        visit(v, u, 8 * l - u);
        if (u >= v) return;
        if (d < 0) {
            d += 2 * u + 3;
        } else {
            d += 2 * (u - v) + 5;
            --v;
        }
        ++u;
    }
}

}  // namespace

Screen::Screen() : pixels_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0) {}

void Screen::enterGraphics() {
    if (graphics_) return;
    ++changes_;
    changed_ = Area::whole();
    graphics_ = true;
    std::fill(pixels_.begin(), pixels_.end(), 0);
    row_ = 1;
    column_ = 1;
    lastPoint_ = kMiddle;
    colour_ = kWhite;
}

void Screen::leaveGraphics() {
    ++changes_;
    changed_ = Area::whole();
    graphics_ = false;
    std::fill(pixels_.begin(), pixels_.end(), 0);
    row_ = 1;
    column_ = 1;
    lastPoint_ = kMiddle;
}

void Screen::clear() {
    ++changes_;
    changed_ = Area::whole();
    std::fill(pixels_.begin(), pixels_.end(), 0);
    row_ = 1;
    column_ = 1;
    lastPoint_ = kMiddle;
}

void Screen::setColor(std::int16_t colour) {
    if (colour < 0 || colour > 15) throw RuntimeError(ErrorCode::IllegalFunctionCall);
    colour_ = colour;
}

void Screen::requireGraphics() const {
    if (!graphics_) throw RuntimeError(ErrorCode::IllegalFunctionCall);
}

std::uint8_t Screen::resolveColour(ColourIndex colour) const {
    if (colour == -1) return static_cast<std::uint8_t>(colour_);
    const auto low = static_cast<std::uint8_t>(colour);  // modulo 256
    return std::min<std::uint8_t>(low, 15);
}

void Screen::plot(std::int32_t x, std::int32_t y, std::uint8_t colour) {
    if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) return;
    std::uint8_t& pixel = pixels_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
    if (pixel != colour) ++changes_;
    pixel = colour;
    ++pixelsLit_;
}

// Moves one off-screen end at a time onto the first edge it lies beyond (left, right, top,
// bottom), the first end while it is off the screen, until both are on it or both lie
// beyond one edge.
Screen::Segment Screen::clipLine(Spot a, Spot b) {
    for (;;) {
        const int codeA = outcode(a.x, a.y);
        const int codeB = outcode(b.x, b.y);
        if ((codeA | codeB) == 0) return {a, b, true};
        if ((codeA & codeB) != 0) return {a, b, false};
        const bool moveA = codeA != 0;
        Spot& own = moveA ? a : b;
        const Spot& other = moveA ? b : a;
        const int code = moveA ? codeA : codeB;
        if (code & (kLeft | kRight)) {
            const std::int32_t edge = (code & kLeft) ? 0 : kScreenWidth - 1;
            own.y += edgeOffset(other.y - own.y, edge - own.x, other.x - own.x);
            own.x = edge;
        } else {
            const std::int32_t edge = (code & kTop) ? 0 : kScreenHeight - 1;
            own.x += edgeOffset(other.x - own.x, edge - own.y, other.y - own.y);
            own.y = edge;
        }
    }
}

// Steps along the major axis from the left end; the minor offset is floor(exact + 3/4),
// that is floor((4 j minor + 3 major) / (4 major)), kept as a running quotient and remainder
// so the loop divides nothing. A visible segment lies wholly on the screen after clipping,
// so the loop writes through a pointer without checking bounds.
void Screen::drawSegment(const Segment& line, std::uint8_t colour) {
    if (!line.visible) return;
    const Spot left = line.a.x <= line.b.x ? line.a : line.b;
    const Spot right = line.a.x <= line.b.x ? line.b : line.a;
    const std::int32_t dx = right.x - left.x;
    const std::int32_t dy = std::abs(right.y - left.y);
    const std::ptrdiff_t down = right.y >= left.y ? kScreenWidth : -kScreenWidth;
    std::uint8_t* pixel = &pixels_[static_cast<std::size_t>(left.y) * kScreenWidth + static_cast<std::size_t>(left.x)];
    const std::int32_t major = std::max(dx, dy);
    const std::int32_t minor = std::min(dx, dy);
    // One step along the major axis, and that step with one along the minor axis.
    const std::ptrdiff_t straight = dy < dx ? 1 : down;
    const std::ptrdiff_t slanting = straight + (dy < dx ? down : 1);
    // The offset's remainder less 4 major: it carries once it reaches 0, and since
    // minor <= major at most once a step. Chosen without a branch: the carries of a slanting
    // line follow no pattern that a predictor learns.
    const std::int32_t denominator = 4 * major;
    const std::int32_t increment = 4 * minor;
    std::int32_t error = 3 * major - denominator;  // 3 major < 4 major: the quotient starts at 0
    std::uint64_t changed = 0;
    for (std::int32_t j = 0; j < major; ++j) {
        changed += *pixel != colour;
        *pixel = colour;
        error += increment;
        const bool carry = error >= 0;
        error = carry ? error - denominator : error;
        pixel += carry ? slanting : straight;
    }
    changed += *pixel != colour;
    *pixel = colour;
    changes_ += changed;
    if (changed > 0)
        changed_.join({left.x, std::min(left.y, right.y), right.x + 1, std::max(left.y, right.y) + 1});
    pixelsLit_ += static_cast<std::uint64_t>(major) + 1;
}

void Screen::drawLine(Point a, Point b, ColourIndex colour) {
    requireGraphics();
    const Segment line = clipLine({a.x, a.y}, {b.x, b.y});
    drawSegment(line, resolveColour(colour));
    lastPoint_ = b;
}

void Screen::drawCircle(Point centre, float radius, ColourIndex colour, std::optional<float> start,
                        std::optional<float> end) {
    requireGraphics();
    if (colour < -1) throw RuntimeError(ErrorCode::IllegalFunctionCall);
    // A radius with its sign bit set (-0 and -infinity too) is illegal, and NaN is no
    // number; +infinity is a positive radius too large, caught with the others below.
    if (std::isnan(radius) || std::signbit(radius)) throw RuntimeError(ErrorCode::IllegalFunctionCall);
    requireAngle(start);
    requireAngle(end);
    const float rounded = std::nearbyint(radius);
    if (rounded > kLargestRadius) throw RuntimeError(ErrorCode::Overflow);

    const std::uint8_t ink = resolveColour(colour);
    const int r = static_cast<int>(rounded);
    const int l = static_cast<int>(std::nearbyint(static_cast<float>(r) * kOctantLength));
    const int startPos = start ? anglePosition(*start, r, l) : 0;
    const int endPos = end ? anglePosition(*end, r, l) : 0;
    auto inArc = [&](int pos) {
        if (start && end) return endPos >= startPos ? (pos >= startPos && pos <= endPos)
                                                    : (pos <= endPos || pos >= startPos);
        if (start) return pos >= startPos;
        if (end) return pos <= endPos;
        return true;
    };

    // A negative angle's end gets a radius line to the first pixel at its position; the
    // other pixels there stay dark. Clipping such a line can overflow, so the lines are found
    // and clipped in a walk of their own before any pixel is set.
    struct RadiusEnd {
        int position;
        bool found;
        Segment line;
    };
    RadiusEnd radiusEnds[2];
    int radiusCount = 0;
    if (start && *start < 0) radiusEnds[radiusCount++] = {startPos, false, {}};
    if (end && *end < 0 && !(radiusCount == 1 && endPos == startPos)) radiusEnds[radiusCount++] = {endPos, false, {}};
    auto radiusEndAt = [&](int pos) -> RadiusEnd* {
        for (int i = 0; i < radiusCount; ++i) {
            if (radiusEnds[i].position == pos) return &radiusEnds[i];
        }
        return nullptr;
    };

    const Spot middle{centre.x, centre.y};
    if (radiusCount > 0) {
        walkCircle(r, l, [&](int dx, int dy, int pos) {
            RadiusEnd* radiusEnd = radiusEndAt(pos);
            if (radiusEnd && !radiusEnd->found) {
                radiusEnd->found = true;
                radiusEnd->line = clipLine(middle, {middle.x + dx, middle.y + dy});
            }
        });
    }
    // The circle's changes are taken in as its square on the screen: a point at a time
    // would cost the walk more than the pixels.
    const std::uint64_t before = changes_;
    walkCircle(r, l, [&](int dx, int dy, int pos) {
        if (radiusEndAt(pos) == nullptr && inArc(pos)) plot(middle.x + dx, middle.y + dy, ink);
    });
    if (changes_ != before)
        changed_.join({std::max(middle.x - r, 0), std::max(middle.y - r, 0), std::min(middle.x + r + 1, kScreenWidth),
                       std::min(middle.y + r + 1, kScreenHeight)});
    for (int i = 0; i < radiusCount; ++i) {
        if (radiusEnds[i].found) drawSegment(radiusEnds[i].line, ink);
    }
    lastPoint_ = centre;
}

void Screen::drawCell(std::uint8_t character) {
    const int x0 = kGlyphWidth * (column_ - 1);
    const int y0 = kGlyphHeight * (row_ - 1);
    const auto ink = static_cast<std::uint8_t>(colour_);
    const std::uint64_t before = changes_;
    for (int y = 0; y < kGlyphHeight; ++y) {
        const std::uint8_t bits = kFont8x16[character][y];
        std::uint8_t* out = &pixels_[static_cast<std::size_t>(y0 + y) * kScreenWidth + x0];
        for (int x = 0; x < kGlyphWidth; ++x) {
            const std::uint8_t value = (bits & (0x80 >> x)) ? ink : 0;
            if (out[x] != value) ++changes_;
            out[x] = value;
        }
    }
    if (changes_ != before) changed_.join({x0, y0, x0 + kGlyphWidth, y0 + kGlyphHeight});
    pixelsLit_ += kGlyphWidth * kGlyphHeight;
}

// A character past column 80 goes on in column 1 of the next row.
void Screen::putCharacter(std::uint8_t character) {
    if (column_ > kTextColumns) nextRow();
    drawCell(character);
    ++column_;
}

void Screen::nextRow() {
    column_ = 1;
    if (row_ < kTextWindowRows) {
        ++row_;
    } else {
        scrollWindow();
        row_ = kTextWindowRows;
    }
}

// Rows 2..29 move up one text row, row 29 goes blank, row 30 stays as it is.
void Screen::scrollWindow() {
    ++changes_;
    changed_.join({0, 0, kScreenWidth, kGlyphHeight * kTextWindowRows});
    std::uint8_t* window = pixels_.data();
    const std::size_t rowBytes = static_cast<std::size_t>(kScreenWidth) * kGlyphHeight;
    std::memmove(window, window + rowBytes, rowBytes * (kTextWindowRows - 1));
    std::memset(window + rowBytes * (kTextWindowRows - 1), 0, rowBytes);
}

void Screen::printLine(std::string_view text) {
    if (column_ != 1 && text.size() > static_cast<std::size_t>(kTextColumns + 1 - column_)) nextRow();
    for (char c : text) putCharacter(static_cast<std::uint8_t>(c));
    nextRow();
}

void Screen::writeText(std::string_view text) {
    for (char c : text) {
        if (c == '\n') {
            nextRow();
        } else {
            putCharacter(static_cast<std::uint8_t>(c));
        }
    }
}

}  // namespace console
