// The programs' command line. They take no arguments; --help and --version answer a
// person who asks, and anything else is refused before the program starts.
#pragma once

#include <cstdio>
#include <optional>

#include "console/console.h"

namespace console {

// Answers --help or --version on `out`, or refuses an unknown argument on `err`. Gives the
// exit status when the program must not run: 0 after an answer, 2 after a refusal.
std::optional<int> answerCommandLine(const About& about, int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace console
