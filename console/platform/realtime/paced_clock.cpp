#include "console/platform/realtime/paced_clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

namespace console::platform {

namespace {
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
}  // namespace

PacedClock::PacedClock() : origin_(std::chrono::steady_clock::now()) {}

Clocks PacedClock::realTime() const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
    const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(ns, 0));
    return n / kNanosPerSecond * kClocksPerSecond + n % kNanosPerSecond * kClocksPerSecond / kNanosPerSecond;
}

void PacedClock::sleepUntil(Clocks at) const {
    // Rounded up, so that at the wake-up realTime() has reached `at`.
    const std::uint64_t ns = at / kClocksPerSecond * kNanosPerSecond +
                             (at % kClocksPerSecond * kNanosPerSecond + kClocksPerSecond - 1) / kClocksPerSecond;
    const auto since = (origin_ + std::chrono::nanoseconds(ns)).time_since_epoch();
    const auto total = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    timespec deadline{static_cast<time_t>(total / 1'000'000'000), static_cast<long>(total % 1'000'000'000)};
    // A signal that halts the clock also interrupts the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR && !halted()) {
    }
}

void PacedClock::catchUpIfLate() {
    const Clocks real = realTime();
    if (real > now() + kLate) catchUp(real);
}

void PacedClock::spend(Clocks cost) {
    catchUpIfLate();
    const Clocks target = now() + cost;
    for (;;) {
        const Clocks real = realTime();
        if (target <= real + kMaxLead || halted()) {
            advanceTo(target);
            return;
        }
        // Ticks run at most a lead ahead of real time; then sleep down to an eighth of it,
        // as the threaded real clock does, so that a spinning program sleeps rarely.
        const Clocks reach = std::min(target, real + kMaxLead);
        advanceTo(reach);
        sleepUntil(reach - kMaxLead / 8);
    }
}

void PacedClock::idleUntil(Clocks deadline) {
    catchUpIfLate();
    const Clocks target = idleTarget(deadline);
    // An idle ends at its target (the next tick, key or millisecond), however early a key
    // comes: the time an idle ends must not depend on real time.
    if (target > realTime() && !halted()) sleepUntil(target);
    advanceTo(target);
}

}  // namespace console::platform
