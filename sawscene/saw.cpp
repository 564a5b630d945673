/*
 * Draws the saw in two independent parts, a blade and a row of teeth hanging from the blade's
 * middle line, both in the console's current colour.
 */
#include "sawscene/saw.h"

#include "console/console.h"

using namespace console;

namespace sawscene {

void drawSawBlade(std::int16_t bladeLeft) {
    const auto right = static_cast<std::int16_t>(bladeLeft + 200);
    checkBreak(); setColor(13);
    checkBreak(); drawLine({bladeLeft, 129}, {right, 129});
    checkBreak(); drawLine({bladeLeft, 130}, {right, 130});
    checkBreak(); drawLine({bladeLeft, 131}, {right, 131});
    checkBreak(); setColor(15);
}

void drawTeeth(std::int16_t firstCorner, std::int16_t toothStep, std::int16_t toothCount) {
    for (int k = 0; k < toothCount; ++k) {
        const auto near = static_cast<std::int16_t>(firstCorner + k * toothStep);
        // Half a step works in both directions: from 640 with step -20 the first tooth runs 640,
        // 630, 620 and the next starts at 620, so the zig-zag has no gaps.
        const auto tip = static_cast<std::int16_t>(near + toothStep / 2);
        const auto far = static_cast<std::int16_t>(near + toothStep);
        checkBreak(); drawLine({near, 130}, {tip, 150});
        checkBreak(); drawLine({far, 130}, {tip, 150});
    }
}

}  // namespace sawscene
