#include "closetscene/closet.h"

#include "console/console.h"
#include "sawscene/standing_figure.h"

using namespace console;

namespace closetscene {

void drawClosetScenery() {
    checkBreak(); setColor(8);
    checkBreak(); drawLine({0, 420}, {640, 420});      // ground
    checkBreak(); setColor(15);
    checkBreak(); drawLine({620, 400}, {620, 420});    // closet foot
    checkBreak(); setColor(10);
    checkBreak(); drawCircle({610, 250}, 3, -1);       // knob
    checkBreak(); setColor(14);
    checkBreak(); drawLine({605, 300}, {640, 300});    // dividing line
    checkBreak(); drawLine({600, 400}, {640, 400});    // bottom
    checkBreak(); drawLine({600, 400}, {600, 100});    // left side
    checkBreak(); drawLine({640, 100}, {600, 100});    // top
}

void drawBumpedFigure() {
    checkBreak(); setColor(7);
    checkBreak(); drawCircle({550, 200}, 50, -1);            // head against the closet
    checkBreak(); setColor(14);
    checkBreak(); drawLine({550, 250}, {550, 260});          // neck
    checkBreak(); setColor(15);
    checkBreak(); drawLine({550, 260}, {570, 310});          // arm toward the closet
    checkBreak(); drawLine({550, 260}, {500, 310});          // arm away from it
    checkBreak(); drawCircle({570, 310}, 5, 15, 3, 1);       // hand toward the closet
    checkBreak(); drawCircle({500, 310}, 5, 15, 2, 0);       // hand away from it
    sawscene::drawLegs();                                    // the feet stay where they were
    checkBreak(); setColor(11);
    checkBreak(); drawLine({547, 260}, {502, 370});          // slanted body
    checkBreak(); drawLine({548, 260}, {503, 370});
    checkBreak(); drawLine({549, 260}, {504, 370});
    checkBreak(); drawLine({550, 260}, {505, 370});
    checkBreak(); drawLine({551, 260}, {506, 370});
    checkBreak(); drawLine({552, 260}, {507, 370});
    checkBreak(); drawLine({553, 260}, {508, 370});
    checkBreak(); setColor(15);
    checkBreak(); drawCircle({550, 200}, 51, 15, 1, 3);      // hair, inside out
    checkBreak(); drawCircle({550, 200}, 52, 7, 1, 3);
    checkBreak(); drawCircle({550, 200}, 53, 1, 1, 3);
    checkBreak(); drawCircle({550, 200}, 54, 8, 1, 3);
    checkBreak(); drawCircle({550, 200}, 55, 14, 1, 3);
    checkBreak(); drawCircle({550, 200}, 56, 0, 1, 3);
    checkBreak(); drawLine({525, 180}, {535, 180});          // eyes, closed
    checkBreak(); drawLine({565, 180}, {575, 180});
    checkBreak(); drawLine({550, 190}, {560, 205});          // nose ridge
    checkBreak(); drawLine({550, 205}, {560, 205});          // nose base
    checkBreak(); setColor(12);
    checkBreak(); drawLine({540, 230}, {565, 230});          // mouth, upper line
    checkBreak(); setColor(4);
    checkBreak(); drawLine({540, 231}, {565, 231});          // mouth, lower line
    checkBreak(); setColor(15);
    checkBreak(); drawCircle({497, 200}, 3, -1);             // the one ear
}

}  // namespace closetscene
