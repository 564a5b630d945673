#include "console/sound/device_time.h"

#include <algorithm>
#include <cmath>

namespace console {

namespace {

// The mapping follows its target with this gain a callback, and moves by at most this
// fraction of the elapsed time: event spacing changes by 3 % at most, inaudibly, while the
// device clock may drift from the program's by that much (SDL's disk driver runs about 1.7 %
// slow) and latency still stays bounded.
constexpr double kGain = 0.2;
constexpr double kMaxSlew = 0.03;
// Beyond the device's render horizon an event needs only the time the sound timer's thread
// may take to hand it over, and room for a callback that comes earlier than the recent ones
// (a busy machine): a quarter of a buffer.
constexpr double kMarginBuffers = 0.25;
// A mapping more than this many buffers behind its target is re-anchored at once rather than
// slewed: the device's clock lagged or stood still (a stalled sound server), and a note is
// better moved or cut than played seconds behind.
constexpr double kMaxLagBuffers = 2;
// A callback this much later than the samples it asks for, or a horizon that fell back by
// more than two buffers since the last one, means the device's clock jumped: what the mapping
// saw before no longer tells where the device stands.
constexpr double kStallBuffers = 4;

}  // namespace

// An event stamped after now is taken by the next callback, which renders from that horizon
// on, so the offset must exceed the recent maximum of `ahead` (the callbacks' jitter) by the
// hand-over margin, and no more. Small differences are slewed, so that event spacing stays
// even; a horizon that passed the offset (the device got ahead) or an offset far beyond its
// target (the device lagged, or stood still and came back) is re-anchored at once.
bool DeviceTime::follow(Clocks now, double ahead, double frameClocks, double played) {
    const double sinceLast = static_cast<double>(now - lastCallback_);
    const bool jumped = synced_ && (sinceLast > frameClocks + kStallBuffers * bufferClocks_ ||
                                    ahead < lastAhead_ - kMaxLagBuffers * bufferClocks_);
    if (jumped) aheadCount_ = 0;  // the window's values are from before the jump
    ahead_[aheadCount_++ % kWindow] = ahead;
    double top = ahead;
    for (std::size_t i = 0; i < std::min(aheadCount_, kWindow); ++i) top = std::max(top, ahead_[i]);
    const double target = top + kMarginBuffers * bufferClocks_;
    bool anchored = false;
    if (!synced_) {
        offset_ = target;
        synced_ = true;
        firstCallback_ = now;
        firstPlayed_ = played;
    } else if (offset_ < top || offset_ > target + kMaxLagBuffers * bufferClocks_) {
        offset_ = target;
        anchored = true;
    } else {
        const double limit = kMaxSlew * sinceLast;
        offset_ += std::clamp((target - offset_) * kGain, -limit, limit);
    }
    lastCallback_ = now;
    lastAhead_ = ahead;
    if (jumped) {  // the drift is measured from here on
        firstCallback_ = now;
        firstPlayed_ = played;
    }
    if (now > firstCallback_) {
        const double elapsed = static_cast<double>(now - firstCallback_);
        drift_ = (played - firstPlayed_ - elapsed) / elapsed * 1e6;
    }
    return anchored;
}

Clocks DeviceTime::place(Clocks at, bool sound, bool audible, Clocks open, bool silent) {
    const double steady = static_cast<double>(at) + offset_;
    const auto first = static_cast<double>(open);
    if (sound && audible && stopped_ && silent)
        shift_ = std::min(0.0, first - steady);  // a run starts: at the first open sample
    else if (steady + shift_ < first)
        shift_ = std::min(0.0, first - steady);  // too late for the run's mapping: moved
    stopped_ = !sound;
    lastLate_ = steady < first;
    return static_cast<Clocks>(std::llround(std::max(0.0, steady + shift_)));
}

}  // namespace console
