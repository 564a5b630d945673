// Time is counted in input clocks of the PC's interval timer, 1193180 a second.
#pragma once

#include <cstdint>

namespace console {

using Clocks = std::uint64_t;

constexpr Clocks kClocksPerSecond = 1193180;
// One period of the sound timer (about 1.7164 ms, 582.6 a second).
constexpr Clocks kClocksPerSoundTick = 2048;

constexpr Clocks millisecondsToClocks(std::uint64_t ms) { return ms * kClocksPerSecond / 1000; }
constexpr double clocksToSeconds(Clocks c) { return static_cast<double>(c) / kClocksPerSecond; }

}  // namespace console
