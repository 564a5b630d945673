// Runs one of the built programs as a child process with a chosen environment, and reads
// what it leaves behind: exit status, standard output, the trace and the WAV file.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console_harness.h"

namespace console::testing {

inline std::string programPath(const std::string& name) {
    const std::string dir = name.rfind("closet", 0) == 0 ? "closetscene" : name;
    return std::string(PROGRAM_DIR) + "/" + dir + "/" + name;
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

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ProcessResult {
    int exitCode = -1;   // -1: killed by a signal or not run
    std::string output;  // standard output and standard error together
};

// Runs the program with only the given environment variables (plus PATH and HOME), with
// standard input from `stdinPath` (default /dev/null) and output captured.
inline ProcessResult runProcess(const std::string& program, const std::map<std::string, std::string>& env,
                                const std::string& stdinPath = "/dev/null", int timeoutSeconds = 60) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(stdinPath.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(pipeFd[1], 1);
        dup2(pipeFd[1], 2);
        close(pipeFd[0]);
        clearenv();
        setenv("PATH", "/usr/bin:/bin", 1);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        alarm(static_cast<unsigned>(timeoutSeconds));
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFd[1]);
    ProcessResult result;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) result.output.append(buf, static_cast<std::size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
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

}  // namespace console::testing
