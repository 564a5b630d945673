/*
 * Passes a script's free calls on to the one running Console, which holds all the state. Apart
 * from markLine and cp866, they go through at(), which records the call site; most then write a
 * trace line before acting, so a call that fails is still traced. Outside a run currentConsole
 * aborts the process.
 */
#include "console/console.h"

#include <cmath>
#include <cstdio>

#include "console/control/program.h"
#include "console/report/runtime_error.h"
#include "console/text/cp866.h"

namespace console {

namespace {

// Call it once per operation: enter opens a step, and a second enter before the step ends makes
// the watch on quiet rounds forget what it has gathered.
Console& at(const Where& where) {
    Console& c = currentConsole();
    c.enter(where);
    return c;
}

// A number as JSON has it; JSON has no infinities or NaN, so those are the strings "inf",
// "-inf" and "nan".
std::string num(double v) {
    if (std::isnan(v)) return "\"nan\"";
    if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
    char buf[32];
    // Nine significant digits tell any two floats apart: 0.1f gives 0.100000001.
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}
std::string num(int v) { return std::to_string(v); }
std::string point(Point p) { return num(p.x) + "," + num(p.y); }

}  // namespace

// Skips at(): an open step here would make Console::markLine forget the rounds, and a loop with a
// mark would never count as waiting.
void markLine(int line) { currentConsole().markLine(line); }

void setMode(std::int16_t mode, Where where) {
    Console& c = at(where);
    c.traceCall("setMode", num(mode));
    c.setMode(mode);
}

void clearScreen(Where where) {
    Console& c = at(where);
    c.traceCall("clearScreen", "");
    c.clearScreen();
}

void setColor(std::int16_t colour, Where where) {
    Console& c = at(where);
    c.traceCall("setColor", num(colour));
    c.setColor(colour);
}

void setColor(std::int16_t colour, std::int16_t second, Where where) {
    Console& c = at(where);
    c.traceCall("setColor", num(colour) + "," + num(second));
    throw RuntimeError(ErrorCode::IllegalFunctionCall);
}

void drawLine(Point a, Point b, ColourIndex colour, Where where) {
    Console& c = at(where);
    c.traceCall("drawLine", point(a) + "," + point(b) + "," + num(colour));
    c.drawLine(a, b, colour);
}

void drawCircle(Point centre, float radius, ColourIndex colour, std::optional<float> start, std::optional<float> end,
                Where where) {
    Console& c = at(where);
    // An arc end left out is traced as null, distinct from an angle of 0.
    c.traceCall("drawCircle", point(centre) + "," + num(radius) + "," + num(colour) + "," +
                                  (start ? num(*start) : "null") + "," + (end ? num(*end) : "null"));
    c.drawCircle(centre, radius, colour, start, end);
}

void printLine(std::string_view text, Where where) {
    Console& c = at(where);
    c.traceCall("printLine", Trace::quote(text));
    c.printLine(text);
}

void playTone(std::int16_t frequency, float duration, Where where) {
    Console& c = at(where);
    c.traceCall("playTone", num(frequency) + "," + num(duration));
    c.sound().playTone(frequency, duration);
    c.traceReturn("playTone");
}

void playMusic(std::string_view music, Where where) {
    Console& c = at(where);
    c.traceCall("playMusic", Trace::quote(music));
    c.sound().playMusic(music);
    c.traceReturn("playMusic");
}

void stopSound(Where where) {
    Console& c = at(where);
    c.traceCall("stopSound", "");
    c.sound().stopSound();
}

// Not traced as a call, since a trace line would keep the step from being quiet.
KeyText pollKey(Where where) { return at(where).pollKey(); }

// Takes programCheckBreak because plain checkBreak leaves the step open and skips no rounds.
void checkBreak(Where where) { at(where).programCheckBreak(); }

void endProgram(Where where) {
    Console& c = at(where);
    c.traceCall("endProgram", "");
    c.endProgram();
}

std::string cp866(std::string_view utf8) { return cp866FromUtf8(utf8); }

}  // namespace console
