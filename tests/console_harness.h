// Runs a script on a console in this process, on virtual time, with a recorded speaker,
// a captured text console and an optional key script; then hands back what happened.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/control/program.h"
#include "console/platform/offscreen/key_script.h"
#include "console/platform/offscreen/offscreen_display.h"
#include "console/platform/offscreen/virtual_clock.h"
#include "trace_lines.h"

namespace console::testing {

// A text console for tests: what the program prints gathers in one string, and its input is served
// from another, one byte a call.
class CapturedText : public platform::TextConsole {
public:
    std::string out;
    std::string input;  // what redirected standard input holds
    bool inputIsRedirected = true;
    bool outputIsRedirected = true;
    bool breakChecking = true;
    std::size_t read = 0;

    void write(std::string_view bytes) override { out += bytes; }
    bool inputRedirected() override { return inputIsRedirected; }
    bool outputRedirected() override { return outputIsRedirected; }
    // The cast keeps bytes above 127 positive, so 0xE0 is returned as 224 and not as -32. At the
    // end read stops moving, so each later call gives kEndOfInput again.
    int readInput() override { return read < input.size() ? static_cast<unsigned char>(input[read++]) : kEndOfInput; }
    void setBreakChecking(bool on) override { breakChecking = on; }
};

// One change of the speaker. An off call is stored as divisor 0, so a whole run can be compared as
// a single list.
struct SpeakerEvent {
    Clocks at;
    int divisor;  // 0: off
    friend bool operator==(const SpeakerEvent&, const SpeakerEvent&) = default;
};

class RecordedSpeaker : public platform::Speaker {
public:
    std::vector<SpeakerEvent> events;
    // Stays empty when close is never called, so a test can tell that from a close at time 0.
    std::optional<Clocks> closedAt;
    void sound(Clocks at, std::uint16_t divisor) override { events.push_back({at, divisor}); }
    void off(Clocks at) override { events.push_back({at, 0}); }
    void close(Clocks at) override { closedAt = at; }
};

struct RunOptions {
    std::string name = "tunebox";
    bool marksLines = false;
    int version = 500;
    std::string keys;               // a key script; empty: input comes from `input`
    std::string input;              // redirected standard input
    bool redirected = true;         // standard input and output redirected
    Costs costs;
    // The clock the run keeps; the virtual clock when not given.
    std::function<std::unique_ptr<platform::Clock>()> clock;
    // Has an effect only together with keys, since it is looked at only when there is a key
    // script.
    bool replayCatchUps = false;    // the key script's "late" lines are made again
};

struct RunResult {
    int exitCode = -1;
    std::string output;
    std::vector<SpeakerEvent> speaker;
    std::optional<Clocks> closedAt;
    std::vector<TraceLine> trace;
    // The break-checking flag as it stands after the run. It starts on, so this is also true if
    // nothing ever switched it off.
    bool breakCheckingRestored = false;
    std::vector<TraceLine> events(const std::string& ev) const {
        std::vector<TraceLine> out;
        for (const auto& line : trace)
            if (line.is(ev)) out.push_back(line);
        return out;
    }
};

inline RunResult runConsole(const std::function<void()>& script, const RunOptions& options = {}) {
    Setup setup;
    auto text = std::make_unique<CapturedText>();
    auto speaker = std::make_unique<RecordedSpeaker>();
    // Ownership moves into setup and then into the Console, so these raw pointers are the way back
    // to the fakes; they may be used only while the Console lives.
    CapturedText* textSeen = text.get();
    RecordedSpeaker* speakerSeen = speaker.get();
    text->input = options.input;
    text->inputIsRedirected = text->outputIsRedirected = options.redirected;
    setup.platform.clock = options.clock ? options.clock() : std::make_unique<platform::VirtualClock>();
    setup.platform.speaker = std::move(speaker);
    setup.platform.text = std::move(text);
    setup.platform.makeDisplay = [] { return std::make_unique<platform::OffscreenDisplay>(); };
    setup.platform.system.version = options.version;
    if (!options.keys.empty()) {
        KeyScript script = parseKeyScript(options.keys, "test");
        // The clock must be in place by now, and catchUps must be taken out before the script
        // itself is moved into ScriptKeys below.
        if (options.replayCatchUps) setup.platform.clock->catchUps()->replayCatchUps(std::move(script.catchUps));
        setup.platform.keys.push_back(std::make_unique<ScriptKeys>(std::move(script)));
        setup.platform.keysReplaceInput = true;
    }
    setup.costs = options.costs;
    // mkstemp fills in the X's in place, hence the writable array. The descriptor is closed at
    // once because the console is given the path.
    char path[] = "/tmp/console-trace-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    setup.tracePath = path;

    RunResult result;
    {
        // The inner block destroys the Console before the trace is read back, so what is wanted
        // from the fakes has to be copied out inside it.
        Console console({options.name, options.marksLines}, std::move(setup));
        result.exitCode = console.run(script);
        result.output = textSeen->out;
        result.speaker = speakerSeen->events;
        result.closedAt = speakerSeen->closedAt;
        result.breakCheckingRestored = textSeen->breakChecking;
    }
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) result.trace.push_back({line});
    std::remove(path);
    return result;
}

}  // namespace console::testing
