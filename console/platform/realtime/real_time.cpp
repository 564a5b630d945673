#include "console/platform/realtime/real_time.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace console::platform {

namespace {
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

// Split at whole seconds so that neither product can overflow and nothing is lost to rounding.
Clocks nanosToClocks(std::uint64_t ns) {
    return ns / kNanosPerSecond * kClocksPerSecond + ns % kNanosPerSecond * kClocksPerSecond / kNanosPerSecond;
}
// Rounded up, so that at the returned instant now() has reached `at`.
std::uint64_t clocksToNanos(Clocks at) {
    return at / kClocksPerSecond * kNanosPerSecond +
           (at % kClocksPerSecond * kNanosPerSecond + kClocksPerSecond - 1) / kClocksPerSecond;
}
}  // namespace

RealTime::RealTime() : origin_(std::chrono::steady_clock::now()) {}

Clocks RealTime::now() const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_);
    return nanosToClocks(static_cast<std::uint64_t>(std::max<std::int64_t>(ns.count(), 0)));
}

std::chrono::steady_clock::time_point RealTime::when(Clocks at) const {
    return origin_ + std::chrono::nanoseconds(static_cast<std::int64_t>(clocksToNanos(at)));
}

bool RealTime::sleepUntil(Clocks at) const {
    // steady_clock is CLOCK_MONOTONIC.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when(at).time_since_epoch()).count();
    const timespec deadline{static_cast<time_t>(ns / kNanosPerSecond), static_cast<long>(ns % kNanosPerSecond)};
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != EINTR;
}

}  // namespace console::platform
