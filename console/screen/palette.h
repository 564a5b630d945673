// The fixed sixteen-colour palette of the graphics mode, in 8-bit levels.
//
// The display works in 6-bit levels 0, 21, 42 and 63; on an 8-bit scale they are exactly
// 0, 85, 170 and 255 (level * 255 / 63).
#pragma once

#include <cstdint>

namespace console {

inline constexpr int kPaletteSize = 16;

inline constexpr std::uint8_t kPalette[kPaletteSize][3] = {
    {0, 0, 0},        // 0 black
    {0, 0, 170},      // 1 blue
    {0, 170, 0},      // 2 green
    {0, 170, 170},    // 3 cyan
    {170, 0, 0},      // 4 red
    {170, 0, 170},    // 5 magenta
    {170, 85, 0},     // 6 brown
    {170, 170, 170},  // 7 light grey
    {85, 85, 85},     // 8 dark grey
    {85, 85, 255},    // 9 light blue
    {85, 255, 85},    // 10 light green
    {85, 255, 255},   // 11 light cyan
    {255, 85, 85},    // 12 light red
    {255, 85, 255},   // 13 light magenta
    {255, 255, 85},   // 14 yellow
    {255, 255, 255},  // 15 white
};

// A palette entry as 0xRRGGBB.
constexpr std::uint32_t paletteRgb(int index) {
    return (std::uint32_t{kPalette[index][0]} << 16) | (std::uint32_t{kPalette[index][1]} << 8) |
           kPalette[index][2];
}

}  // namespace console
