#include "console/control/quiet_rounds.h"

#include <algorithm>

namespace console {

void QuietRounds::forget() {
    // Only the rounds the quiet run could hold have counted anything.
    std::fill_n(repeats_.begin() + 1, std::min(quietRun_, kLongestRound), 0);
    quietRun_ = 0;
    round_.reset();
}

void QuietRounds::add(const Step& step) {
    ring_[added_ % kWatched] = step;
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
    for (std::size_t p = 1; p <= longest; ++p)
        repeats_[p] = step.sameCall(back(p)) ? std::min(repeats_[p] + 1, kWatched) : 0;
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
