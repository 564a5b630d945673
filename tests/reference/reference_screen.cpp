#include "reference_screen.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace console::reference {
namespace {

// Nearest whole number, an exact half going to the even neighbour.
std::int64_t nearestEven(double value) {
    const double below = std::floor(value);
    const double rest = value - below;
    const auto whole = static_cast<std::int64_t>(below);
    if (rest > 0.5) return whole + 1;
    if (rest < 0.5) return whole;
    return whole % 2 == 0 ? whole : whole + 1;
}

// The whole number nearest to the square root of n >= 0. It is never a half, since
// (k + 1/2)^2 is not whole: it is k + 1 exactly when n > k^2 + k, k the whole root below.
std::int64_t nearestRoot(std::int64_t n) {
    auto k = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (k * k > n) --k;
    while ((k + 1) * (k + 1) <= n) ++k;
    return n > k * k + k ? k + 1 : k;
}

// The first eighth of a circle of whole radius r as points (u, v), v right of the centre
// and u above it, for u = 0, 1, ... up to the first point on or past the diagonal (u >= v).
// Each row's v is the pixel nearest the circle there: the whole number nearest to
// sqrt(r^2 - u^2). The circle comes in at most one pixel a row, so in the last row, past
// the diagonal, where the nearest can lie two pixels in from the one before, it lies one in.
std::vector<std::pair<std::int64_t, std::int64_t>> firstEighth(int r) {
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    const std::int64_t squared = static_cast<std::int64_t>(r) * r;
    for (std::int64_t u = 0;; ++u) {
        std::int64_t v = nearestRoot(squared - u * u);
        if (!points.empty()) v = std::max(v, points.back().second - 1);
        points.push_back({u, v});
        if (u >= v) return points;
    }
}

// floor(n / d) for d > 0, whatever the sign of n.
std::int64_t floorDiv(std::int64_t n, std::int64_t d) {
    std::int64_t q = n / d;
    if (n % d != 0 && n < 0) --q;
    return q;
}

// own + n / d rounded to the nearest whole number, a half going to whichever neighbour
// lies on the side of `other`.
std::int64_t roundTowards(std::int64_t own, std::int64_t n, std::int64_t d, std::int64_t other) {
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const std::int64_t below = floorDiv(n, d);
    const std::int64_t twiceRest = 2 * (n - below * d);  // 0 <= twiceRest < 2d
    std::int64_t step = below;
    if (twiceRest > d) step = below + 1;
    if (twiceRest == d) step = other > own + below ? below + 1 : below;
    return own + step;
}

enum Edge { Left = 1, Right = 2, Top = 4, Bottom = 8 };

int edgesBeyond(const Spot& p) {
    int edges = 0;
    if (p.x < 0) edges |= Left;
    if (p.x > kWidth - 1) edges |= Right;
    if (p.y < 0) edges |= Top;
    if (p.y > kHeight - 1) edges |= Bottom;
    return edges;
}

// Moves `own` onto one edge along the line towards `other`.
void moveOnto(Spot& own, const Spot& other, int edge) {
    if (edge == Left || edge == Right) {
        const std::int64_t value = edge == Left ? 0 : kWidth - 1;
        own.y = roundTowards(own.y, (other.y - own.y) * (value - own.x), other.x - own.x, other.y);
        own.x = value;
    } else {
        const std::int64_t value = edge == Top ? 0 : kHeight - 1;
        own.x = roundTowards(own.x, (other.x - own.x) * (value - own.y), other.y - own.y, other.x);
        own.y = value;
    }
}

}  // namespace

std::uint32_t colourRgb(int index) {
    static constexpr int kLevels[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    std::uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) rgb = (rgb << 8) | static_cast<std::uint32_t>(kLevels[index][c] * 255 / 63);
    return rgb;
}

std::optional<std::pair<Spot, Spot>> clipToScreen(Spot a, Spot b) {
    for (;;) {
        const int beyondA = edgesBeyond(a);
        const int beyondB = edgesBeyond(b);
        if (beyondA == 0 && beyondB == 0) return std::pair{a, b};
        if ((beyondA & beyondB) != 0) return std::nullopt;
        const bool movingA = beyondA != 0;
        Spot& own = movingA ? a : b;
        const Spot& other = movingA ? b : a;
        const int beyond = movingA ? beyondA : beyondB;
        for (int edge : {Left, Right, Top, Bottom}) {
            if ((beyond & edge) != 0) {
                moveOnto(own, other, edge);
                break;
            }
        }
    }
}

std::vector<Spot> linePixels(Spot a, Spot b) {
    std::vector<Spot> out;
    if (a.x == b.x) {
        const std::int64_t step = b.y >= a.y ? 1 : -1;
        for (std::int64_t y = a.y;; y += step) {
            out.push_back({a.x, y});
            if (y == b.y) break;
        }
        return out;
    }
    const Spot left = a.x < b.x ? a : b;
    const Spot right = a.x < b.x ? b : a;
    const std::int64_t dx = right.x - left.x;
    const std::int64_t dy = right.y >= left.y ? right.y - left.y : left.y - right.y;
    const std::int64_t s = right.y >= left.y ? 1 : -1;
    if (dy < dx) {
        for (std::int64_t j = 0; j <= dx; ++j) out.push_back({left.x + j, left.y + s * ((4 * j * dy + 3 * dx) / (4 * dx))});
    } else {
        for (std::int64_t j = 0; j <= dy; ++j) out.push_back({left.x + (4 * j * dx + 3 * dy) / (4 * dy), left.y + s * j});
    }
    return out;
}

int octantLength(int r) {
    const float eighth = static_cast<float>(r) * 0.70710677f;
    return static_cast<int>(nearestEven(eighth));
}

int anglePosition(float angle, int r) {
    const float size = std::fabs(angle);
    const int k = static_cast<int>(size * 1.2732395f);
    const int l = octantLength(r);
    // A position inside an eighth is measured from the axis that bounds it: the eighth's
    // start for an even k (counting up from k L), its end for an odd k (counting back from
    // (k + 1) L). The distance from a horizontal axis is r |sin a|, from a vertical one r |cos a|;
    // the axis is horizontal after an even number of quarter turns.
    const bool fromStart = k % 2 == 0;
    const int axisEighths = fromStart ? k : k + 1;
    const bool horizontalAxis = (axisEighths / 2) % 2 == 0;
    const float f = horizontalAxis ? std::fabs(std::sin(size)) : std::fabs(std::cos(size));
    const float sign = fromStart ? 1.0f : -1.0f;
    const float position = static_cast<float>(axisEighths * l) + sign * static_cast<float>(r) * f;
    return static_cast<int>(nearestEven(position));
}

Canvas::Canvas() : pixels_(static_cast<std::size_t>(kWidth) * kHeight, 0) {}

void Canvas::clear() { std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0}); }

std::uint8_t Canvas::ink(int colour) const {
    if (colour == -1) return static_cast<std::uint8_t>(colour_);
    const int byte = colour & 0xFF;
    return static_cast<std::uint8_t>(byte > 15 ? 15 : byte);
}

void Canvas::put(std::int64_t x, std::int64_t y, std::uint8_t colour) {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
    pixels_[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = colour;
}

void Canvas::segment(Spot a, Spot b, std::uint8_t colour) {
    const auto clipped = clipToScreen(a, b);
    if (!clipped) return;
    for (const Spot& p : linePixels(clipped->first, clipped->second)) put(p.x, p.y, colour);
}

void Canvas::line(int x1, int y1, int x2, int y2, int colour) { segment({x1, y1}, {x2, y2}, ink(colour)); }

void Canvas::circle(int xc, int yc, float radius, int colour, std::optional<float> start, std::optional<float> end) {
    const std::uint8_t c = ink(colour);
    const int r = static_cast<int>(nearestEven(radius));
    const int l = octantLength(r);
    std::optional<int> s, e;
    std::set<int> radiusLineAt;  // positions of the angles given negative
    if (start) {
        s = anglePosition(*start, r);
        if (*start < 0) radiusLineAt.insert(*s);
    }
    if (end) {
        e = anglePosition(*end, r);
        if (*end < 0) radiusLineAt.insert(*e);
    }
    auto inRange = [&](int p) {
        if (s && e) return *e >= *s ? (p >= *s && p <= *e) : (p <= *e || p >= *s);
        if (s) return p >= *s;
        if (e) return p <= *e;
        return true;
    };
    std::set<int> radiusLineDrawn;

    for (const auto& [u, v] : firstEighth(r)) {
        // The point, v right of the centre and u above it, sits in the first eighth
        // at position u. Eighth n holds its mirror image in the diagonal when n is odd, and
        // that turned n/2 quarter turns counterclockwise; positions count up from the axis
        // that starts an even eighth (n L + u) and back from the one that ends an odd eighth
        // ((n + 1) L - u). The even eighths come first.
        struct {
            std::int64_t x, y, position;
        } eight[8];
        int taken = 0;
        for (int n : {0, 2, 4, 6, 1, 3, 5, 7}) {
            const bool odd = n % 2 == 1;
            std::int64_t right = odd ? u : v, up = odd ? v : u;
            for (int turn = 0; turn < n / 2; ++turn) right = -std::exchange(up, right);
            eight[taken++] = {xc + right, yc - up, odd ? (n + 1) * l - u : n * l + u};
        }
        for (const auto& p : eight) {
            const int position = static_cast<int>(p.position);
            if (!inRange(position)) continue;
            if (radiusLineAt.count(position) != 0) {
                if (radiusLineDrawn.insert(position).second) segment({xc, yc}, {p.x, p.y}, c);
                continue;
            }
            put(p.x, p.y, c);
        }
    }
}

int cellCount(const std::string& utf8) {
    int cells = 0;
    for (unsigned char byte : utf8) {
        if ((byte & 0xC0) != 0x80) ++cells;
    }
    return cells;
}

bool Picture::inCaption(int x, int y) const {
    const auto row = static_cast<std::size_t>(y / 16);
    return row < captions.size() && x < 8 * cellCount(captions[row]);
}

}  // namespace console::reference
