// runProgram sits above the console and its backends: it puts the run together from the
// environment and hands it the script.
#include <cerrno>
#include <cstdio>

#if !CONSOLE_WITH_WEB
#include <fcntl.h>
#include <unistd.h>
#endif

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

// A standard descriptor that the program was started without is /dev/null: otherwise the
// first file the run opens would take its number, and be read as redirected input or get
// the text and the messages.
void fillClosedStandardDescriptors() {
#if !CONSOLE_WITH_WEB
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, since those below it are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
#endif
}

}  // namespace

int runProgram(const About& about, int argc, char** argv, const std::function<void()>& script, bool marksLines) {
    fillClosedStandardDescriptors();
    if (const auto answered = answerCommandLine(about, argc, argv, stdout, stderr)) return *answered;
    ProgramInfo info{about.name, marksLines, about.needsScreen};
    auto setup = setupFromEnvironment(info);
    if (!setup) return ended(refusedStatus());
    Console console(info, std::move(*setup));
    return ended(console.run(script));
}

}  // namespace console
