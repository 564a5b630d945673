// Puts a program's platform together from the CONSOLE_* environment variables.
//
//   CONSOLE_CLOCK  real | virtual (unset: the first row of the table that opens, see backends.cpp)
//   CONSOLE_SPEED  a factor (2 = a machine twice as fast) | max (real clock only: no costs)
//   CONSOLE_AUDIO  device | wav:FILE | none (unset: the device, else silence)
//   CONSOLE_VIDEO  window | offscreen (unset: the window where the build has one)
//   CONSOLE_KEYS   FILE: a key script instead of the keyboard and standard input
//   CONSOLE_SHOTS  DIR: PNG shots of the screen
//   CONSOLE_RECORD FILE: an animated PNG (.png or .apng) of what the screen showed
//   CONSOLE_TRACE  FILE: a JSON Lines trace
//   CONSOLE_DOS_VERSION  the system version the start-up check sees (default 5.00)
//   CONSOLE_VERBOSE  say why there is no sound
// In the page (the web build) the same names come from the URL query; there CONSOLE_KEYS
// holds the key script itself, CONSOLE_TRACE=console writes the trace to the page's console
// and CONSOLE_SHOTS=canvas keeps shots of the canvas in the page.
#include "console/setup/environment.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/platform/offscreen/key_script.h"
#if CONSOLE_WITH_WEB
#include "console/platform/web/page_keys.h"
#include "console/platform/web/text_screen.h"
#else
#include "console/platform/terminal/signals.h"
#include "console/platform/terminal/terminal_keys.h"
#include "console/platform/terminal/text_console.h"
#endif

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

std::optional<Setup> setupFromEnvironment(const ProgramInfo& info, const setup::Backends& backends) {
    Setup setup;
    auto& p = setup.platform;
    std::vector<std::string> skipped;
    std::string error;

    const platform::ClockBackend* clockRow = nullptr;
    p.clock = setup::choose(backends.clocks, "CONSOLE_CLOCK", env("CONSOLE_CLOCK"),
                            [&](const platform::ClockBackend& row, const std::string& argument, std::string& why) {
                                clockRow = &row;
                                return row.open(argument, why);
                            },
                            skipped, error);
    if (!p.clock) return bad(info, error), std::nullopt;
    platform::Clock* time = p.clock.get();
    auto wake = [time] { time->wake(); };

    const std::string speed = env("CONSOLE_SPEED", "1");
    if (speed == "max") {
        if (!clockRow->realTime) return bad(info, "CONSOLE_SPEED=max needs the real clock"), std::nullopt;
        setup.costs = Costs::none();
    } else {
        char* end = nullptr;
        const double factor = std::strtod(speed.c_str(), &end);
        if (!end || *end || !(factor > 0) || factor > 1e6)
            return bad(info, "CONSOLE_SPEED=" + speed + ": a positive factor or max"), std::nullopt;
        setup.costs = Costs{}.scaled(factor);
    }

    // A device that does not open leaves the program silent, its timing intact; it says
    // why only when CONSOLE_VERBOSE is set.
    skipped.clear();
    p.speaker = setup::choose(backends.audio, "CONSOLE_AUDIO", env("CONSOLE_AUDIO"),
                              [&](const platform::AudioBackend& row, const std::string& argument, std::string& why) {
                                  return row.open({argument, time, clockRow->realTime}, why);
                              },
                              skipped, error);
    if (!p.speaker) return bad(info, error), std::nullopt;
    if (!env("CONSOLE_VERBOSE").empty())
        for (const std::string& why : skipped) bad(info, "no sound: " + why);

    skipped.clear();
    p.makeDisplay = setup::choose(backends.video, "CONSOLE_VIDEO", env("CONSOLE_VIDEO"),
                                  [](const platform::VideoBackend& row, const std::string& argument, std::string& why) {
                                      return row.open(argument, why);
                                  },
                                  skipped, error);
    if (!p.makeDisplay) return bad(info, error), std::nullopt;

    const std::string keys = env("CONSOLE_KEYS");
#if CONSOLE_WITH_WEB
    p.text = std::make_unique<platform::TextScreen>();
    if (!keys.empty()) {
        try {
            p.keys.push_back(std::make_unique<ScriptKeys>(parseKeyScript(keys, "CONSOLE_KEYS")));
        } catch (const KeyScriptError& e) {
            return bad(info, e.what()), std::nullopt;
        }
        p.keysReplaceInput = true;
    } else {
        p.keys.push_back(std::make_unique<platform::PageKeys>());
    }
    (void)wake;
#else
    p.text = std::make_unique<platform::StdioConsole>();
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
#endif

    const std::string version = env("CONSOLE_DOS_VERSION", "5.00");
    if (!parseVersion(version, p.system.version))
        return bad(info, "CONSOLE_DOS_VERSION=" + version + ": a version such as 5.00"), std::nullopt;

    setup.tracePath = env("CONSOLE_TRACE");
    setup.shotsDir = env("CONSOLE_SHOTS");
#if CONSOLE_WITH_WEB
    // The page writes no files: the trace goes to its console, shots stay in the page.
    if (setup.tracePath == "console")
        setup.tracePath = "/dev/stdout";
    else if (!setup.tracePath.empty())
        return bad(info, "CONSOLE_TRACE=" + setup.tracePath + ": console (the page writes no files)"), std::nullopt;
    if (!setup.shotsDir.empty() && setup.shotsDir != "canvas")
        return bad(info, "CONSOLE_SHOTS=" + setup.shotsDir + ": canvas (the page writes no files)"), std::nullopt;
#endif
    setup.recordPath = env("CONSOLE_RECORD");
    if (std::string why; !setup.recordPath.empty() && !Recorder::acceptsName(setup.recordPath, why))
        return bad(info, "CONSOLE_RECORD=" + why), std::nullopt;
    return setup;
}

}  // namespace console
