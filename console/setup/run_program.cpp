// runProgram sits above the console and its backends: it puts the run together from the
// environment and hands it the script.
#include "console/console.h"
#include "console/control/program.h"
#include "console/setup/environment.h"

namespace console {

int runProgram(const std::string& name, const std::function<void()>& script, bool marksLines) {
    ProgramInfo info{name, marksLines};
    auto setup = setupFromEnvironment(info);
    if (!setup) return 2;
    Console console(info, std::move(*setup));
    return console.run(script);
}

}  // namespace console
