// The console: the one header a program includes.
//
// A program is a script run by runProgram: a straight sequence of these calls. Every
// operation either does its whole job or stops the program with a numbered run-time error;
// nothing is returned to report a failure. The source location of each call is recorded,
// so that an error report names the failing call.
//
// A program cannot read the time, so a loop that makes the same calls with the same
// arguments and changes nothing (no key, no picture, no sound, no text) is waiting: the
// console takes it as a wait and skips whole rounds of it up to the next thing that can
// matter, at the very times polling would have reached. Programs time things with the sound
// queue, not by counting polls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/types.h"
#include "console/where.h"

namespace console {

// What a program says of itself when asked with --help.
struct About {
    std::string name;     // as installed, e.g. "sawscene"
    std::string summary;  // what it does, in one line
    std::string keys;     // its own keys, a line each, each line indented and ended
    // It draws on the graphics screen: where that cannot be shown it does not start.
    bool needsScreen = false;
};

// Runs `script` as the program `about.name`: start-up checks first, the exit sequence at
// every end. Returns the exit code: 0 after every end of the program, 2 when a setting was
// wrong (or the screen a program that needs one cannot be shown) and it never started, 3
// when it ran but an output file could not be written, 4 when its display went away.
// The command line takes --help and --version, which answer without running the program,
// and nothing else. A program that marks its steps with
// markLine gets line numbers in its error reports.
int runProgram(const About& about, int argc, char** argv, const std::function<void()>& script,
               bool marksLines = false);

// Marks the steps that follow with a line number, for error reports.
void markLine(int line);

// The graphics screen: 640x480, 16 colours, an 80x30 text grid.
void setMode(std::int16_t mode, Where where = Where::current());
void clearScreen(Where where = Where::current());
void setColor(std::int16_t colour, Where where = Where::current());
void setColor(std::int16_t colour, std::int16_t second, Where where = Where::current());  // always fails
void drawLine(Point a, Point b, ColourIndex colour = -1, Where where = Where::current());
void drawCircle(Point centre, float radius, ColourIndex colour = -1, std::optional<float> start = std::nullopt,
                std::optional<float> end = std::nullopt, Where where = Where::current());
void printLine(std::string_view text, Where where = Where::current());

// Sound: tones and music strings, played in the background from the sound queue.
void playTone(std::int16_t frequency, float duration, Where where = Where::current());
void playMusic(std::string_view music, Where where = Where::current());
void stopSound(Where where = Where::current());

// The keyboard and the program's life.
KeyText pollKey(Where where = Where::current());
void checkBreak(Where where = Where::current());
[[noreturn]] void endProgram(Where where = Where::current());

// A text written in UTF-8 in the source, in code page 866 for the screen.
std::string cp866(std::string_view utf8);

}  // namespace console
