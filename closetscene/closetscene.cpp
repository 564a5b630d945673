// closetfast and closetslow: a figure beside a closet; the space bar throws it against the
// closet for a short pause, and a 2 typed then says goodbye. The builds differ only in
// BUMP_PAUSE_TICKS, the length of the first tone of the pause.
#include "closetscene/closet.h"
#include "console/console.h"
#include "sawscene/standing_figure.h"

using namespace console;
using namespace closetscene;

namespace {
constexpr float bumpPauseTicks = BUMP_PAUSE_TICKS;
}

int main(int argc, char** argv) {
    const About about{.name = PROGRAM_NAME,
                      .summary = "a figure beside a closet; the space bar throws it against the closet",
                      .keys = "  space      throws the figure against the closet\n"
                              "  2          during the bump (\"Press 2 to exit\"), says goodbye and ends\n"
                              "  Alt+Enter  switches the window to the full screen and back\n",
                      .needsScreen = true};
    const sawscene::FigureOptions atRest{sawscene::NoseSide::Right, 7, 3, 2, false};

    return runProgram(about, argc, argv, [&] {
        checkBreak(); setMode(12);
        for (;;) {
            markLine(5);  // caption screen
            checkBreak(); clearScreen();
            checkBreak(); printLine(cp866("Для того чтобы удариться о шкаф нажмите пробел"));
            checkBreak(); printLine("To be knocked about closet press space");

            for (;;) {  // standing loop
                markLine(1);
                checkBreak(); if (pollKey() == "2") {
                    markLine(3);  // farewell screen
                    checkBreak(); clearScreen();
                    checkBreak(); printLine(cp866("Пока!       Bye-bye!"));
                    endProgram();
                }
                checkBreak(); drawClosetScenery();
                checkBreak(); sawscene::drawStandingFigure(atRest);
                checkBreak(); setColor(15);
                checkBreak(); if (pollKey() == " ") break;
                checkBreak();
            }

            markLine(4);  // bump frame
            checkBreak(); clearScreen();
            checkBreak(); printLine(cp866("Для выхода нажмите цифру 2"));
            checkBreak(); printLine("Press 2 to exit");
            checkBreak(); drawClosetScenery();
            checkBreak(); drawBumpedFigure();
            checkBreak(); setColor(15);
            checkBreak(); playTone(20000, bumpPauseTicks);
            checkBreak(); playTone(30000, 1);
            checkBreak(); playTone(30000, 1);
            checkBreak();
        }
    }, true);
}
