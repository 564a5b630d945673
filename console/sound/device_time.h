// Where a speaker that plays through a device with a delay of its own puts the program's
// sound events among the device's samples.
//
// The device asks for a buffer at a time, on its own thread, and each buffer ends at its
// render horizon. An event stamped on the program's clock goes to a device time: its own
// time plus an offset that keeps every event just beyond the horizon of the callback that
// takes it (the steady mapping), so that events keep their exact spacing at the device's own
// latency. The offset follows the device's clock slowly while the two drift, and is
// re-anchored at once when the device's clock jumps or lags (a stalled sound server): a late
// note is moved or cut, not queued behind.
//
// A run of sound that starts the sound timer again, while the device is silent, does not
// wait for the steady mapping: its first sound plays at the first sample still open, as soon
// as the device can, and the events after it keep their spacing from it. One of them that
// would fall before the open samples is moved there, and the rest of the run follows it: in
// a run, the spacing of events is exact but for such a move, by less than a buffer, which
// leaves the run at least as far ahead of the device as before.
//
// Platform-free: a backend gives it each callback's times and each event; all times in clocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/time/clocks.h"

namespace console {

class DeviceTime {
public:
    static constexpr std::size_t kWindow = 16;  // callbacks in the lead measurement

    explicit DeviceTime(double bufferClocks) : bufferClocks_(bufferClocks) {}

    // A callback at program time `now`, about to render `frameClocks` of samples, after which
    // the device's render horizon lies `ahead` beyond now; `played` is how much the device
    // has rendered before this callback (for the drift figure). Returns whether the mapping
    // was re-anchored.
    bool follow(Clocks now, double ahead, double frameClocks, double played);

    // The device time of an event at program time `at`, given the first time the wave can
    // still take (`open`) and whether it is silent from there with nothing waiting. `sound`
    // is a sound (else an off); `audible`, that it sounds. Events come in program order.
    Clocks place(Clocks at, bool sound, bool audible, Clocks open, bool silent);

    // Whether the last event placed had been due before the open samples on the steady
    // mapping too: it came too late for the device.
    bool lastWasLate() const { return lastLate_; }
    // How far ahead of the rendering "now" the steady mapping puts an event, in clocks.
    double lead() const { return offset_ - lastAhead_; }
    // The device's sample clock against the program's since the start (or the last jump),
    // in parts per million.
    double driftPpm() const { return drift_; }

private:
    double bufferClocks_;
    bool synced_ = false;
    double offset_ = 0;  // device time minus program time, on the steady mapping
    Clocks lastCallback_ = 0;
    double lastAhead_ = 0;
    std::array<double, kWindow> ahead_{};
    std::size_t aheadCount_ = 0;
    Clocks firstCallback_ = 0;
    double firstPlayed_ = 0;
    double drift_ = 0;

    double shift_ = 0;     // how much sooner than the steady mapping the current run plays
    bool stopped_ = true;  // the last event was an off: the sound timer had stopped
    bool lastLate_ = false;
};

}  // namespace console
