// The terminal's row: the text console on standard output, the terminal's keys when
// standard input is one, and the signals.
#pragma once

#include "console/platform/backend.h"

namespace console::platform {

extern const HostBackend terminalHostBackend;

}  // namespace console::platform
