// The platform contract: everything the console needs from outside itself.
//
// Each backend fills in some of these roles:
//   offscreen/  virtual clock, WAV or silent speaker, key script, screen in memory
//   realtime/   the real clock with its sound-timer thread
//   sdl/        the window (screen and keys) and the audio device (speaker)
//   terminal/   the terminal keyboard and the text console on standard output
//   web/        the page: its clock, canvas, keys, text screen, WebAudio and its no-files
//               rules (web build only)
//   disk/       the run's files on the disk: the key script read, every output checked
// Each folder exports its rows (backend.h); console/setup/ lists them per role, in order of
// preference, and picks them from the CONSOLE_* variables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard/key_event.h"
#include "console/screen/area.h"
#include "console/time/clocks.h"

namespace console {
struct KeyScript;  // console/platform/offscreen/key_script.h
}

namespace console::platform {

// What only some clocks do (capabilities): a clock that has one gives it from Clock, the
// others give null.
//
// Exact time for logged runs: told of each catch-up made (a live run paced to real time,
// whose key log writes them down), and a logged run's catch-ups made again, each at its
// first step at or after `from`, so that a replay keeps the live run's times.
class CatchUps {
public:
    virtual void onCatchUp(std::function<void(const CatchUp&)> told) = 0;
    virtual void replayCatchUps(std::vector<CatchUp> catchUps) = 0;

protected:
    ~CatchUps() = default;
};

// A clock that gives the program's thread away now and then (the page's, to the browser)
// runs these hooks, with the time, before each time it does: a speaker hands over there
// what it has rendered.
class Yields {
public:
    virtual void beforeYield(std::function<void(Clocks now)> hook) = 0;

protected:
    ~Yields() = default;
};

// Time as the program sees it, and the sound timer that runs beside the program.
class Clock {
public:
    virtual ~Clock() = default;

    // Every clock ---------------------------------------------------------------------

    // Time since start, in input clocks.
    virtual Clocks now() = 0;

    // The program did `cost` clocks of work. The virtual clock moves time on (running the
    // sound ticks that fall due); the real clock sleeps off what runs ahead of real time.
    virtual void spend(Clocks cost) = 0;

    // Nothing to do until the next sound tick, an arriving key or `deadline`, whichever
    // comes first. May return early; callers test their condition again.
    virtual void idleUntil(Clocks deadline) = 0;

    // The sound timer: from startTicks on, `handler` runs every 2048 clocks, the first time
    // one full period after the start, with the tick's exact time; stopTicks ends it.
    // Both may be called from within the handler. startTicks returns the next tick's time.
    virtual void setTickHandler(std::function<void(Clocks tickTime)> handler) = 0;
    virtual Clocks startTicks() = 0;
    virtual void stopTicks() = 0;
    // The handler says, with tickLock() held, that the ticks before `tick` only count down:
    // they may run late, together, in order, each with its own time, and an idle need not
    // end at them. Until the next start or stop, or the next such call. A clock that takes
    // no notice runs every tick on time and ends idles at each.
    virtual void ticksQuietUntil(Clocks tick) { (void)tick; }

    // Held while the program changes what the tick handler reads (appending to the sound
    // queue, starting and stopping); the handler runs with it held.
    virtual std::mutex& tickLock() = 0;

    // A key source got something: cut a running idleUntil short.
    virtual void wake() = 0;

    // A signal ends the run (any thread): wake() and, from now on, no sleep is slept out
    // and no one call runs more than a short stretch of sound ticks (a long catch-up is cut
    // short), so that the program reaches its next key poll and its exit sequence at once.
    // wake() is all it takes of a clock that never sleeps long nor catches up.
    virtual void halt() { wake(); }

    // The run is over: a clock with a thread ends it; one without has nothing to end.
    virtual void shutdown() {}

    // The program goes round a loop of calls that changes nothing (the same calls with the
    // same arguments: no key, no picture, no sound, no trace), `round` clocks a time round, and
    // a round has just ended at now(). The clock may move time on by whole rounds, as polling
    // would have, and wait meanwhile: never so far that a round's end reaches `before` (the
    // console's next known event: a scripted key; kNoDeadline for none), and, on a clock that
    // follows real time, no further than the first round's end at or after the moment something
    // came that only it knows of (a key through wake(), a halt). Returns the rounds skipped;
    // the default skips none, and the program polls on.
    virtual std::uint64_t skipRounds(Clocks round, Clocks before) { (void)round, (void)before; return 0; }

    // Capabilities (above), null where this clock has none ----------------------------

    virtual CatchUps* catchUps() { return nullptr; }
    virtual Yields* yields() { return nullptr; }
};

// The PC speaker: a square wave of 1193180/divisor Hz, or nothing.
class Speaker {
public:
    virtual ~Speaker() = default;

    // Every speaker: events at exact clock times, and the end.
    virtual void sound(Clocks at, std::uint16_t divisor) = 0;
    virtual void off(Clocks at) = 0;
    // The program ends at `at`: finish what is rendered and let go of the device or file.
    virtual void close(Clocks at) = 0;

    // Capabilities: a speaker without one keeps the default, which does without.
    //
    // A speaker that plays with a delay (the audio device). The sound timer has just
    // started: unless the sound is stopped first (an off), its first tick brings
    // sound(at, divisor). The speaker may start on it at once, as if sound() had come; the
    // same divisor again while it sounds is then a timer reloaded with the count it has.
    virtual void willSound(Clocks at, std::uint16_t divisor) { (void)at, (void)divisor; }
    // A speaker that writes a file (the WAV). A signal ends the run (any thread): a long
    // stretch of samples still to be written (a run whose time jumped far ahead) is cut
    // short; what is written stays valid.
    virtual void halt() {}
    // It tells `lost` of its first failed write, with the file and the reason; it keeps what
    // it wrote before valid and writes nothing more.
    virtual void onLoss(std::function<void(const std::string& file, const std::string& reason)> lost) { (void)lost; }
};

// Somewhere keys come from: a key script, the terminal, the window.
class KeySource {
public:
    virtual ~KeySource() = default;
    // Every source: appends what has arrived by `now`, or its first part (a key script hands
    // many keys of one time over a part at a time: nextArrival() then stays at or before
    // `now`); never waits.
    virtual void poll(Clocks now, std::vector<KeyEvent>& out) = 0;
    // Capabilities of a source that knows its keys ahead (a key script); the defaults are a
    // keyboard's, which does not. When the next key will arrive.
    virtual std::optional<Clocks> nextArrival() { return std::nullopt; }
    // No key will ever come again (a key script after its last line).
    virtual bool ended() { return false; }
};

// Standard input and output, seen as the text console.
class TextConsole {
public:
    virtual ~TextConsole() = default;
    // Bytes to the text screen at its cursor; '\n' is a line break.
    virtual void write(std::string_view bytes) = 0;
    virtual bool inputRedirected() = 0;
    virtual bool outputRedirected() = 0;
    // Redirected input, one byte a call: the byte, kNoInput, or kEndOfInput.
    static constexpr int kNoInput = -1;
    static constexpr int kEndOfInput = -2;
    virtual int readInput() = 0;
    // The system's own Ctrl+C checking (on a terminal: signals from the keyboard).
    virtual void setBreakChecking(bool on) = 0;
};

// The 640x480 sixteen-colour picture, shown somewhere: a window, or only in memory.
class Display {
public:
    virtual ~Display() = default;
    // Makes the picture visible. False when it cannot be shown; `why` then says so.
    virtual bool open(const std::string& title, std::string& why) = 0;
    // The picture changed: `pixels` holds 640x480 palette indices, row by row, and differs
    // from what the update before gave only within `changed` (the first update after open()
    // changes the whole picture).
    virtual void update(const std::uint8_t* pixels, const Area& changed) = 0;
    // Back to the start-up text screen.
    virtual void close() = 0;

    // Capabilities: a display without one keeps the default, which does without.
    //
    // A display that keeps shots of its own pixels (the page's canvas) takes one and says so;
    // the others leave shots to the console's PNG files.
    virtual bool shoot() { return false; }
    // A window also brings keys; `wake` is called when one arrives, from any thread.
    virtual KeySource* keys() { return nullptr; }
    virtual void setWake(std::function<void()> wake) { (void)wake; }
};

// The files a run names in its settings, as given ("" for none).
struct OutputFiles {
    std::string keys;    // CONSOLE_KEYS: only ever read
    std::string trace;   // CONSOLE_TRACE
    std::string keyLog;  // CONSOLE_KEYLOG
    std::string record;  // CONSOLE_RECORD
    std::string shots;   // CONSOLE_SHOTS: a folder
    std::string audio;   // CONSOLE_AUDIO as given, and the FILE of its wav:FILE
    std::string wav;
};

// Told of an output's first failed write, with the file and the reason.
using LossReport = std::function<void(const std::string& file, const std::string& reason)>;

// A recording of the screen (CONSOLE_RECORD), sampled on the console's clock.
class Recording {
public:
    virtual ~Recording() = default;
    // The screen shows `pixels` (640x480 palette indices, row by row) from `at` on, changed
    // since the show before only inside `changed`; `at` never goes back. The picture is copied.
    virtual void show(Clocks at, const std::uint8_t* pixels, Area changed) = 0;
    // Time passes at `at` with the picture unchanged.
    virtual void tick(Clocks at) = 0;
    // The recording ends at `at`; false if the file could not be written completely.
    virtual bool close(Clocks at) = 0;
};

// The files of a run: the key script it reads and the outputs it writes (the trace and the
// key log are lines written where check() leaves them; the WAV is the speaker's row), on
// the disk or nowhere (the page writes no files).
class Files {
public:
    virtual ~Files() = default;
    // Every output checked before anything starts or is made; where one goes elsewhere (the
    // page's trace to its console) `files` says so. False with the one line that says why.
    virtual bool check(OutputFiles& files, std::string& line) = 0;
    // The key script CONSOLE_KEYS gives (a file's name, or in the page the script itself);
    // null with the one line that says why.
    virtual std::unique_ptr<KeyScript> keyScript(const std::string& setting, std::string& line) = 0;
    // A shot of the screen (palette indices, row by row) into `path`; false with the reason,
    // and no file left behind.
    virtual bool writeShot(const std::string& path, const std::uint8_t* pixels, std::string& why) = 0;
    // A recording into `path`, which tells `lost` of its first failed write; null with the reason.
    virtual std::unique_ptr<Recording> record(const std::string& path, LossReport lost, std::string& why) = 0;
    // Capability: where the key log's lines go when they are kept in memory rather than
    // written (the page's, which offers them to be kept); null: the file check() left.
    virtual std::function<void(std::string_view line)> keyLogLines() { return nullptr; }
};

// The operating system's version, as major * 100 + minor (5.00 is 500).
struct SystemInfo {
    int version = 500;
};

// One program's platform, put together by console/setup/ or by a test.
struct Platform {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Speaker> speaker;
    std::vector<std::unique_ptr<KeySource>> keys;
    std::unique_ptr<TextConsole> text;
    std::unique_ptr<Files> files;
    std::function<std::unique_ptr<Display>()> makeDisplay;  // called by the first setMode 12
    SystemInfo system;
    bool keysReplaceInput = false;  // a key script stands in for the keyboard and standard input
    bool keysTyped = false;         // keys someone types come in (the terminal's, the page's)
    bool virtualTime = false;       // the clock does not follow the wall clock
};

}  // namespace console::platform
