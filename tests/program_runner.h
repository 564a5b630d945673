// Runs the built programs as child processes and reads what they leave behind: exit
// status, output, the trace, the WAV file and the shots. runProgram is the fixture for a
// run to its end on virtual time; RunningProgram is a program the test watches while it runs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/screen/png.h"
#include "launcher.h"
#include "trace_lines.h"

namespace console::testing {

// A program run to its end is killed after this long (SIGALRM).
constexpr int kProgramLimitSeconds = 60;
// A program the test watches (RunningProgram) is killed after this long by default.
constexpr int kWatchedProgramLimitSeconds = 30;

// The built program `name`: PROGRAM_FILES holds each program's FOLDER/NAME in the build,
// separated by spaces, as CMake reads them from programs.txt.
inline std::string programPath(const std::string& name) {
    std::istringstream files(PROGRAM_FILES);
    for (std::string file; files >> file;)
        if (file.ends_with("/" + name)) return std::string(PROGRAM_DIR) + "/" + file;
    throw std::invalid_argument("programs.txt has no program called " + name);
}

// A fresh folder under /tmp for one test's files.
inline std::filesystem::path scratchDir(const std::string& label) {
    std::string pattern = "/tmp/console-" + label + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return mkdtemp(buf.data());
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct ProcessResult {
    int exitCode = -1;   // -1: killed by a signal or not run
    std::string output;  // standard output and standard error together
};

// Runs the program to its end with only the given environment variables (plus PATH), with
// standard input from `stdinPath` (default /dev/null) and output captured.
inline ProcessResult runProcess(const std::string& program, const std::map<std::string, std::string>& env,
                                const std::string& stdinPath = "/dev/null", int limitSeconds = kProgramLimitSeconds) {
    const std::filesystem::path dir = scratchDir("run");
    const std::string output = (dir / "output").string();
    ProcessResult result;
    {
        Child child({.argv = {program}, .env = env, .in = stdinPath, .out = output, .err = output, .limitSeconds = limitSeconds});
        child.waitEnd(std::chrono::seconds(limitSeconds + 10));
        result.exitCode = child.exitCode();
    }
    result.output = readFile(output);
    std::filesystem::remove_all(dir);
    return result;
}

inline std::vector<TraceLine> readTrace(const std::filesystem::path& path) {
    std::vector<TraceLine> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back({line});
    return lines;
}

inline std::vector<TraceLine> eventsOf(const std::vector<TraceLine>& trace, const std::string& ev) {
    std::vector<TraceLine> out;
    for (const auto& line : trace)
        if (line.is(ev)) out.push_back(line);
    return out;
}

// A 16-bit mono PCM WAV file's samples and rate.
struct Wav {
    int rate = 0;
    std::vector<std::int16_t> samples;
};

inline Wav readWav(const std::filesystem::path& path) {
    const std::string bytes = readFile(path);
    Wav wav;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wav;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") wav.rate = static_cast<int>(u32(at + 12));
        if (id == "data") {
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            wav.samples.resize(n);
            std::memcpy(wav.samples.data(), bytes.data() + at + 8, n * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

// A stretch of sound between silences, with its pitch from its zero crossings.
struct Tone {
    double start;  // seconds
    double end;
    double hz;
};

// Splits the samples into tones wherever the signal stays near zero for `gapSeconds`.
inline std::vector<Tone> findTones(const Wav& wav, double gapSeconds = 0.004, int threshold = 800) {
    std::vector<Tone> tones;
    const auto gap = static_cast<std::size_t>(gapSeconds * wav.rate);
    std::size_t i = 0;
    const std::size_t n = wav.samples.size();
    while (i < n) {
        while (i < n && std::abs(wav.samples[i]) < threshold) ++i;
        if (i >= n) break;
        const std::size_t start = i;
        std::size_t lastLoud = i;
        while (i < n && i - lastLoud < gap) {
            if (std::abs(wav.samples[i]) >= threshold) lastLoud = i;
            ++i;
        }
        // Pitch from the rising zero crossings inside the tone, interpolated.
        std::vector<double> crossings;
        for (std::size_t k = start + 1; k <= lastLoud; ++k) {
            const int a = wav.samples[k - 1], b = wav.samples[k];
            if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(k - 1) + static_cast<double>(-a) / (b - a));
        }
        double hz = 0;
        if (crossings.size() >= 2)
            hz = static_cast<double>(crossings.size() - 1) * wav.rate / (crossings.back() - crossings.front());
        tones.push_back({static_cast<double>(start) / wav.rate, static_cast<double>(lastLoud + 1) / wav.rate, hz});
    }
    return tones;
}

// The complete lines of a trace that its program may still be writing.
inline std::vector<TraceLine> traceSoFar(const std::filesystem::path& path) {
    std::string text = readFile(path);
    text.erase(text.rfind('\n') + 1);  // a line being written has no line break yet
    std::vector<TraceLine> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back({text.substr(at, end - at)});
    return lines;
}

// How the run ended, from its one exit event ("end", "break", "hangup"...).
inline std::string exitHow(const std::vector<TraceLine>& trace) {
    const auto exits = eventsOf(trace, "exit");
    return exits.size() == 1 ? exits[0].string("how") : std::to_string(exits.size()) + " exit events";
}

// The milliseconds of a trace time.
inline double traceMs(const TraceLine& line) { return static_cast<double>(line.t()) * 1000 / kClocksPerSecond; }

// A scratch folder (scratchDir) that goes with the object, also when a test stops half-way.
struct ScratchFolder {
    explicit ScratchFolder(const std::string& label) : path(scratchDir(label)) {}
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path path;
};

inline double msBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A built program that the test watches while it runs: its process id for signals, its
// trace read as it grows, its standard output and error in the files `dir`/stdout and
// `dir`/stderr, and its end as the kernel reports it: exit code or signal, peak memory,
// the time.
class RunningProgram : public Child {
public:
    // Starts `program` with only `env` (plus PATH and CONSOLE_TRACE=`dir`/trace) and
    // standard input from `stdinPath`; killed after `limitSeconds`.
    RunningProgram(const std::string& program, const std::map<std::string, std::string>& env,
                   const std::filesystem::path& dir, const std::string& stdinPath = "/dev/null",
                   int limitSeconds = kWatchedProgramLimitSeconds)
        : Child(launchOf(program, env, dir, stdinPath, limitSeconds)), dir_(dir) {}

    double msSinceStart(Clock::time_point at) const { return msBetween(startedAt(), at); }
    // Polls the trace every 2 ms until `ready` holds for it; false if the program ended
    // first or `limit` passed (room for a sanitized program's start on a busy machine). Each
    // look reads and parses only the lines added since the last, so that a short state (a
    // bump pause of 57 ms) is seen while it lasts even in the slow sanitizer builds.
    bool waitForTrace(const std::function<bool(const std::vector<TraceLine>&)>& ready,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto until = Clock::now() + limit;
        std::vector<TraceLine> lines;
        std::string partial;
        std::streamoff read = 0;
        while (running() && Clock::now() < until) {
            std::ifstream in(tracePath(), std::ios::binary);
            in.seekg(read);
            std::string added{std::istreambuf_iterator<char>(in), {}};
            read += static_cast<std::streamoff>(added.size());
            partial += added;
            const std::size_t whole = partial.rfind('\n');
            if (whole != std::string::npos) {
                for (std::size_t at = 0, end; (end = partial.find('\n', at)) != std::string::npos && end <= whole; at = end + 1)
                    lines.push_back({partial.substr(at, end - at)});
                partial.erase(0, whole + 1);
            }
            if (ready(lines)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::filesystem::path tracePath() const { return dir_ / "trace"; }
    std::vector<TraceLine> trace() const { return traceSoFar(tracePath()); }
    std::string out() const { return readFile(dir_ / "stdout"); }
    std::string err() const { return readFile(dir_ / "stderr"); }

private:
    static Launch launchOf(const std::string& program, const std::map<std::string, std::string>& env,
                           const std::filesystem::path& dir, const std::string& stdinPath, int limitSeconds) {
        std::map<std::string, std::string> all{{"CONSOLE_TRACE", (dir / "trace").string()}};
        for (const auto& [k, v] : env) all[k] = v;
        return {.argv = {program}, .env = all, .in = stdinPath, .out = (dir / "stdout").string(),
                .err = (dir / "stderr").string(), .limitSeconds = limitSeconds};
    }
    std::filesystem::path dir_;
};

// The settings of one program run on virtual time.
struct ProgramSettings {
    std::string keys;  // a key script (CONSOLE_KEYS); empty: none
    bool shots = false;  // keep the shots (CONSOLE_SHOTS)
    std::map<std::string, std::string> env = {};  // more variables, or other values for the usual ones
};

// What a program run left behind.
struct ProgramRun {
    int exitCode = -1;   // -1: killed by a signal
    std::string output;  // standard output and standard error together
    std::vector<TraceLine> trace;
    Wav wav;  // what CONSOLE_AUDIO=wav: wrote
    // The shots the trace names, in its order, as 0xRRGGBB row by row (empty: unreadable).
    std::vector<std::vector<std::uint32_t>> shots;

    std::vector<TraceLine> events(const std::string& ev) const { return eventsOf(trace, ev); }
};

// Runs the program to its end on virtual time, its sound into a WAV file, with its trace,
// the key script and the settings; the files it wrote are read and removed.
inline ProgramRun runProgram(const std::string& name, const ProgramSettings& settings = {}) {
    const std::filesystem::path dir = scratchDir(name);
    std::map<std::string, std::string> env = {{"CONSOLE_CLOCK", "virtual"},
                                              {"CONSOLE_AUDIO", "wav:" + (dir / "sound.wav").string()},
                                              {"CONSOLE_TRACE", (dir / "trace.jsonl").string()}};
    if (!settings.keys.empty()) {
        writeFile(dir / "keys", settings.keys);
        env["CONSOLE_KEYS"] = (dir / "keys").string();
    }
    if (settings.shots) {
        std::filesystem::create_directories(dir / "shots");
        env["CONSOLE_SHOTS"] = (dir / "shots").string();
    }
    for (const auto& [k, v] : settings.env) env[k] = v;
    ProgramRun run;
    const ProcessResult process = runProcess(programPath(name), env);
    run.exitCode = process.exitCode;
    run.output = process.output;
    run.trace = readTrace(dir / "trace.jsonl");
    run.wav = readWav(dir / "sound.wav");
    for (const auto& line : eventsOf(run.trace, "shot")) {
        std::vector<std::uint32_t> rgb;
        int width = 0, height = 0;
        if (!readPng(line.string("file"), rgb, width, height)) rgb.clear();
        run.shots.push_back(std::move(rgb));
    }
    std::filesystem::remove_all(dir);
    return run;
}

}  // namespace console::testing
