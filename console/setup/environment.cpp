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
// What the files may be is the build's files row (platform/disk/, or platform/web/: in the
// page CONSOLE_KEYS holds the key script itself, CONSOLE_TRACE=console writes the trace to
// the page's console and CONSOLE_SHOTS=canvas keeps shots of the canvas in the page).
//
// A start goes through these steps, in this order, each over the settings in the order of
// kSettings below:
//   1. the signal handlers, so that a signal from then on ends the run through its exit
//      sequence (runProgram has given closed standard descriptors /dev/null before);
//   2. every setting read: parsed, checked on its own and its row picked; nothing opened;
//   3. every file checked (the build's files row), before any file is made;
//   4. a program that draws: whether the picked display can show a screen at all;
//   5. the key script read;
//   6. each setting opens what it names, the speaker last, since a WAV file is made there:
//      a refused start leaves every file as it was;
//   7. the signals as keys, which halt the clock and the speaker, so these are there first.
// A refusal is one line on standard error, unless a signal came (then nothing is said).
#include "console/setup/environment.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/platform/offscreen/key_script.h"

namespace console {

// The rows and what they read; none of them is on the stack when the page's clock yields,
// so the web build leaves them out of Asyncify (CONSOLE_YIELDING).
namespace settings {

std::string env(const char* name, const char* otherwise = "") {
    const char* v = std::getenv(name);
    return v && *v ? v : otherwise;
}

// True once a signal has asked the program to end: a start-up it interrupted (a key script
// FIFO waiting for its writer) says nothing of it.
static bool endedBySignal(const setup::Backends& backends) { return backends.host->signalled && backends.host->signalled(); }

bool bad(const ProgramInfo& info, const setup::Backends& backends, const std::string& what) {
    if (!endedBySignal(backends)) std::fprintf(stderr, "%s: %s\n", info.name.c_str(), what.c_str());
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

// What the settings ask for: filled in as they are read, used as the run is opened.
struct Plan {
    Plan(const ProgramInfo& info, const setup::Backends& backends) : info(info), backends(backends) {}
    const ProgramInfo& info;
    const setup::Backends& backends;
    Setup setup;
    const platform::ClockBackend* clockRow = nullptr;
    std::string clockArgument;
    const platform::VideoBackend* videoRow = nullptr;
    std::string videoArgument;
    std::string speed = "1";
    std::string version = "5.00";
    bool verbose = false;
    platform::OutputFiles files;
    std::unique_ptr<KeyScript> script;
};

// A CONSOLE_* setting as a row: its name, how its value is read (parsed and checked on its
// own, its row picked, nothing opened: false with the one line that says why), and what it
// opens once every setting and file has passed (nullptr: nothing of its own).
struct Setting {
    const char* name;
    bool (*read)(Plan& plan, const std::string& value, std::string& line);
    bool (*open)(Plan& plan, std::string& line);
};

bool readClock(Plan& plan, const std::string& value, std::string& line) {
    plan.clockRow = setup::pick(plan.backends.clocks, "CONSOLE_CLOCK", value, plan.clockArgument, line);
    return plan.clockRow != nullptr;
}

// A logged run on the real clock keeps exact time, paced to real time, so that the log
// replays it to the clock.
bool openClock(Plan& plan, std::string& line) {
    const platform::ClockBackend& row = *plan.clockRow;
    std::string why;
    auto& clock = plan.setup.platform.clock;
    clock = !plan.files.keyLog.empty() && row.openLogged ? row.openLogged() : row.open(plan.clockArgument, why);
    if (!clock) return line = "CONSOLE_CLOCK=" + std::string(row.name) + ": " + why, false;
    plan.setup.platform.virtualTime = !row.realTime;
    return true;
}

bool readKeyLog(Plan& plan, const std::string& value, std::string& line) {
    if (!value.empty() && env("CONSOLE_SPEED") == "max")
        return line = "CONSOLE_KEYLOG=" + value + ": CONSOLE_SPEED=max keeps no time to log", false;
    plan.files.keyLog = value;
    return true;
}

bool readSpeed(Plan& plan, const std::string& given, std::string& line) {
    const std::string value = given.empty() ? "1" : given;
    plan.speed = value;
    if (value == "max") {
        if (!plan.clockRow->realTime) return line = "CONSOLE_SPEED=max needs the real clock", false;
        plan.setup.costs = Costs::none();
        return true;
    }
    // Plain decimals only ("2", "0.5", "1000000"): strtod alone would also take blanks,
    // signs, exponents, hexadecimal, "inf" and "nan".
    const auto point = value.find('.');
    const bool plain = !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos && point != 0 &&
                       point != value.size() - 1 && value.find('.', point + 1) == std::string::npos;
    char* end = nullptr;
    const double factor = plain ? std::strtod(value.c_str(), &end) : 0;
    if (!plain || !end || *end || !(factor >= kSlowestSpeed) || factor > kFastestSpeed)
        return line = "CONSOLE_SPEED=" + value + ": a factor from 0.001 to 1000000, or max", false;
    plan.setup.costs = Costs{}.scaled(factor);
    return true;
}

bool readVideo(Plan& plan, const std::string& value, std::string& line) {
    plan.videoRow = setup::pick(plan.backends.video, "CONSOLE_VIDEO", value, plan.videoArgument, line);
    return plan.videoRow != nullptr;
}

bool openVideo(Plan& plan, std::string& line) {
    std::string why;
    plan.setup.platform.makeDisplay = plan.videoRow->open(plan.videoArgument, why);
    if (!plan.setup.platform.makeDisplay) return line = "CONSOLE_VIDEO=" + std::string(plan.videoRow->name) + ": " + why, false;
    return true;
}

bool readKeys(Plan& plan, const std::string& value, std::string&) {
    plan.files.keys = value;
    return true;
}

// A key script replaces the keyboard and standard input; otherwise the build's own keys
// come in (the terminal's where standard input is one, the page's).
bool openKeys(Plan& plan, std::string&) {
    auto& p = plan.setup.platform;
    if (plan.script) {
        // A clock that replays them (the virtual one, the page's) makes a logged run's
        // catch-ups again; one that keeps its own (the paced clock) passes them over.
        if (platform::CatchUps* catchUps = p.clock->catchUps())
            catchUps->replayCatchUps(std::move(plan.script->catchUps));
        p.keys.push_back(std::make_unique<ScriptKeys>(std::move(*plan.script)));
        p.keysReplaceInput = true;
    } else if (auto keys = plan.backends.host->openKeys([time = p.clock.get()] { time->wake(); })) {
        p.keys.push_back(std::move(keys));
        p.keysTyped = true;
    }
    return true;
}

bool readVersion(Plan& plan, const std::string& value, std::string& line) {
    if (!value.empty()) plan.version = value;
    if (!parseVersion(plan.version, plan.setup.platform.system.version))
        return line = "CONSOLE_DOS_VERSION=" + plan.version + ": a version such as 5.00", false;
    return true;
}

bool readTrace(Plan& plan, const std::string& value, std::string&) { return plan.files.trace = value, true; }
bool readShots(Plan& plan, const std::string& value, std::string&) { return plan.files.shots = value, true; }
bool readRecord(Plan& plan, const std::string& value, std::string&) { return plan.files.record = value, true; }

// The outputs as the files row left them (the page's trace goes to its console).
bool openOutputs(Plan& plan, std::string&) {
    Setup& setup = plan.setup;
    setup.tracePath = plan.files.trace;
    setup.shotsDir = plan.files.shots;
    setup.recordPath = plan.files.record;
    setup.keyLogPath = plan.files.keyLog;
    setup.keyLogNote = plan.info.name + ": replay with CONSOLE_KEYS=" + plan.files.keyLog + " CONSOLE_CLOCK=virtual" +
                       (plan.speed == "1" ? "" : " CONSOLE_SPEED=" + plan.speed) +
                       (plan.version == "5.00" ? "" : " CONSOLE_DOS_VERSION=" + plan.version);
    return true;
}

// The row is opened last (openSpeaker); here only its name is checked, and the file of
// wav:FILE noted for the files' check.
bool readAudio(Plan& plan, const std::string& value, std::string& line) {
    plan.files.audio = value;
    if (value.empty()) return true;
    std::string argument;
    const platform::AudioBackend* row = setup::named(plan.backends.audio, "CONSOLE_AUDIO", value, argument, line);
    if (!row) return false;
    if (row->argument && std::string_view(row->argument) == "FILE") plan.files.wav = argument;
    return true;
}

// A device that does not open leaves the program silent, its timing intact. On the real
// clock, where sound was wanted, one line says so; CONSOLE_VERBOSE says why instead.
bool openSpeaker(Plan& plan, std::string& line) {
    auto& p = plan.setup.platform;
    std::vector<std::string> skipped;
    bool noDevice = false;  // a device was tried and did not open
    const bool realTime = plan.clockRow->realTime;
    p.speaker = setup::choose(plan.backends.audio, "CONSOLE_AUDIO", plan.files.audio,
                              [&](const platform::AudioBackend& row, const std::string& argument, std::string& why) {
                                  auto speaker = row.open({argument, p.clock.get(), realTime}, why);
                                  noDevice = noDevice || (!speaker && row.fallsBack);
                                  return speaker;
                              },
                              skipped, line);
    if (!p.speaker) return false;
    if (plan.verbose)
        for (const std::string& why : skipped) bad(plan.info, plan.backends, "no sound: " + why);
    else if (noDevice && realTime)
        bad(plan.info, plan.backends, "no sound device; playing silently (CONSOLE_VERBOSE=1 says why)");
    return true;
}

bool readVerbose(Plan& plan, const std::string& value, std::string&) { return plan.verbose = !value.empty(), true; }

// Read in this order, and opened in it: a setting may use what the ones above it read or
// opened (the speed whether the clock is real, the keys the clock), and the speaker's comes
// last of all.
constexpr Setting kSettings[] = {
    {"CONSOLE_CLOCK", readClock, openClock},
    {"CONSOLE_KEYLOG", readKeyLog, nullptr},
    {"CONSOLE_SPEED", readSpeed, nullptr},
    {"CONSOLE_VIDEO", readVideo, openVideo},
    {"CONSOLE_KEYS", readKeys, openKeys},
    {"CONSOLE_DOS_VERSION", readVersion, nullptr},
    {"CONSOLE_TRACE", readTrace, nullptr},
    {"CONSOLE_SHOTS", readShots, nullptr},
    {"CONSOLE_RECORD", readRecord, openOutputs},
    {"CONSOLE_VERBOSE", readVerbose, nullptr},
    {"CONSOLE_AUDIO", readAudio, openSpeaker},
};

}  // namespace settings

using settings::bad;
using settings::env;
using settings::kSettings;
using settings::Plan;
using settings::Setting;

std::span<const char* const> settingNames() {
    static const auto names = [] {
        std::array<const char*, std::size(kSettings)> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = kSettings[i].name;
        return out;
    }();
    return names;
}

int refusedStatus() { return settings::endedBySignal(setup::builtBackends()) ? 0 : 2; }

std::optional<Setup> setupFromEnvironment(const ProgramInfo& info, const setup::Backends& backends) {
    const platform::HostBackend& host = *backends.host;
    // The steps of the start, in the order the top of this file gives.
    if (host.installSignals) host.installSignals();
    Plan plan(info, backends);
    auto refuse = [&](const std::string& line) { return bad(info, backends, line), std::nullopt; };
    std::string line;

    for (const Setting& setting : kSettings)  // 2. read
        if (!setting.read(plan, env(setting.name), line)) return refuse(line);

    // 3. the files
    auto files = backends.files->open();
    if (!files->check(plan.files, line)) return refuse(line);

    // 4. A screen the platform cannot show is no error of the program's: one that draws does
    // not start. (The table's first row is taken all the same: a program that stays on the
    // text screen never opens it.)
    if (std::string why; info.needsScreen && plan.videoRow->canShow && !plan.videoRow->canShow(why))
        return refuse("cannot show the 640x480 screen: " + why + "; CONSOLE_VIDEO=offscreen runs without a display");

    // 5. the key script
    if (!plan.files.keys.empty() && !(plan.script = files->keyScript(plan.files.keys, line))) return refuse(line);

    auto& p = plan.setup.platform;
    p.files = std::move(files);
    p.text = host.openText();
    for (const Setting& setting : kSettings)  // 6. open
        if (setting.open && !setting.open(plan, line)) return refuse(line);

    if (host.openSignalKeys) {
        // 7. A signal also halts the clock and the speaker: a long catch-up, sleep or stretch
        // of samples must not hold up the end. One that came before runs the hook at once.
        p.keys.push_back(host.openSignalKeys([time = p.clock.get(), speaker = p.speaker.get()] {
            speaker->halt();
            time->halt();
        }));
    }
    return std::move(plan.setup);
}

}  // namespace console
