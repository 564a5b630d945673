// The real-time backend's row: the clock paced to the system's monotonic clock.
#pragma once

#include "console/platform/backend.h"

namespace console::platform {

extern const ClockBackend realClockBackend;

}  // namespace console::platform
