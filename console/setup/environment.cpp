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
//   CONSOLE_KEYLOG FILE: the keys the run takes, as a key script that replays it exactly
//   CONSOLE_DOS_VERSION  the system version the start-up check sees (default 5.00)
//   CONSOLE_VERBOSE  say why there is no sound
// In the page (the web build) the same names come from the URL query; there CONSOLE_KEYS
// holds the key script itself, CONSOLE_TRACE=console writes the trace to the page's console
// and CONSOLE_SHOTS=canvas keeps shots of the canvas in the page.
#include "console/setup/environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "console/platform/offscreen/key_script.h"
#if CONSOLE_WITH_WEB
#include "console/platform/web/page_keys.h"
#include "console/platform/web/text_screen.h"
#else
#include "console/platform/realtime/paced_clock.h"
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

// True once a signal has asked the program to end: a start-up it interrupted (a key script
// FIFO waiting for its writer) says nothing of it.
bool endedBySignal() {
#if CONSOLE_WITH_WEB
    return false;
#else
    return platform::hangupSignalled();
#endif
}

bool bad(const ProgramInfo& info, const std::string& what) {
    if (!endedBySignal()) std::fprintf(stderr, "%s: %s\n", info.name.c_str(), what.c_str());
    return false;
}

// "5.00" as 500, "2.1" as 210, "6" as 600; anything else is no version.
bool parseVersion(const std::string& text, int& version) {
    static const std::regex kVersion("([0-9]{1,2})(?:\\.([0-9]{1,2}))?");
    std::smatch parts;
    if (!std::regex_match(text, parts, kVersion)) return false;
    const std::string minor = parts[2].str();
    version = std::stoi(parts[1].str()) * 100 + (minor.empty() ? 0 : std::stoi(minor) * (minor.size() == 1 ? 10 : 1));
    return true;
}

// The slowest and fastest machines CONSOLE_SPEED may ask for: a thousand times slower (a
// mode switch then takes 50 s) to a million times faster.
constexpr double kSlowestSpeed = 1e-3;
constexpr double kFastestSpeed = 1e6;

// An output file must be one the run can create: in a folder that exists, not a folder.
bool canCreateFile(const std::string& path, std::string& why) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return why = "is a folder", false;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (!std::filesystem::is_directory(folder, error))
        return why = "the folder " + folder.string() + " does not exist", false;
    if (access(folder.c_str(), W_OK | X_OK) != 0) return why = folder.string() + ": " + std::strerror(errno), false;
    return true;
}

// A folder the run writes files into.
bool canWriteIn(const std::string& path, std::string& why) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return why = "no such folder", false;
    if (!std::filesystem::is_directory(path, error)) return why = "not a folder", false;
    if (access(path.c_str(), W_OK | X_OK) != 0) return why = std::strerror(errno), false;
    return true;
}

}  // namespace

int refusedStatus() { return endedBySignal() ? 0 : 2; }

std::optional<Setup> setupFromEnvironment(const ProgramInfo& info, const setup::Backends& backends) {
#if !CONSOLE_WITH_WEB
    // Before any output file exists: a signal from now on ends the run through its exit
    // sequence, with its files complete, instead of killing it.
    platform::installSignalHandlers();
#endif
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

    // A logged run on the real clock keeps exact time, paced to real time, so that the log
    // replays it to the clock.
    const std::string keyLog = env("CONSOLE_KEYLOG");
    const std::string keys = env("CONSOLE_KEYS");
    if (!keyLog.empty()) {
        std::error_code same;
        if (keyLog == keys || (!keys.empty() && std::filesystem::equivalent(keyLog, keys, same)))
            return bad(info, "CONSOLE_KEYLOG=" + keyLog + ": the key script itself"), std::nullopt;
        if (env("CONSOLE_SPEED") == "max")
            return bad(info, "CONSOLE_KEYLOG=" + keyLog + ": CONSOLE_SPEED=max keeps no time to log"), std::nullopt;
#if CONSOLE_WITH_WEB
        return bad(info, "CONSOLE_KEYLOG=" + keyLog + ": the page writes no files"), std::nullopt;
#else
        if (clockRow->realTime) p.clock = std::make_unique<platform::PacedClock>();
#endif
    }
    platform::Clock* time = p.clock.get();
    auto wake = [time] { time->wake(); };

    const std::string speed = env("CONSOLE_SPEED", "1");
    if (speed == "max") {
        if (!clockRow->realTime) return bad(info, "CONSOLE_SPEED=max needs the real clock"), std::nullopt;
        setup.costs = Costs::none();
    } else {
        char* end = nullptr;
        const double factor = std::strtod(speed.c_str(), &end);
        if (!end || *end || !(factor >= kSlowestSpeed) || factor > kFastestSpeed)
            return bad(info, "CONSOLE_SPEED=" + speed + ": a factor from 0.001 to 1000000, or max"), std::nullopt;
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
        std::error_code error;
        if (std::filesystem::is_directory(keys, error))
            return bad(info, "CONSOLE_KEYS=" + keys + ": is a folder, not a key script"), std::nullopt;
        try {
            KeyScript script = loadKeyScript(keys);
            // Only virtual time makes a logged run's catch-ups again; the real clock has its own.
            if (!clockRow->realTime) p.clock->replayCatchUps(std::move(script.catchUps));
            p.keys.push_back(std::make_unique<ScriptKeys>(std::move(script)));
        } catch (const KeyScriptError& e) {
            return bad(info, std::string("CONSOLE_KEYS: ") + e.what()), std::nullopt;
        }
        p.keysReplaceInput = true;
    } else if (platform::TerminalKeys::available()) {
        p.keys.push_back(std::make_unique<platform::TerminalKeys>(wake));
        p.keysFromTerminal = true;
    }
    // A signal also halts the clock and the speaker: a long catch-up, sleep or stretch of
    // samples must not hold up the end.
    p.keys.push_back(std::make_unique<platform::SignalKeys>([time, speaker = p.speaker.get()] {
        speaker->halt();
        time->halt();
    }));
#endif
    p.virtualTime = !clockRow->realTime;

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
    setup.keyLogPath = keyLog;
    setup.keyLogNote = info.name + ": replay with CONSOLE_KEYS=" + keyLog + " CONSOLE_CLOCK=virtual" +
                       (speed == "1" ? "" : " CONSOLE_SPEED=" + speed) +
                       (version == "5.00" ? "" : " CONSOLE_DOS_VERSION=" + version);
    std::string why;
    if (!setup.recordPath.empty() && !Recorder::acceptsName(setup.recordPath, why))
        return bad(info, "CONSOLE_RECORD=" + why), std::nullopt;
#if !CONSOLE_WITH_WEB
    if (!setup.recordPath.empty() && !canCreateFile(setup.recordPath, why))
        return bad(info, "CONSOLE_RECORD=" + setup.recordPath + ": " + why), std::nullopt;
    if (!setup.tracePath.empty() && !canCreateFile(setup.tracePath, why))
        return bad(info, "CONSOLE_TRACE=" + setup.tracePath + ": " + why), std::nullopt;
    if (!setup.keyLogPath.empty() && !canCreateFile(setup.keyLogPath, why))
        return bad(info, "CONSOLE_KEYLOG=" + setup.keyLogPath + ": " + why), std::nullopt;
    if (!setup.shotsDir.empty() && !canWriteIn(setup.shotsDir, why))
        return bad(info, "CONSOLE_SHOTS=" + setup.shotsDir + ": " + why), std::nullopt;
#endif
    return setup;
}

}  // namespace console
