// runProgram sits above the console and its backends: it puts the run together from the
// environment and hands it the script.
#include <cstdio>

#include "console/console.h"
#include "console/control/command_line.h"
#include "console/control/program.h"
#include "console/setup/environment.h"

namespace console {

int runProgram(const About& about, int argc, char** argv, const std::function<void()>& script, bool marksLines) {
    if (const auto answered = answerCommandLine(about, argc, argv, stdout, stderr)) return *answered;
    ProgramInfo info{about.name, marksLines};
    auto setup = setupFromEnvironment(info);
    if (!setup) return 2;
    Console console(info, std::move(*setup));
    return console.run(script);
}

}  // namespace console
