// Types shared by every part of the console and by the programs.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// A pixel position; off-screen positions are legal and get clipped.
struct Point {
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// 0..15 pick a palette entry, -1 stands for the current colour.
using ColourIndex = std::int16_t;

// What pollKey returns: empty, one character, or code 0 followed by a scan code.
using KeyText = std::string;

}  // namespace console
