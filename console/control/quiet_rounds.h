// The watch on a program's calls that finds it going round a loop that changes nothing.
//
// The program cannot read the time: a loop that makes the same calls with the same arguments
// and changes nothing (no key taken, no picture, no sound, no text, no trace) only waits, and
// goes on exactly as it would have after any number of its rounds. The console feeds every
// program-level call here as a step; once the steps come round the same way long enough, the
// round and its clocks are known, and the clock may skip whole rounds of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/time/clocks.h"

namespace console {

// One program-level call: where it was made, what it was with which arguments, the clocks
// it cost, and whether it changed nothing.
struct Step {
    const char* file = nullptr;  // the call site (a markLine has none)
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t op = 0;                   // which call, the console's own numbering
    std::array<std::uint32_t, 7> args{};    // its arguments, as their bits
    Clocks cost = 0;
    bool quiet = false;

    // The same call again: what it was, from where, with what, at the same cost. Quietness
    // is the watch's own concern.
    bool sameCall(const Step& o) const {
        return file == o.file && line == o.line && column == o.column && op == o.op && args == o.args &&
               cost == o.cost;
    }
    // Equal for the same call; two different calls seldom share one, so that most are told
    // apart by it alone.
    std::uint64_t print() const;
};

// A round found: its steps and the clocks they cost together.
struct Round {
    std::size_t steps = 0;
    Clocks clocks = 0;
};

class QuietRounds {
public:
    // The longest round looked for, in steps.
    static constexpr std::size_t kLongestRound = 256;
    // How many steps must have come round the same way before a round counts: twice the
    // longest round, whatever the round's own length, so that a short run of the same call
    // inside a longer loop (a loop of checks before a poll) is not taken for the whole loop.
    static constexpr std::size_t kWatched = 2 * kLongestRound;

    void add(const Step& step);
    // Something happened that the steps do not show (a key came in while the clock skipped):
    // the watch starts again.
    void forget();
    // The shortest round that the last kWatched steps, all quiet, repeat, kept while the
    // steps go on repeating it; none while they do not, or while the round takes no time.
    std::optional<Round> round() const { return round_; }

private:
    const Step& back(std::size_t ago) const { return ring_[(added_ - 1 - ago) % kWatched]; }
    void find();

    std::array<Step, kWatched> ring_{};
    std::array<std::uint64_t, kWatched> prints_{};  // each step's print()
    std::uint64_t added_ = 0;
    std::size_t quietRun_ = 0;  // the last steps that were quiet, up to kWatched
    // For a round of p steps, how many of the last steps each equal the step p before them,
    // both quiet (index p, up to kWatched).
    std::array<std::size_t, kLongestRound + 1> repeats_{};
    std::optional<Round> round_;
};

}  // namespace console
