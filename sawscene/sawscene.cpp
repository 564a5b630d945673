// sawscene: a saw blade working back and forth over a standing figure's head, four frames
// paced by inaudible tones, from the first press of the space bar to the second.
#include "console/console.h"
#include "sawscene/saw.h"
#include "sawscene/standing_figure.h"

using namespace console;
using namespace sawscene;

int main(int argc, char** argv) {
    const About about{.name = "sawscene",
                      .summary = "a saw blade works back and forth over a stick figure's head",
                      .keys = "  space      starts the saw; space again ends\n"
                              "  Alt+Enter  switches the window to the full screen and back\n",
                      .needsScreen = true};
    const std::string russian = cp866("Нажмите пробел");
    const std::string english = "Press space!";
    // The values are nose side, head colour, left and right ear radius, ground line. Head colour
    // -1 leaves the head in whatever colour is current, which in frame 1 is the 15 that
    // drawSawBlade ends with.
    const FigureOptions noseRight{NoseSide::Right, -1, 2, 4, true};
    const FigureOptions noseLeft{NoseSide::Left, -1, 2, 4, true};

    return runProgram(about, argc, argv, [&] {
        checkBreak(); setMode(12);
        checkBreak(); clearScreen();
        checkBreak(); printLine(russian);
        checkBreak(); printLine(english);
        drawStandingFigure(noseRight);

        markLine(1);
        for (;;) {  // wait for the space bar
            checkBreak();
            // Other keys are taken and dropped. The press that ends this wait is used up here, so
            // the animation needs a second one to stop.
            if (pollKey() == " ") break;
            checkBreak();
        }

        for (;;) {
            // Lines 3 and 2 both head this loop; with no step between them only 2 is reported.
            markLine(2);
            checkBreak(); if (pollKey() == " ") break;

            // Frame 1
            checkBreak(); clearScreen();
            checkBreak(); printLine(russian);
            checkBreak(); printLine(english);
            // The blade spans x 400 to 600 and the nine teeth 410 to 590. The hair reaches up to y
            // 144 (200 - 56) and the teeth down to y 150, so they overlap and the later one lies
            // on top: the figure in frames 1 and 3, the teeth in 2 and 4.
            drawSawBlade(400);
            drawTeeth(410, 20, 9);
            drawStandingFigure(noseLeft);
            checkBreak(); playTone(30000, 5);
            checkBreak(); if (pollKey() == " ") break;

            // Frame 2
            checkBreak(); clearScreen();
            checkBreak(); printLine(russian);
            checkBreak(); printLine(english);
            drawSawBlade(440);
            drawStandingFigure(noseLeft);
            // A negative step lays the teeth from the blade's right end: 640 - 10 * 20 = 440,
            // exactly the blade's left end.
            drawTeeth(640, -20, 10);
            checkBreak(); playTone(30000, 5);
            checkBreak(); if (pollKey() == " ") break;

            // Frame 3
            checkBreak(); clearScreen();
            checkBreak(); printLine(english);
            checkBreak(); printLine(russian);
            drawSawBlade(400);
            drawTeeth(600, -20, 10);
            drawStandingFigure(noseRight);
            checkBreak(); playTone(30000, 5);
            checkBreak(); if (pollKey() == " ") break;

            // Frame 4
            checkBreak(); clearScreen();
            checkBreak(); printLine(english);
            checkBreak(); printLine(russian);
            drawStandingFigure(noseRight);
            drawSawBlade(350);
            drawTeeth(350, 20, 10);
            checkBreak(); playTone(30000, 5);
            checkBreak(); if (pollKey() == " ") break;

            checkBreak();
        }
        // Each break in the animation loop lands here, so a space seen at any of its five polls
        // ends the run the same way.
        markLine(4);
        endProgram();
    }, true);
}
