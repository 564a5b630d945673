// The page around the program: what console/platform/web/page.js offers the module
// (Module.page), called from C++. Every function here runs on the page's one thread.
#pragma once

#include <cstdint>
#include <string>

namespace console::platform::page {

// performance.now(), in milliseconds.
double now();
// The next key the page took (the DOM's code, its key text and the modifiers), or false.
struct PageKey {
    std::string code;
    std::string key;
    bool ctrl = false, alt = false, shift = false, numLock = false;
};
bool takeKey(PageKey& key);
// The canvas shows the 640x480 graphics screen, black until the first picture; `pixels`
// (palette indices, row by row) stays valid until closeGraphics and is painted on the
// browser's next frame.
void openGraphics(const std::uint8_t* palette);
void picture(const std::uint8_t* pixels);
void closeGraphics();
// Whether a picture waits for the browser's next frame to be painted; waits for that frame
// to be painted (through Asyncify, as rest() does).
bool picturePending();
void nextFrame();
// The canvas's pixels as they are now, kept in the page (CONSOLE_SHOTS=canvas).
void shoot();
// The 640x400 text screen in palette indices, and its rows as text for the page's readers.
void textPicture(const std::uint8_t* pixels, const std::uint8_t* palette, const std::string& rowsUtf8);
// Whether WebAudio runs; samples for it, and samples kept for tests.
bool audioRunning();
void play(const float* samples, int count, double start);
void capture(const std::int16_t* samples, int count);
// A line of the run's key log, which the page keeps.
void keyLogLine(const std::string& line);
// The page's clock started at this performance.now(): the page puts the speaker's notes at
// real times with it (the virtual clock says nothing, and its notes show as they come).
void clockStarted(double originMs);
// The speaker sounds `divisor` (18 is silence, 0 is off) from the clock time `atMs`, the
// sample `sample` of what it renders: the page lights the note's key when it is heard.
void note(double atMs, double sample, int divisor);
// The program's run has ended with this exit code.
void ended(int code);
// Lets the browser do what waits (a frame, a key, a click) and comes back at once (through
// Asyncify: the caller's stack is saved and put back).
void rest();
// Gives the thread to the browser until a key comes, or for `ms` at most (below 0: no
// limit), through Asyncify as rest() does.
void sleep(double ms);

}  // namespace console::platform::page
