// A rectangle of the 640x480 picture, in pixels: columns left to right - 1, rows top to
// bottom - 1. Empty when it holds no pixel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace console {

struct Area {
    // Empty by default: a join takes the other area's sides, with no test.
    int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
    int right = std::numeric_limits<int>::min(), bottom = std::numeric_limits<int>::min();

    static constexpr Area whole() { return {0, 0, 640, 480}; }
    bool empty() const { return left >= right || top >= bottom; }
    // Grows to take in `other` too (nothing, if `other` is empty as built by default).
    void join(const Area& other) {
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Area&, const Area&) = default;
};

// The bounding rectangle of the pixels that differ between two 640x480 pictures, looking
// only within `within` (the pictures are the same outside it); empty when none differ.
Area differingArea(const std::uint8_t* a, const std::uint8_t* b, const Area& within = Area::whole());

}  // namespace console
