// Putting a run together from the CONSOLE_* environment variables.
#pragma once

#include <optional>
#include <span>

#include "console/control/program.h"
#include "console/setup/backends.h"

namespace console {

// A bad setting prints one line on standard error and gives nothing. The backends come
// from `backends`, this build's tables unless a test passes others.
std::optional<Setup> setupFromEnvironment(const ProgramInfo& info, const setup::Backends& backends = setup::builtBackends());

// The names of the settings read, in the order they are read and opened.
std::span<const char* const> settingNames();

// The exit status when setupFromEnvironment gave nothing: 2, or 0 when a signal came while
// the run was put together (the program ends as a hangup ends a run, saying nothing).
int refusedStatus();

}  // namespace console
