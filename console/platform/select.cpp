// Puts a program's platform together from the CONSOLE_* environment variables.
//
//   CONSOLE_CLOCK  real (default) | virtual
//   CONSOLE_SPEED  a factor (2 = a machine twice as fast) | max (real clock only: no costs)
//   CONSOLE_AUDIO  device (default) | wav:FILE | none
//   CONSOLE_VIDEO  window (default) | offscreen
//   CONSOLE_KEYS   FILE: a key script instead of the keyboard and standard input
//   CONSOLE_SHOTS  DIR: PNG shots of the screen
//   CONSOLE_RECORD FILE: an animated PNG (or .gif) of what the screen showed
//   CONSOLE_TRACE  FILE: a JSON Lines trace
//   CONSOLE_DOS_VERSION  the system version the start-up check sees (default 5.00)
//   CONSOLE_VERBOSE  say why there is no sound
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/control/program.h"
#include "console/keyboard/key_script.h"
#include "console/platform/offscreen/null_speaker.h"
#include "console/platform/offscreen/offscreen_display.h"
#include "console/platform/offscreen/virtual_clock.h"
#include "console/platform/offscreen/wav_speaker.h"
#include "console/platform/realtime/real_clock.h"
#include "console/platform/sdl/audio_speaker.h"
#include "console/platform/sdl/window.h"
#include "console/platform/terminal/signals.h"
#include "console/platform/terminal/terminal_keys.h"
#include "console/platform/terminal/text_console.h"

namespace console {

namespace {

std::string env(const char* name, const char* otherwise = "") {
    const char* v = std::getenv(name);
    return v && *v ? v : otherwise;
}

bool bad(const ProgramInfo& info, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", info.name.c_str(), what.c_str());
    return false;
}

// "5.00" as 500, "2.1" as 210.
bool parseVersion(const std::string& text, int& version) {
    unsigned major = 0, minor = 0;
    char dot = 0;
    int n = std::sscanf(text.c_str(), "%u%c%u", &major, &dot, &minor);
    if (n == 1) minor = 0;
    else if (n != 3 || dot != '.') return false;
    const auto point = text.find('.');
    if (point != std::string::npos && text.size() - point - 1 == 1) minor *= 10;
    if (major > 99 || minor > 99) return false;
    version = static_cast<int>(major * 100 + minor);
    return true;
}

}  // namespace

std::optional<Setup> setupFromEnvironment(const ProgramInfo& info) {
    Setup setup;
    auto& p = setup.platform;

    const std::string clock = env("CONSOLE_CLOCK", "real");
    const std::string speed = env("CONSOLE_SPEED", "1");
    bool virtualTime = false;
    if (clock == "virtual") {
        p.clock = std::make_unique<platform::VirtualClock>();
        virtualTime = true;
    } else if (clock == "real") {
        p.clock = std::make_unique<platform::RealClock>();
    } else {
        return bad(info, "CONSOLE_CLOCK=" + clock + ": real or virtual"), std::nullopt;
    }
    platform::Clock* time = p.clock.get();
    auto wake = [time] { time->wake(); };
    if (speed == "max") {
        if (virtualTime) return bad(info, "CONSOLE_SPEED=max needs the real clock"), std::nullopt;
        setup.costs = Costs::none();
    } else {
        char* end = nullptr;
        const double factor = std::strtod(speed.c_str(), &end);
        if (!end || *end || !(factor > 0) || factor > 1e6)
            return bad(info, "CONSOLE_SPEED=" + speed + ": a positive factor or max"), std::nullopt;
        setup.costs = Costs{}.scaled(factor);
    }

    const std::string audio = env("CONSOLE_AUDIO", "device");
    if (audio == "none") {
        p.speaker = std::make_unique<platform::NullSpeaker>();
    } else if (audio.rfind("wav:", 0) == 0 && audio.size() > 4) {
        try {
            p.speaker = std::make_unique<platform::WavSpeaker>(audio.substr(4));
        } catch (const std::exception& e) {
            return bad(info, "CONSOLE_AUDIO=" + audio + ": " + e.what()), std::nullopt;
        }
    } else if (audio == "device") {
        // No sound device (as on a build server): the program runs on silently, its
        // timing intact, and says so only when CONSOLE_VERBOSE is set.
        std::string why;
        if (virtualTime) {
            why = "the audio device needs the real clock";
        } else {
            p.speaker = platform::AudioSpeaker::open([time] { return time->now(); }, why);
        }
        if (!p.speaker) {
            if (!env("CONSOLE_VERBOSE").empty()) bad(info, "no sound: " + why);
            p.speaker = std::make_unique<platform::NullSpeaker>();
        }
    } else {
        return bad(info, "CONSOLE_AUDIO=" + audio + ": device, wav:FILE or none"), std::nullopt;
    }

    const std::string video = env("CONSOLE_VIDEO", "window");
    if (video == "offscreen") {
        p.makeDisplay = [] { return std::make_unique<platform::OffscreenDisplay>(); };
    } else if (video == "window") {
        p.makeDisplay = [] { return std::make_unique<platform::Window>(); };
    } else {
        return bad(info, "CONSOLE_VIDEO=" + video + ": window or offscreen"), std::nullopt;
    }

    p.text = std::make_unique<platform::StdioConsole>();
    const std::string keys = env("CONSOLE_KEYS");
    if (!keys.empty()) {
        try {
            p.keys.push_back(std::make_unique<ScriptKeys>(loadKeyScript(keys)));
        } catch (const KeyScriptError& e) {
            return bad(info, e.what()), std::nullopt;
        }
        p.keysReplaceInput = true;
    } else if (platform::TerminalKeys::available()) {
        p.keys.push_back(std::make_unique<platform::TerminalKeys>(wake));
    }
    platform::installSignalHandlers();
    p.keys.push_back(std::make_unique<platform::SignalKeys>(wake));

    const std::string version = env("CONSOLE_DOS_VERSION", "5.00");
    if (!parseVersion(version, p.system.version))
        return bad(info, "CONSOLE_DOS_VERSION=" + version + ": a version such as 5.00"), std::nullopt;

    setup.tracePath = env("CONSOLE_TRACE");
    setup.shotsDir = env("CONSOLE_SHOTS");
    setup.recordPath = env("CONSOLE_RECORD");
    return setup;
}

}  // namespace console
