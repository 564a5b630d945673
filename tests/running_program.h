// A built program run as a child process that the test watches while it runs: its process
// id for signals, its trace read as it grows, its standard output and error in files, and
// its end as the kernel reports it (wait4): exit code or signal, peak memory, the time.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace console::testing {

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
    return exits.size() == 1 ? unquote(exits[0].field("how")) : std::to_string(exits.size()) + " exit events";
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

class RunningProgram {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `program` with only `env` (plus PATH and CONSOLE_TRACE=`dir`/trace), standard
    // input from `stdinPath` and standard output and error into the files `dir`/stdout and
    // `dir`/stderr. The child dies with the thread that started it (so with the test), and
    // on its own after `limitSeconds` (SIGALRM).
    RunningProgram(const std::string& program, const std::map<std::string, std::string>& env,
                   const std::filesystem::path& dir, const std::string& stdinPath = "/dev/null", int limitSeconds = 30)
        : dir_(dir) {
        // Everything the child needs is made before the fork: between fork and exec the
        // child calls only what is safe in a copy of a threaded process.
        const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
        std::map<std::string, std::string> all{{"PATH", "/usr/bin:/bin"}, {"CONSOLE_TRACE", tracePath().string()}};
        for (const auto& [k, v] : env) all[k] = v;
        std::vector<std::string> strings;
        for (const auto& [k, v] : all) strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        startedAt_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int in = open(stdinPath.c_str(), O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0) _exit(126);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            close_range(3, ~0u, 0);  // nothing of the test's (or its other children's) stays open
            // Dispositions and a mask that a test runner may have set are not the program's.
            for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            alarm(static_cast<unsigned>(limitSeconds));
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
    }
    ~RunningProgram() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitEnd(std::chrono::seconds(5));
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Not yet ended; reaps the child if it has.
    bool running() {
        if (pid_ <= 0 || ended_) return false;
        rusage usage{};
        int status = 0;
        if (wait4(pid_, &status, WNOHANG, &usage) != pid_) return true;
        ended_ = true;
        endedAt_ = Clock::now();
        status_ = status;
        maxRssKb_ = usage.ru_maxrss;
        return false;
    }
    // Waits up to `limit` for the end, polling every millisecond; false if it is still running.
    bool waitEnd(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (running()) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ended_;
    }
    // Polls the trace every 2 ms until `ready` holds for it; false if the program ended
    // first or `limit` passed (room for a sanitized program's start on a busy machine).
    bool waitForTrace(const std::function<bool(const std::vector<TraceLine>&)>& ready,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto until = Clock::now() + limit;
        while (running() && Clock::now() < until) {
            if (ready(traceSoFar(tracePath()))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // After the end.
    bool exitedWith(int code) const { return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == code; }
    int killedBy() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
    std::string how() const {
        if (!ended_) return "still running";
        if (WIFSIGNALED(status_)) return std::string("killed by ") + strsignal(WTERMSIG(status_));
        return "exit code " + std::to_string(WEXITSTATUS(status_));
    }
    long maxRssKb() const { return maxRssKb_; }
    Clock::time_point startedAt() const { return startedAt_; }
    Clock::time_point endedAt() const { return endedAt_; }
    double msSinceStart(Clock::time_point at) const { return msBetween(startedAt_, at); }

    std::filesystem::path tracePath() const { return dir_ / "trace"; }
    std::vector<TraceLine> trace() const { return traceSoFar(tracePath()); }
    std::string out() const { return readFile(dir_ / "stdout"); }
    std::string err() const { return readFile(dir_ / "stderr"); }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    long maxRssKb_ = 0;
    Clock::time_point startedAt_, endedAt_;
};

}  // namespace console::testing
