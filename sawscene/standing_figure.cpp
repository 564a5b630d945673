/*
 * Draws a stick figure from lines, circles and arcs at fixed screen coordinates; the options
 * change only the nose side, head colour, ear sizes and ground line. The current colour is shared
 * state: parts that name no colour take the one last set, so the order of the setColor calls
 * matters. The legs set no colour themselves and are drawn after the switch back to 15.
 */
#include "sawscene/standing_figure.h"

using namespace console;

namespace sawscene {

void drawLegs() {
    // Each leg is one line repeated at four neighbouring x positions, the foot 25 to the side of
    // its hip: 503 to 478, 500 to 525.
    checkBreak(); drawLine({503, 370}, {478, 420});  // left leg
    checkBreak(); drawLine({502, 370}, {477, 420});
    checkBreak(); drawLine({501, 370}, {476, 420});
    checkBreak(); drawLine({500, 370}, {475, 420});
    checkBreak(); drawLine({500, 370}, {525, 420});  // right leg
    checkBreak(); drawLine({501, 370}, {526, 420});
    checkBreak(); drawLine({502, 370}, {527, 420});
    checkBreak(); drawLine({503, 370}, {528, 420});
}

void drawStandingFigure(const FigureOptions& options) {
    const bool right = options.noseSide == NoseSide::Right;
    const auto r = [](int radius) { return static_cast<float>(radius); };

    // With -1 no colour is set, so the caller's current colour decides the head; the 14 for the
    // neck must therefore come after the head circle.
    if (options.headColour != -1) {
        checkBreak(); setColor(options.headColour);
    }
    checkBreak(); drawCircle({500, 200}, 50, -1);                 // head
    checkBreak(); setColor(14);
    checkBreak(); drawLine({500, 250}, {500, 260});               // neck
    checkBreak(); setColor(15);
    checkBreak(); drawLine({500, 260}, {550, 310});               // arm to the right
    checkBreak(); drawLine({500, 260}, {450, 310});               // arm to the left
    // Read as radians counterclockwise from the right, 2 to 6 leaves the circle open at the upper
    // right, where the arm arrives; the other hand, 4 to 0, is open at the upper left.
    checkBreak(); drawCircle({450, 310}, 5, 15, 2, 6);            // left hand
    checkBreak(); drawCircle({550, 310}, 5, 15, 4, 0);            // right hand
    checkBreak(); setColor(11);
    checkBreak(); drawLine({497, 260}, {497, 370});               // body, seven lines wide
    checkBreak(); drawLine({498, 260}, {498, 370});
    checkBreak(); drawLine({499, 260}, {499, 370});
    checkBreak(); drawLine({500, 260}, {500, 370});
    checkBreak(); drawLine({501, 260}, {501, 370});
    checkBreak(); drawLine({502, 260}, {502, 370});
    checkBreak(); drawLine({503, 260}, {503, 370});
    checkBreak(); setColor(15);
    drawLegs();
    if (options.groundLine) {
        checkBreak(); drawLine({0, 420}, {640, 420});             // ground
    }
    // Six arcs of radius 51 to 56 lie just outside the head. They carry their own colours, so the
    // current colour stays 15 for the eyes and ears, which pass -1.
    checkBreak(); drawCircle({500, 200}, 51, 15, 0, 3);           // hair, inside out
    checkBreak(); drawCircle({500, 200}, 52, 7, 0, 3);
    checkBreak(); drawCircle({500, 200}, 53, 1, 0, 3);
    checkBreak(); drawCircle({500, 200}, 54, 8, 0, 3);
    checkBreak(); drawCircle({500, 200}, 55, 14, 0, 3);
    checkBreak(); drawCircle({500, 200}, 56, 0, 0, 3);
    checkBreak(); drawCircle({480, 180}, 5, -1);                  // left eye
    checkBreak(); drawCircle({520, 180}, 5, -1);                  // right eye
    if (right) {
        checkBreak(); drawLine({500, 190}, {510, 205});           // nose ridge
        checkBreak(); drawLine({500, 205}, {510, 205});           // nose base
    } else {
        checkBreak(); drawLine({500, 190}, {490, 205});
        checkBreak(); drawLine({500, 205}, {490, 205});
    }
    checkBreak(); drawCircle({505, 205}, 23, 12, 4, 5);           // mouth, inner arc
    checkBreak(); drawCircle({505, 205}, 24, 4, 4, 5);            // mouth, outer arc
    checkBreak(); drawCircle({447, 200}, r(options.leftEarRadius), -1);   // left ear
    checkBreak(); drawCircle({552, 200}, r(options.rightEarRadius), -1);  // right ear
}

}  // namespace sawscene
