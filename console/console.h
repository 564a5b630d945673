// The console: the one header a program includes.
//
// A program is a script run by runProgram: a straight sequence of these calls. Every
// operation either does its whole job or stops the program with a numbered run-time error;
// nothing is returned to report a failure. The source location of each call is recorded,
// so that an error report names the failing call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/types.h"
#include "console/where.h"

namespace console {

// Runs `script` as the program `name`: start-up checks first, the exit sequence at every
// end. Returns the exit code, which is always 0. A program that marks its steps with
// markLine gets line numbers in its error reports.
int runProgram(const std::string& name, const std::function<void()>& script, bool marksLines = false);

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
