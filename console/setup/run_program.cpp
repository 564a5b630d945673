// runProgram sits above the console and its backends: it puts the run together from the
// environment and hands it the script.
#include <cstdio>

#include "console/console.h"
#include "console/control/command_line.h"
#include "console/control/program.h"
#include "console/setup/environment.h"

#if CONSOLE_WITH_WEB
#include "console/platform/web/page.h"
#endif

namespace console {

namespace {
// The page learns of the end here: its module's main returned long before, at the first
// yield to the browser.
int ended(int code) {
#if CONSOLE_WITH_WEB
    platform::page::ended(code);
#endif
    return code;
}
}  // namespace

int runProgram(const About& about, int argc, char** argv, const std::function<void()>& script, bool marksLines) {
    if (const auto answered = answerCommandLine(about, argc, argv, stdout, stderr)) return *answered;
    ProgramInfo info{about.name, marksLines, about.needsScreen};
    auto setup = setupFromEnvironment(info);
    if (!setup) return ended(2);
    Console console(info, std::move(*setup));
    return ended(console.run(script));
}

}  // namespace console
