// tunebox: plays one melody and ends.
#include "console/console.h"

using namespace console;

int main(int argc, char** argv) {
    const About about{"tunebox", "plays one melody and ends", "  (none of its own: it plays and ends)\n"};

    // The lambda captures nothing, so the arguments reach only runProgram.
    return runProgram(about, argc, argv, [] {
        checkBreak();
        // The compiler joins both literals with nothing between them, so p4 runs straight into
        // ao3; a split inside a number would still join.
        playMusic("T255o3l4aeaeag+g+p4g+eg+eg+l4aap4ao3l4eaeag+g+p4g+eg+eg+l2ap4l4ao3l4bl8bbl4bbo4l4cl8ccl4ccco3bag+aap4"
                  "ao3l4bl8bbl4bbo4l4cl8ccl4ccco3bag+l2ap64");
        endProgram();
    });
}
