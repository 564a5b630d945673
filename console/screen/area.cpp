/*
 * Finds the smallest box around the differences of two pictures by shrinking from the outside:
 * rows from top and bottom, then eight-pixel words from the sides, then single columns.
 */
#include "console/screen/area.h"

#include <cstddef>
#include <cstring>

namespace console {

namespace {
constexpr int kWidth = 640;
}  // namespace

// Rows are compared eight pixels at a time, then the box is narrowed down to the pixel.
Area differingArea(const std::uint8_t* a, const std::uint8_t* b, const Area& within) {
    if (within.empty()) return {};
    const auto word = [](const std::uint8_t* v, int y, int w) {
        std::uint64_t x;
        std::memcpy(&x, v + std::size_t(y) * kWidth + std::size_t(w) * 8, 8);
        return x;
    };
    // Rounds outwards to whole words: columns 10 to 20 (right = 21) give words 1 and 2, columns 8
    // to 23. The extra columns do no harm, as the pictures are equal outside within.
    const int firstWord = within.left / 8, endWord = (within.right + 7) / 8;
    const auto rowDiffers = [&](int y) {
        const std::size_t at = std::size_t(y) * kWidth + std::size_t(firstWord) * 8;
        return std::memcmp(a + at, b + at, std::size_t(endWord - firstWord) * 8) != 0;
    };
    int top = within.top, bottom = within.bottom;
    while (top < bottom && !rowDiffers(top)) ++top;
    if (top == bottom) return {};
    while (!rowDiffers(bottom - 1)) --bottom;
    // Starts inside out, so the first row sets both sides; later rows are compared only where they
    // could widen the box.
    int left = endWord, right = firstWord;  // in words
    for (int y = top; y < bottom; ++y) {
        int l = firstWord, r = endWord;
        while (l < std::min(left, r) && word(a, y, l) == word(b, y, l)) ++l;
        while (r > std::max(right, l) && word(a, y, r - 1) == word(b, y, r - 1)) --r;
        left = std::min(left, l);
        right = std::max(right, r);
    }
    int x0 = left * 8, x1 = right * 8;
    // The outermost words each hold a difference, so the two loops below stop without a bounds
    // test.
    const auto columnDiffers = [&](int x) {
        for (int y = top; y < bottom; ++y)
            if (a[std::size_t(y) * kWidth + x] != b[std::size_t(y) * kWidth + x]) return true;
        return false;
    };
    while (!columnDiffers(x0)) ++x0;
    while (!columnDiffers(x1 - 1)) --x1;
    return {x0, top, x1, bottom};
}

}  // namespace console
