// A rectangle of the 640x480 picture, in pixels: columns left to right - 1, rows top to
// bottom - 1. Empty when it holds no pixel.
#pragma once

#include <algorithm>

namespace console {

struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;

    static constexpr Area whole() { return {0, 0, 640, 480}; }
    bool empty() const { return left >= right || top >= bottom; }
    // Grows to take in `other` too.
    void join(const Area& other) {
        if (other.empty()) return;
        if (empty()) {
            *this = other;
            return;
        }
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
    friend bool operator==(const Area&, const Area&) = default;
};

}  // namespace console
