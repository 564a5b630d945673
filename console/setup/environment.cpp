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

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// "5.00" as 500, "2.1" as 210, "6" as 600; anything else is no version. Read by hand: a
// regular expression would bring the C++ locale library into every page.
bool parseVersion(const std::string& text, int& version) {
    const auto dot = std::min(text.find('.'), text.size());
    const std::string major = text.substr(0, dot), minor = text.substr(std::min(dot + 1, text.size()));
    const auto number = [](const std::string& digits) {
        return !digits.empty() && digits.size() <= 2 &&
               std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!number(major) || (dot < text.size() && !number(minor))) return false;
    version = std::stoi(major) * 100 + (minor.empty() ? 0 : std::stoi(minor) * (minor.size() == 1 ? 10 : 1));
    return true;
}

// The slowest and fastest machines CONSOLE_SPEED may ask for: a thousand times slower (a
// mode switch then takes 50 s) to a million times faster.
constexpr double kSlowestSpeed = 1e-3;
constexpr double kFastestSpeed = 1e6;

#if !CONSOLE_WITH_WEB
// A folder the run writes files into.
bool canWriteIn(const std::string& path, std::string& why) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return why = "no such folder", false;
    if (!std::filesystem::is_directory(path, error)) return why = "not a folder", false;
    if (access(path.c_str(), W_OK | X_OK) != 0) return why = std::strerror(errno), false;
    return true;
}

namespace fs = std::filesystem;

// Follows the links that `path` names, as opening it for writing would, to the file that
// opening it would write or create: empty with `why` for a loop.
fs::path fileBehind(const std::string& path, std::string& why) {
    fs::path file = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::error_code error;
        const fs::path target = fs::read_symlink(file, error);
        if (error || links == 40) return why = std::strerror(error ? error.value() : ELOOP), fs::path();
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

// An output file must be one the run can write before anything starts: an existing file
// (not a folder) it may write, or a new one in a folder that exists and that it may write
// in, wherever links lead. Every output file is checked with this.
bool canCreateFile(const std::string& path, std::string& why) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return why = "is a folder", false;
        if (access(path.c_str(), W_OK) != 0) return why = std::strerror(errno), false;
        return true;
    }
    if (errno != ENOENT) return why = std::strerror(errno), false;
    const fs::path file = fileBehind(path, why);
    if (file.empty()) return false;
    const std::string link = file == fs::path(path) ? "" : "a link to " + file.string() + ": ";
    const fs::path name = file.filename();
    if (name.empty() || name == "." || name == "..") return why = link + "is a folder", false;
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return why = link + "the folder " + folder.string() + " does not exist", false;
    if (access(folder.c_str(), W_OK | X_OK) != 0) return why = link + folder.string() + ": " + std::strerror(errno), false;
    return true;
}

// A file that a setting names, to tell two settings that name one file.
struct NamedFile {
    std::string setting;  // "CONSOLE_TRACE=t.jsonl"
    fs::path place;       // the file behind the path's links, as an absolute path
    bool exists = false;
    struct stat info {};
};

NamedFile namedFile(const std::string& setting, const std::string& path) {
    NamedFile named;
    named.setting = setting;
    named.exists = stat(path.c_str(), &named.info) == 0;
    std::string why;
    std::error_code error;
    named.place = fs::weakly_canonical(fs::absolute(fileBehind(path, why), error), error);
    return named;
}

bool sameFile(const NamedFile& a, const NamedFile& b) {
    // A character device (/dev/null, a terminal) takes any number of writers.
    if ((a.exists && S_ISCHR(a.info.st_mode)) || (b.exists && S_ISCHR(b.info.st_mode))) return false;
    if (a.exists && b.exists) return a.info.st_dev == b.info.st_dev && a.info.st_ino == b.info.st_ino;
    return !a.place.empty() && a.place == b.place;
}

// Whether `file` is one of the shots (0001.png, 0002.png, ...) written into `folder`.
bool isShotIn(const NamedFile& file, const NamedFile& folder) {
    const std::string name = file.place.filename().string();
    if (name.size() < 8 || name.find_first_not_of("0123456789") != name.size() - 4 || !name.ends_with(".png")) return false;
    char shot[32];
    std::snprintf(shot, sizeof shot, "%04lu.png", std::strtoul(name.c_str(), nullptr, 10));
    if (name != shot || name == "0000.png") return false;
    NamedFile parent;
    parent.place = file.place.parent_path();
    parent.exists = stat(parent.place.c_str(), &parent.info) == 0;
    return sameFile(parent, folder);
}

// Every file a run writes, checked before anything is made: each output one the run can
// write, and no two of them, nor one of them and the key script, the same file (the key
// script is only ever read). False with the one line that says why.
bool checkOutputFiles(const setup::Backends& backends, const std::string& keys, std::string& line) {
    std::string why;
    // The WAV file, when the speaker is one.
    const std::string audio = env("CONSOLE_AUDIO");
    std::string wav;
    if (const auto* row = setup::findRow(backends.audio, audio, wav);
        !row || !row->open || !row->argument || std::string_view(row->argument) != "FILE")
        wav.clear();
    std::vector<NamedFile> files;
    const std::pair<std::string, std::string> outputs[] = {{"CONSOLE_AUDIO=" + audio, wav},
                                                           {"CONSOLE_RECORD=" + env("CONSOLE_RECORD"), env("CONSOLE_RECORD")},
                                                           {"CONSOLE_TRACE=" + env("CONSOLE_TRACE"), env("CONSOLE_TRACE")},
                                                           {"CONSOLE_KEYLOG=" + env("CONSOLE_KEYLOG"), env("CONSOLE_KEYLOG")}};
    for (const auto& [setting, path] : outputs) {
        if (path.empty()) continue;
        if (!canCreateFile(path, why)) return line = setting + ": " + why, false;
        files.push_back(namedFile(setting, path));
    }
    const std::string shotsDir = env("CONSOLE_SHOTS");
    if (!shotsDir.empty() && !canWriteIn(shotsDir, why)) return line = "CONSOLE_SHOTS=" + shotsDir + ": " + why, false;
    const std::size_t written = files.size();
    if (!keys.empty()) files.push_back(namedFile("CONSOLE_KEYS=" + keys, keys));
    for (std::size_t i = 0; i < written; ++i) {
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            if (!sameFile(files[i], files[j])) continue;
            if (j == written) return line = files[i].setting + ": the key script itself, " + files[j].setting, false;
            return line = files[j].setting + ": the same file as " + files[i].setting, false;
        }
    }
    const NamedFile shots = namedFile("CONSOLE_SHOTS=" + shotsDir, shotsDir);
    for (const NamedFile& file : files)
        if (!shotsDir.empty() && isShotIn(file, shots)) return line = file.setting + ": one of the shots in " + shots.setting, false;
    return true;
}
#endif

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
        if (env("CONSOLE_SPEED") == "max")
            return bad(info, "CONSOLE_KEYLOG=" + keyLog + ": CONSOLE_SPEED=max keeps no time to log"), std::nullopt;
#if CONSOLE_WITH_WEB
        return bad(info, "CONSOLE_KEYLOG=" + keyLog + ": the page writes no files"), std::nullopt;
#else
        if (clockRow->realTime) p.clock = std::make_unique<platform::PacedClock>();
#endif
    }
#if !CONSOLE_WITH_WEB
    // Every output file is checked here, before the key script is read and before any is made.
    if (!checkOutputFiles(backends, keys, error)) return bad(info, error), std::nullopt;
#endif
    platform::Clock* time = p.clock.get();
    auto wake = [time] { time->wake(); };

    const std::string speed = env("CONSOLE_SPEED", "1");
    if (speed == "max") {
        if (!clockRow->realTime) return bad(info, "CONSOLE_SPEED=max needs the real clock"), std::nullopt;
        setup.costs = Costs::none();
    } else {
        // Plain decimals only ("2", "0.5", "1000000"): strtod alone would also take blanks,
        // signs, exponents, hexadecimal, "inf" and "nan".
        const auto point = speed.find('.');
        const bool plain = !speed.empty() && speed.find_first_not_of("0123456789.") == std::string::npos &&
                           point != 0 && point != speed.size() - 1 && speed.find('.', point + 1) == std::string::npos;
        char* end = nullptr;
        const double factor = plain ? std::strtod(speed.c_str(), &end) : 0;
        if (!plain || !end || *end || !(factor >= kSlowestSpeed) || factor > kFastestSpeed)
            return bad(info, "CONSOLE_SPEED=" + speed + ": a factor from 0.001 to 1000000, or max"), std::nullopt;
        setup.costs = Costs{}.scaled(factor);
    }

    skipped.clear();
    const platform::VideoBackend* videoRow = nullptr;
    p.makeDisplay = setup::choose(backends.video, "CONSOLE_VIDEO", env("CONSOLE_VIDEO"),
                                  [&](const platform::VideoBackend& row, const std::string& argument, std::string& why) {
                                      videoRow = &row;
                                      return row.open(argument, why);
                                  },
                                  skipped, error);
    if (!p.makeDisplay) return bad(info, error), std::nullopt;
    // A screen the platform cannot show is no error of the program's: one that draws does
    // not start. (The table's first row is taken all the same: a program that stays on the
    // text screen never opens it.)
    if (std::string why; info.needsScreen && videoRow->canShow && !videoRow->canShow(why))
        return bad(info, "cannot show the 640x480 screen: " + why + "; CONSOLE_VIDEO=offscreen runs without a display"),
               std::nullopt;

#if CONSOLE_WITH_WEB
    p.text = std::make_unique<platform::TextScreen>();
    if (!keys.empty()) {
        try {
            KeyScript script = parseKeyScript(keys, "CONSOLE_KEYS");
            // Only virtual time makes a logged run's catch-ups again; the page's clock has its own.
            if (!clockRow->realTime) p.clock->replayCatchUps(std::move(script.catchUps));
            p.keys.push_back(std::make_unique<ScriptKeys>(std::move(script)));
        } catch (const KeyScriptError& e) {
            return bad(info, e.what()), std::nullopt;
        }
        p.keysReplaceInput = true;
    } else {
        p.keys.push_back(std::make_unique<platform::PageKeys>());
        p.keyboardKeys = true;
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
        p.keyboardKeys = true;
    }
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

    // The speaker comes last, once nothing can refuse the start: a WAV file is made here, so
    // a refused start leaves every file as it was. A device that does not open leaves the
    // program silent, its timing intact. On the real clock, where sound was wanted, one line
    // says so; CONSOLE_VERBOSE says why instead.
    skipped.clear();
    bool noDevice = false;  // a device was tried and did not open
    p.speaker = setup::choose(backends.audio, "CONSOLE_AUDIO", env("CONSOLE_AUDIO"),
                              [&](const platform::AudioBackend& row, const std::string& argument, std::string& why) {
                                  auto speaker = row.open({argument, time, clockRow->realTime}, why);
                                  noDevice = noDevice || (!speaker && row.fallsBack);
                                  return speaker;
                              },
                              skipped, error);
    if (!p.speaker) return bad(info, error), std::nullopt;
    if (!env("CONSOLE_VERBOSE").empty())
        for (const std::string& why : skipped) bad(info, "no sound: " + why);
    else if (noDevice && clockRow->realTime)
        bad(info, "no sound device; playing silently (CONSOLE_VERBOSE=1 says why)");
#if !CONSOLE_WITH_WEB
    // A signal also halts the clock and the speaker, so the speaker is there first: a long
    // catch-up, sleep or stretch of samples must not hold up the end. One that came before
    // runs the hook at once.
    p.keys.push_back(std::make_unique<platform::SignalKeys>([time, speaker = p.speaker.get()] {
        speaker->halt();
        time->halt();
    }));
#endif
    return setup;
}

}  // namespace console
