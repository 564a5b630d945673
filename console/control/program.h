// Program control: start-up, the break and pause keys, pollKey, and the one exit sequence
// that every end goes through. A `Console` is one program's run; the free functions of
// console/console.h reach the running one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/control/quiet_rounds.h"
#include "console/report/runtime_error.h"
#include "console/keyboard/key_log.h"
#include "console/keyboard/type_ahead.h"
#include "console/platform/platform.h"
#include "console/report/trace.h"
#include "console/screen/screen.h"
#include "console/sound/sound.h"
#include "console/time/costs.h"
#include "console/where.h"

namespace console {

struct ProgramInfo {
    std::string name;         // as the program is installed, e.g. "sawscene"
    bool marksLines = false;  // the program marks steps with line numbers for error reports
    bool needsScreen = false; // the program draws: it does not start where no screen shows
};

// Everything a run is put together from: the platform and the test and capture settings.
struct Setup {
    platform::Platform platform;
    Costs costs;
    std::string tracePath;  // CONSOLE_TRACE
    std::string shotsDir;   // CONSOLE_SHOTS
    std::string recordPath; // CONSOLE_RECORD
    std::string keyLogPath; // CONSOLE_KEYLOG
    std::string keyLogNote; // the first line of the key log: the program, how to replay it
};

// How a run ended. DisplayLost stays last: the trace's words for these (program.cpp) are
// checked against it.
enum class Stop { End, Break, Hangup, Close, InputEnded, Error, DisplayLost };

// Thrown to leave the program's script; the run catches it and runs the exit sequence.
struct ProgramStop {
    Stop how;
};

class Console : public SoundHost {
public:
    // The exit status of a run that lost some of its output (a trace, a sound file, a
    // recording or a shot that could not be written).
    static constexpr int kOutputLost = 3;
    // The exit status of a run whose display went away under it (the X server gone).
    static constexpr int kDisplayLost = 4;

    Console(ProgramInfo info, Setup setup);
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Runs the script between start-up and the exit sequence; returns the exit code.
    int run(const std::function<void()>& script);

    // Each public operation names its call site, for the error report's address, and is a
    // step of the program that the watch on quiet rounds sees.
    void enter(const Where& where);
    void markLine(int line);

    // Keyboard and program control. programCheckBreak is the program's own call; checkBreak
    // the one the sound calls make while they wait.
    void checkBreak() override;
    void programCheckBreak();
    KeyText pollKey();
    [[noreturn]] void endProgram();

    // The screen.
    void setMode(std::int16_t mode);
    void clearScreen();
    void setColor(std::int16_t colour);
    void drawLine(Point a, Point b, ColourIndex colour);
    void drawCircle(Point centre, float radius, ColourIndex colour, std::optional<float> start, std::optional<float> end);
    void printLine(std::string_view text);

    // Sound.
    Sound& sound() { return *sound_; }
    void traceCall(std::string_view op, std::string_view args);
    void traceReturn(std::string_view op);

    const Screen& screen() const { return screen_; }
    // The time, for a test's script. A script that reads it does more than wait: the watch
    // on quiet rounds starts again.
    Clocks now() {
        rounds_.forget();
        return clock().now();
    }

private:
    platform::Clock& clock() { return *setup_.platform.clock; }
    platform::TextConsole& text() { return *setup_.platform.text; }

    // SoundHost
    void spend(Clocks cost) override {
        spent_ += cost;
        clock().spend(cost);
    }
    void idle() override;

    bool startUp();
    // The program's steps, for the watch on quiet rounds: a step ends with what the call was;
    // a step that pumps keys at its end is where the clock may skip whole rounds of a loop
    // that changes nothing, before the step looks at what it pumped.
    void endStep(std::uint32_t op, const std::array<std::uint32_t, 7>& args);
    bool stepChangedNothing() const;
    void skipQuietRounds(Clocks round);
    void checkBreakAfterPump();
    // Takes what the key sources have brought; the key log gets them now, or with
    // `logLater` from the caller (pollKey, which may add a byte of redirected input).
    void pumpKeys(bool logLater = false);
    void takeFrom(platform::KeySource& source, Clocks now, bool logLater);
    void take(const KeyEvent& event);
    bool noMoreKeys() const;  // the key script has ended
    bool inputEnded() const;  // and the type-ahead buffer is empty
    // No source of keys (no script, terminal, window or redirected input): waiting for a
    // key would wait (or, on virtual time, spin) for ever.
    bool nobodyTypes() const;
    bool readsRedirectedInput();
    // How a close ends the run: a closed window, or a display gone.
    Stop closing() const { return displayLost_ ? Stop::DisplayLost : Stop::Close; }
    void holdPause();
    [[noreturn]] void breakSequence();
    void reportError(const RuntimeError& error);
    void exitSequence(Stop how);
    void waitForKeyPress();
    void writeConsoleText(std::string_view bytes);
    // An output could not be written: said once on standard error; the exit status tells.
    void lose(const char* variable, const std::string& file, const std::string& reason);
    void drawn(std::uint64_t litBefore);
    void showPicture();
    void shot();
    std::string errorLocation() const;

    ProgramInfo info_;
    Setup setup_;
    Trace trace_;
    KeyLog keyLog_;
    Clocks inputEndedAt_ = 0;  // when a poll found the input at its end
    std::optional<Clocks> scriptEndedAt_;  // when the key script that stands for the input ended
    TypeAhead typeAhead_;
    std::vector<KeyEvent> arrived_;
    std::vector<LoggedKey> logged_;  // of those, the ones a replay must get
    std::optional<bool> unread_;     // this step: a key only in the type-ahead buffer is never read
    std::unique_ptr<Sound> sound_;
    Screen screen_;
    std::unique_ptr<platform::Display> display_;
    std::unique_ptr<platform::Recording> recording_;  // CONSOLE_RECORD
    std::uint64_t shownChanges_ = 0;  // the screen's change count when last shown
    bool modeChanged_ = false;

    bool breakPending_ = false;
    bool paused_ = false;
    bool hangup_ = false;
    bool closeRequested_ = false;
    bool displayLost_ = false;  // the close was asked by a display that went away

    std::atomic<bool> outputLost_{false};  // also set from the sound timer's thread
    std::mutex lossLock_;
    std::set<std::string> lossesTold_;
    int shots_ = 0;
    int lastLine_ = 0;
    Where callSite_;

    // What a step is measured against: the counts when it began.
    struct StepStart {
        Clocks spent = 0;
        std::uint64_t keys = 0;
        std::uint64_t traceEvents = 0;
        std::uint64_t changes = 0;
        std::uint64_t texts = 0;
        int shots = 0;
    };
    QuietRounds rounds_;
    bool stepOpen_ = false;
    StepStart stepStart_;
    Clocks spent_ = 0;              // the costs the console has spent, nominal
    std::uint64_t keysTaken_ = 0;   // key events taken from any source
    std::uint64_t textsWritten_ = 0;
};

// The run in progress, for the free functions of console/console.h.
Console& currentConsole();

}  // namespace console
