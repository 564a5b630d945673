// The standing stick figure that both scenes draw, head centred at (500, 200), feet on y 420.
#pragma once

#include "console/console.h"

namespace sawscene {

enum class NoseSide { Right, Left };

struct FigureOptions {
    NoseSide noseSide = NoseSide::Right;
    console::ColourIndex headColour = -1;  // -1: the head takes the current colour
    int leftEarRadius = 2;                 // the ear at (447, 200)
    int rightEarRadius = 4;                // the ear at (552, 200)
    bool groundLine = true;                // draw the ground from (0, 420) to (640, 420)
};

// Draws the figure, with a break check before every call; leaves the current colour at 15.
void drawStandingFigure(const FigureOptions& options);

// The two legs, four lines each from the hips on y 370 to the ground on y 420, in the
// current colour. The closet scene's bumped figure keeps its feet where they were.
void drawLegs();

}  // namespace sawscene
