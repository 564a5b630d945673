// Where a delayed device's speaker puts the program's events, against a simulated device that
// asks for a buffer every kBuffer clocks of program time, in step with it.
#include "console/sound/device_time.h"

#include <gtest/gtest.h>

#include <vector>

namespace console {
namespace {

constexpr Clocks kBuffer = 12000;            // one buffer, in clocks
constexpr Clocks kAhead = kBuffer + 700;     // a horizon this far past each callback
constexpr Clocks kSteady = kAhead + kBuffer / 4;  // the steady mapping's offset once settled

// Callback j comes at program time j * kBuffer and renders up to j * kBuffer + kAhead; the
// events that arrived since the one before are placed in it, before it renders.
class Device {
public:
    Device() {
        for (int i = 0; i < 20; ++i) callback();  // settled on the steady mapping
    }
    void callback() {
        time.follow(now(), static_cast<double>(kAhead), static_cast<double>(kBuffer), static_cast<double>(now()));
        ++j_;
    }
    // The time the next callback's events go to at the earliest: its render starts there.
    Clocks open() const { return (j_ - 1) * kBuffer + kAhead; }
    Clocks now() const { return j_ * kBuffer; }
    // Runs the callbacks up to the one that takes an event arriving at `at`.
    void until(Clocks at) {
        while (now() < at) callback();
    }
    Clocks place(Clocks at, bool sound, bool audible = true, bool silent = false) {
        until(at);
        return time.place(at, sound, audible, open(), silent);
    }
    DeviceTime time{static_cast<double>(kBuffer)};

private:
    Clocks j_ = 0;
};

TEST(DeviceTime, EventsInARunKeepTheirSpacingAtTheSteadyMapping) {
    Device device;
    // A sound while the device still plays what went before is not a new run.
    const Clocks start = device.now() + 100;
    for (Clocks at : {start, start + 5000, start + 17000, start + 40000}) {
        EXPECT_EQ(device.place(at, true, true, false), at + kSteady) << at;
        EXPECT_FALSE(device.time.lastWasLate());
    }
    EXPECT_EQ(device.place(start + 50000, false), start + 50000 + kSteady);
}

TEST(DeviceTime, ARunFromSilenceStartsAtTheFirstOpenSampleAndKeepsItsSpacing) {
    struct Case {
        double phase;  // of the run's first sound in the buffer before its callback
    };
    for (Case c : {Case{0.05}, Case{0.5}, Case{0.9}}) {
        SCOPED_TRACE(c.phase);
        Device device;
        const Clocks start = device.now() + static_cast<Clocks>(c.phase * kBuffer);
        const Clocks first = device.place(start, true, true, true);
        EXPECT_EQ(first, device.open()) << "sooner than the steady mapping's " << start + kSteady;
        EXPECT_LT(first, start + kSteady);
        // Later events come at the same phase or at a later one, so none falls before the
        // open samples: all keep their spacing from the first, a gap of silence included.
        std::vector<Clocks> later;
        for (int k = 1; k <= 5; ++k) later.push_back(start + k * 3 * kBuffer + (k % 2) * kBuffer / 40);
        bool audible = false;
        for (Clocks at : later) {
            EXPECT_EQ(device.place(at, true, audible = !audible), first + (at - start)) << at;
        }
        EXPECT_EQ(device.place(later.back() + 600, false), first + (later.back() + 600 - start));
    }
}

TEST(DeviceTime, AnEventThatWouldComeBeforeTheOpenSamplesMovesTheRestOfTheRun) {
    Device device;
    const Clocks start = device.now() + kBuffer * 9 / 10;  // late in its buffer
    const Clocks first = device.place(start, true, true, true);
    // Next at an earlier phase: its spacing would put it before the samples still open.
    const Clocks second = device.now() + 2 * kBuffer + kBuffer / 10;
    const Clocks at = device.place(second, true);
    EXPECT_EQ(at, device.open());
    EXPECT_GT(at, first + (second - start));
    EXPECT_LT(at - (first + (second - start)), kBuffer) << "moved by less than a buffer";
    EXPECT_FALSE(device.time.lastWasLate()) << "in time for the steady mapping";
    // The rest of the run keeps its spacing from the moved event.
    for (Clocks later : {second + 20000, second + 31000})
        EXPECT_EQ(device.place(later, true, false), at + (later - second));
}

TEST(DeviceTime, OnlyAnAudibleSoundAfterAnOffOnASilentDeviceStartsANewRun) {
    struct Case {
        const char* what;
        bool audible;
        bool silent;
        bool afterOff;
        bool newRun;
    };
    for (Case c : {Case{"after an off, silent", true, true, true, true},
                   Case{"after an off, the off not yet played", true, false, true, false},
                   Case{"after an off, an inaudible divisor", false, true, true, false},
                   Case{"after a gap of silence in a run", true, true, false, false}}) {
        SCOPED_TRACE(c.what);
        Device device;
        const Clocks start = device.now() + kBuffer / 2;
        device.place(start, true, true, false);  // a run on the steady mapping
        if (c.afterOff) device.place(start + 3 * kBuffer, false);
        const Clocks at = start + 9 * kBuffer + kBuffer / 3;
        const Clocks placed = device.place(at, true, c.audible, c.silent);
        if (c.newRun) EXPECT_EQ(placed, device.open());
        else EXPECT_EQ(placed, at + kSteady);
    }
}

TEST(DeviceTime, AfterTheDeviceStoodStillTheMappingIsAnchoredAgainAtOnce) {
    Device device;
    const Clocks start = device.now() + kBuffer / 2;
    device.place(start, true, true, false);
    // The device takes nothing for two seconds, then asks again from where it stood: its
    // horizon is now two seconds behind the program's clock.
    const Clocks stall = 2 * kClocksPerSecond;
    const Clocks back = device.now() + stall;
    const double behind = static_cast<double>(kAhead) - static_cast<double>(stall);
    EXPECT_TRUE(device.time.follow(back, behind, static_cast<double>(kBuffer), 0));
    const Clocks open = static_cast<Clocks>(static_cast<double>(back) + behind) - kBuffer;
    const Clocks at = back - 100;
    const Clocks placed = device.time.place(at, true, true, open, false);
    EXPECT_GE(placed, open);
    EXPECT_LE(placed, open + kBuffer + kBuffer / 4 + 100) << "placed seconds behind";
}

}  // namespace
}  // namespace console
