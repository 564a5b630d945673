// Virtual time in the page: the offscreen backend's clock, yielding to the browser now and
// then, for a program that runs on the page's one thread.
//
// Supports: exactly the virtual clock's times, ticks, idles and replayed catch-ups of a
// logged run (a yield moves no time), so that a run in the page repeats the native one to
// the clock; between its steps, a yield once the program has run kLongestRunMs of real
// time, so that the page paints, its keys and buttons act and a closed page stops, however
// many hours a key script simulates; and once a frame of virtual time (kFrame) has passed
// with a picture waiting, a wait for the browser's next frame, which paints it: a run that
// draws shows every frame as it goes, at about the pace of the display (a second of
// virtual time in about a second), while one that leaves the picture alone runs on at once.
// Lacks: any relation to real time, so no WebAudio (CONSOLE_AUDIO=capture keeps the samples).
// Configured by CONSOLE_CLOCK=virtual. Depends on Emscripten (Asyncify).
#pragma once

#include "console/platform/offscreen/virtual_clock.h"

namespace console::platform {

class PageVirtualClock : public VirtualClock {
public:
    // The longest the program runs without yielding.
    static constexpr double kLongestRunMs = 25;
    // Steps between two looks at the real clock: a look costs about as much as a step that
    // polls a key, and a program may take millions of those a second.
    static constexpr int kStepsBetweenLooks = 256;
    // A frame of virtual time: the most the picture moves on between two paints.
    static constexpr Clocks kFrame = kClocksPerSecond / 60;

    PageVirtualClock();

    void spend(Clocks cost) override;
    void idleUntil(Clocks deadline) override;

private:
    void yieldNowAndThen();

    double lastYield_;
    int stepsToLook_ = kStepsBetweenLooks;
    Clocks nextFrame_ = kFrame;
};

}  // namespace console::platform
