// What each console operation costs in emulated time, in input clocks (0.838 µs each).
//
// The figures stand for a PC of the programs' era running compiled code: a key poll or a
// break check is some tens of microseconds, a drawing call a few hundred, and a lit pixel
// a few. They matter in two ways: in virtual time they are the only thing that moves the
// clock while a program spins (a poll loop, a foreground wait), and in real time they are
// slept off, so a spinning program sleeps instead of burning a core. A scene frame (about
// forty drawing calls and five thousand pixels) comes to some tens of milliseconds, well
// inside its 283 ms frame tone, so the picture is seen being built and keys typed during a
// frame land while it is drawn.
#pragma once

#include "console/time/clocks.h"

namespace console {

struct Costs {
    Clocks checkBreak = 12;     // 10 µs: test two flags
    Clocks pollKey = 36;        // 30 µs: look at the type-ahead buffer, build the key text
    Clocks soundCall = 120;     // 100 µs: entering playTone, playMusic or stopSound
    Clocks musicChar = 24;      // 20 µs: each character playMusic reads
    Clocks queueEntry = 60;     // 50 µs: append one entry to the sound queue
    Clocks countStep = 1;       // the exit sequence's busy pause counts 200 x 1000 of these
    Clocks drawCall = 400;      // 335 µs: a setColor, drawLine or drawCircle call
    Clocks drawPixel = 6;       // 5 µs: each pixel a line, circle or text cell lights
    Clocks textChar = 60;       // 50 µs: each character printLine or the console writes
    Clocks clearScreen = 12000; // 10 ms: blanking all four planes of the screen
    Clocks setMode = 60000;     // 50 ms: switching the display mode

    // A machine `speed` times as fast: every cost divided, but never below one clock, so
    // that a spinning program still moves virtual time on, and never above an hour, so that
    // the conversion stays within range whatever the factor.
    Costs scaled(double speed) const {
        auto s = [speed](Clocks c) {
            constexpr double kHour = 3600.0 * kClocksPerSecond;
            const double v = static_cast<double>(c) / speed + 0.5;
            return !(v >= 1) ? Clocks{1} : v > kHour ? static_cast<Clocks>(kHour) : static_cast<Clocks>(v);
        };
        return {s(checkBreak), s(pollKey),   s(soundCall), s(musicChar),   s(queueEntry), s(countStep),
                s(drawCall),   s(drawPixel), s(textChar),  s(clearScreen), s(setMode)};
    }
    // No cost at all: the real clock with CONSOLE_SPEED=max, which never sleeps.
    static Costs none() { return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
};

}  // namespace console
