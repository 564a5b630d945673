// Time is counted in input clocks of the PC's interval timer, 1193180 a second.
#pragma once

#include <cstdint>

namespace console {

using Clocks = std::uint64_t;

constexpr Clocks kClocksPerSecond = 1193180;
// One period of the sound timer (about 1.7164 ms, 582.6 a second).
constexpr Clocks kClocksPerSoundTick = 2048;

constexpr Clocks millisecondsToClocks(std::uint64_t ms) { return ms * kClocksPerSecond / 1000; }
// A time that never comes: no deadline, no event known ahead.
constexpr Clocks kNoDeadline = ~Clocks{0};
// The live run fell behind real time at `from` (the machine was busy, a wake-up came late)
// and the clock caught up to `to`, running the sound ticks between in order.
struct CatchUp {
    Clocks from = 0;
    Clocks to = 0;
    friend bool operator==(const CatchUp&, const CatchUp&) = default;
};

constexpr double clocksToSeconds(Clocks c) { return static_cast<double>(c) / kClocksPerSecond; }

}  // namespace console
