#include "console/control/quiet_rounds.h"

#include <algorithm>
#include <cstdint>

namespace console {

std::uint64_t Step::print() const {
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(reinterpret_cast<std::uintptr_t>(file));
    mix(std::uint64_t{line} << 32 | column);
    mix(op);
    for (std::uint32_t a : args) mix(a);
    mix(cost);
    return h;
}

void QuietRounds::forget() {
    // Only the rounds the quiet run could hold have counted anything.
    std::fill_n(repeats_.begin() + 1, std::min(quietRun_, kLongestRound), 0);
    quietRun_ = 0;
    round_.reset();
}

void QuietRounds::add(const Step& step) {
    const std::size_t at = added_ % kWatched;
    const std::uint64_t print = step.print();
    ring_[at] = step;
    prints_[at] = print;
    ++added_;
    if (!step.quiet) {
        forget();
        return;
    }
    // A round found holds while each step is the one a round before: the rounds then start
    // anywhere in the loop, and only that one comparison is made.
    if (round_) {
        if (step.sameCall(back(round_->steps))) return;
        forget();
    }
    // Only the rounds that the quiet steps so far can hold twice are compared.
    const std::size_t longest = std::min(quietRun_, kLongestRound);
    // Every step of a quiet loop comes here: plain pointers keep it quick in any build.
    std::size_t* repeats = repeats_.data();
    const std::uint64_t* prints = prints_.data();
    for (std::size_t p = 1; p <= longest; ++p) {
        const std::size_t i = at >= p ? at - p : at + kWatched - p;
        if (prints[i] != print || !step.sameCall(ring_[i]))
            repeats[p] = 0;
        else if (repeats[p] < kWatched)
            ++repeats[p];
    }
    quietRun_ = std::min(quietRun_ + 1, kWatched);
    find();
}

void QuietRounds::find() {
    if (quietRun_ < kWatched) return;
    for (std::size_t p = 1; p <= kLongestRound; ++p) {
        if (repeats_[p] < kWatched - p) continue;
        Round round{p, 0};
        for (std::size_t i = 0; i < p; ++i) round.clocks += back(i).cost;
        if (round.clocks > 0) round_ = round;
        return;
    }
}

}  // namespace console
