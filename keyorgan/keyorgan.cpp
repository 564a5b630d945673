// keyorgan: the digit keys 1 to 7 play C to B, the letters d to l pick octave 0 to 6,
// and 0 ends.
#include "console/console.h"

using namespace console;

int main(int argc, char** argv) {
    const About about{"keyorgan", "the keyboard as a one-voice instrument",
                      "  1 to 7         play the notes C, D, E, F, G, A, B\n"
                      "  d f g h j k l  pick the octave, 0 to 6\n"
                      "  0              ends\n"};

    return runProgram(about, argc, argv, [] {
        // Sets the note length once. The loop later sends bare notes and bare octave settings, so
        // the instrument works only because playMusic carries such settings from one call to the
        // next.
        checkBreak(); playMusic("l20");
        for (;;) {
            markLine(1);
            // The key is read once a pass and held, so at most one of the tests below matches;
            // with no match the pass plays nothing.
            checkBreak(); const KeyText key = pollKey();
            checkBreak(); if (key == "1") playMusic("c");
            checkBreak(); if (key == "2") playMusic("d");
            checkBreak(); if (key == "3") playMusic("e");
            checkBreak(); if (key == "4") playMusic("f");
            checkBreak(); if (key == "5") playMusic("g");
            checkBreak(); if (key == "6") playMusic("a");
            checkBreak(); if (key == "7") playMusic("b");
            // The key d picks octave 0, while the string "d" above is the note D, played by key 2.
            // The octave strings hold no note, so these keys are silent.
            checkBreak(); if (key == "d") playMusic("o0");
            checkBreak(); if (key == "f") playMusic("o1");
            checkBreak(); if (key == "g") playMusic("o2");
            checkBreak(); if (key == "h") playMusic("o3");
            checkBreak(); if (key == "j") playMusic("o4");
            checkBreak(); if (key == "k") playMusic("o5");
            checkBreak(); if (key == "l") playMusic("o6");
            checkBreak(); if (key == "0") {
                markLine(2);
                endProgram();
            }
            checkBreak();
        }
    }, true);
}
