// runProgram sits above the console and its backends: it puts the run together from the
// environment and hands it the script.
#include "console/console.h"
#include "console/control/command_line.h"
#include "console/control/program.h"
#include "console/setup/environment.h"

namespace console {

int runProgram(const About& about, int argc, char** argv, const std::function<void()>& script, bool marksLines) {
    const platform::HostBackend& host = *setup::builtBackends().host;
    if (host.prepare) host.prepare();
    auto ended = [&](int status) {
        if (host.ended) host.ended(status);
        return status;
    };
    if (const auto answered = answerCommandLine(about, argc, argv, stdout, stderr)) return *answered;
    ProgramInfo info{about.name, marksLines, about.needsScreen};
    auto setup = setupFromEnvironment(info);
    if (!setup) return ended(refusedStatus());
    Console console(info, std::move(*setup));
    return ended(console.run(script));
}

}  // namespace console
