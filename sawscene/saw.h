// The saw over the figure's head: a three-pixel blade and a zig-zag row of teeth.
#pragma once

#include <cstdint>

namespace sawscene {

// The blade from bladeLeft to bladeLeft + 200 on y 129..131, in colour 13; leaves colour 15.
void drawSawBlade(std::int16_t bladeLeft);

// toothCount V-shaped teeth from the top corner firstCorner, each toothStep (+20 or -20)
// wide, from y 130 down to their tips on y 150, in the current colour.
void drawTeeth(std::int16_t firstCorner, std::int16_t toothStep, std::int16_t toothCount);

}  // namespace sawscene
