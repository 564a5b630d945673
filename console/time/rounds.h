// The grid of a program's time rounds: a loop of calls that changes nothing, `round` clocks
// a time round, whose rounds end at end + k * round. A clock that skips rounds lands on this
// grid, so that the program polls on at the very times it would have polled.
#pragma once

#include <cstdint>

#include "console/time/clocks.h"

namespace console {

// The most whole rounds from `end` whose last end stays before `before`: the largest N with
// end + N * round < before (0 when none fits, or when a round takes no time).
constexpr std::uint64_t roundsBefore(Clocks end, Clocks round, Clocks before) {
    if (round == 0 || before <= end) return 0;
    return (before - 1 - end) / round;
}

// The rounds from `end` to the first round end at or after `at` (0 when `at` is not later).
constexpr std::uint64_t roundsToReach(Clocks end, Clocks round, Clocks at) {
    if (round == 0 || at <= end) return 0;
    return (at - end + round - 1) / round;
}

}  // namespace console
