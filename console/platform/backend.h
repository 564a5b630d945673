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

}  // namespace console::platform
