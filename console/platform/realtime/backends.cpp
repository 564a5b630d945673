#include "console/platform/realtime/backends.h"

#include "console/platform/realtime/paced_clock.h"
#include "console/platform/realtime/real_clock.h"

namespace console::platform {

const ClockBackend realClockBackend{
    "real", nullptr, "real time, with the sound timer as a thread", true,
    [](const std::string&, std::string&) -> std::unique_ptr<Clock> { return std::make_unique<RealClock>(); },
    // A logged run keeps exact time, paced to real time, so that its log replays it to the clock.
    []() -> std::unique_ptr<Clock> { return std::make_unique<PacedClock>(); }};

}  // namespace console::platform
