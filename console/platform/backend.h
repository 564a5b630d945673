// A backend as one row of a table: the name that picks it, a one-line description, and how
// it opens (with a one-line reason when it cannot). Each backend folder exports its rows;
// console/setup/backends.cpp lists them per role, in order of preference.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/platform/platform.h"

namespace console::platform {

// The clock (CONSOLE_CLOCK).
struct ClockBackend {
    const char* name;
    const char* argument;  // what follows "name:" in the setting, or nullptr for none
    const char* description;
    bool realTime;  // runs against the wall clock, as the audio device and CONSOLE_SPEED=max need
    std::unique_ptr<Clock> (*open)(const std::string& argument, std::string& why);
    // The clock of a run that logs its keys (CONSOLE_KEYLOG): exact time, paced to this
    // clock's; nullptr where the row's own clock keeps exact time already.
    std::unique_ptr<Clock> (*openLogged)() = nullptr;
};

// What a speaker opens with.
struct SpeakerRequest {
    std::string argument;  // the FILE of wav:FILE
    Clock* clock = nullptr;
    bool realTime = false;  // the clock is a ClockBackend with realTime
};

// The speaker (CONSOLE_AUDIO).
struct AudioBackend {
    const char* name;
    const char* argument;
    const char* description;
    // When it cannot open, the next row that needs no argument plays instead (an absent
    // sound card leaves the program silent, not stopped).
    bool fallsBack;
    std::unique_ptr<Speaker> (*open)(const SpeakerRequest& request, std::string& why);
};

// The screen (CONSOLE_VIDEO). A display is made by the first setMode 12 and says there
// whether it can be shown; the row only hands over how to make it.
struct VideoBackend {
    const char* name;
    const char* argument;
    const char* description;
    std::function<std::unique_ptr<Display>()> (*open)(const std::string& argument, std::string& why);
    // Whether a display can be shown at all (a window needs a display server), asked before
    // the start of a program that needs a screen; nullptr where it always can.
    bool (*canShow)(std::string& why) = nullptr;
};

// What a build has once, not picked by a setting: the text console, the keyboard that is
// there without a key script, and the signals that end a run from outside.
struct HostBackend {
    const char* name;
    // Before anything else, even --help (nullptr: nothing to do): the terminal gives each
    // standard descriptor the program was started without /dev/null, since otherwise the
    // first file the run opens would take its number.
    void (*prepare)();
    // The program's run has ended with this exit status (nullptr: nobody to tell; the page
    // is told, since its module's main returned long before, at the first yield).
    void (*ended)(int status);
    // Before anything else, so that a signal from then on ends the run through its exit
    // sequence; nullptr where no signal comes.
    void (*installSignals)();
    // A signal has asked the run to end; nullptr where none can.
    bool (*signalled)();
    std::unique_ptr<TextConsole> (*openText)();
    // The keys typed when no key script stands in (null where none can come); `wake` is
    // called when one arrives, from any thread.
    std::unique_ptr<KeySource> (*openKeys)(std::function<void()> wake);
    // The signals as keys: `halt` runs on the first, from any thread (once already if one
    // came before); nullptr where no signal comes.
    std::unique_ptr<KeySource> (*openSignalKeys)(std::function<void()> halt);
};

// Where the run's files are (the disk, or a page that writes none).
struct FilesBackend {
    const char* name;
    std::unique_ptr<Files> (*open)();
};

}  // namespace console::platform
