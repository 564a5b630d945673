// How the tests start other processes and wait on them: one launcher (Child) for the built
// programs and for the tools around them (Xvfb, a window manager), one poll (waitFor) and
// one way to read a shell command's output (commandOutput), and whether a tool is there (onPath).
//
// Every child gets the same handling: its standard input, output and error are what the
// test chose and every other descriptor of the test is closed, signal dispositions and the
// signal mask are the defaults, and it dies with the thread that started it (so with the
// test), or on its own after its time limit.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace console::testing {

using namespace std::chrono_literals;

// How long a test waits for something it expects by default: generous, since the
// sanitizer builds on a busy two-core machine are several times slower.
constexpr std::chrono::milliseconds kWaitLimit = 10s;

// Polls `done` every 5 ms until it holds or `limit` has passed.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The standard output of a shell command (its standard error is the test's, unless the
// command redirects it); the command's exit status into `status` when given.
inline std::string commandOutput(const std::string& command, int* status = nullptr) {
    std::string out;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    const int ended = ::pclose(p);
    if (status) *status = ended;
    return out;
}

// Whether the shell finds `tool`: a test that needs it skips with the reason otherwise.
inline bool onPath(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a child is started with.
struct Launch {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no slash
    // Only these variables (with PATH=/usr/bin:/bin unless given); none: the test's own.
    std::optional<std::map<std::string, std::string>> env = std::nullopt;
    std::string in = "/dev/null";
    std::string out = "/dev/null";  // standard output: a file, created or emptied
    std::string err = "/dev/null";  // standard error; the same path as `out`: one file for both
    bool terminal = false;          // standard input, output and error on a new pseudo-terminal
    int keepFd = -1;                // one more descriptor the child keeps
    int limitSeconds = 0;           // killed by SIGALRM after this long; 0: no limit
};

class Child {
public:
    using Clock = std::chrono::steady_clock;

    explicit Child(const Launch& launch) {
        // Everything the child needs is made before the fork: between fork and exec it
        // calls only what is safe in a copy of a threaded process.
        std::vector<std::string> strings;
        if (launch.env) {
            std::map<std::string, std::string> all{{"PATH", "/usr/bin:/bin"}};
            for (const auto& [k, v] : *launch.env) all[k] = v;
            for (const auto& [k, v] : all) strings.push_back(k + "=" + v);
        }
        std::vector<char*> envp;
        for (auto& s : strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = launch.argv;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const bool sameFile = launch.out == launch.err;
        int terminal = -1;
        if (launch.terminal) {
            winsize size{24, 80, 0, 0};
            if (openpty(&master_, &terminal, nullptr, nullptr, &size) != 0) return;
            fcntl(master_, F_SETFD, FD_CLOEXEC);
        }
        startedAt_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int in = -1, out = -1, err = -1;
            if (launch.terminal) {
                setsid();
                ioctl(terminal, TIOCSCTTY, 0);
                in = out = err = terminal;
            } else {
                in = open(launch.in.c_str(), O_RDONLY);
                out = open(launch.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                err = sameFile ? out : open(launch.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            }
            if (in < 0 || out < 0 || err < 0) _exit(126);
            // Moved above the standard three first, so that dup2 cannot overwrite one with another.
            in = fcntl(in, F_DUPFD, 10);
            out = fcntl(out, F_DUPFD, 10);
            err = fcntl(err, F_DUPFD, 10);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            // Nothing of the test's (or its other children's) stays open.
            if (launch.keepFd > 2) {
                close_range(3, static_cast<unsigned>(launch.keepFd) - 1, 0);
                close_range(static_cast<unsigned>(launch.keepFd) + 1, ~0u, 0);
            } else {
                close_range(3, ~0u, 0);
            }
            // Dispositions and a mask that a test runner may have set are not the child's.
            for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGALRM}) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (launch.limitSeconds > 0) alarm(static_cast<unsigned>(launch.limitSeconds));
            if (launch.env)
                execvpe(argv[0], argv.data(), envp.data());
            else
                execvp(argv[0], argv.data());
            _exit(127);
        }
        if (terminal >= 0) close(terminal);
        if (pid_ > 0 && master_ >= 0) {
            // Whatever the child writes to its terminal is read, so that it never blocks.
            drain_ = std::thread([this] {
                char buffer[4096];
                for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) {
                    std::lock_guard hold(outputLock_);
                    terminalOutput_.append(buffer, static_cast<std::size_t>(n));
                }
            });
        }
    }
    ~Child() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitEnd(5s);
        }
        if (master_ >= 0 && drain_.joinable()) {
            // The terminal reads end when the last holder of its other side is gone.
            drain_.join();
        }
        if (master_ >= 0) close(master_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Not yet ended; reaps the child if it has.
    bool running() {
        if (pid_ <= 0 || ended_) return false;
        samplePeak();
        rusage usage{};
        int status = 0;
        if (wait4(pid_, &status, WNOHANG, &usage) != pid_) return true;
        ended_ = true;
        endedAt_ = Clock::now();
        status_ = status;
        usage_ = usage;
        return false;
    }
    // Waits up to `limit` for the end, polling every millisecond; false if it still runs.
    bool waitEnd(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (running()) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return ended_;
    }
    // Sends `signal` and waits for the end.
    void stop(int signal = SIGTERM) {
        if (!running()) return;
        kill(pid_, signal);
        if (!waitEnd(kWaitLimit)) {
            kill(pid_, SIGKILL);
            waitEnd(kWaitLimit);
        }
    }

    // After the end.
    bool ended() const { return ended_; }
    bool exitedWith(int code) const { return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == code; }
    // The exit code; -1 for a child killed by a signal, or one that has not ended.
    int exitCode() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    int killedBy() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
    std::string how() const {
        if (!ended_) return "still running";
        if (WIFSIGNALED(status_)) return std::string("killed by ") + strsignal(WTERMSIG(status_));
        return "exit code " + std::to_string(WEXITSTATUS(status_));
    }
    // The program's peak resident memory, as sampled while it ran (each look at whether it
    // still runs samples it). Not the rusage figure: that counts the copy of the test process
    // the child was before its exec, which says more about the test than the program.
    long peakRssKb() const { return peakRssKb_; }
    Clock::time_point startedAt() const { return startedAt_; }
    Clock::time_point endedAt() const { return endedAt_; }
    // Processor time used so far (user and system), or in all once it has ended.
    double cpuSeconds() {
        if (running()) {
            const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
            std::istringstream fields(stat.substr(stat.rfind(')') + 2));
            std::string skip;
            for (int i = 3; i < 14; ++i) fields >> skip;  // state ... cmajflt
            double user = 0, system = 0;
            fields >> user >> system;
            return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return seconds(usage_.ru_utime) + seconds(usage_.ru_stime);
    }
    // What a child on a terminal has written to it so far.
    std::string terminalOutput() {
        std::lock_guard hold(outputLock_);
        return terminalOutput_;
    }

private:
    void samplePeak() {
        const std::string proc = "/proc/" + std::to_string(pid_);
        if (std::filesystem::read_symlink(proc + "/exe", ignored_) == std::filesystem::read_symlink("/proc/self/exe", ignored_))
            return;  // not yet exec'd
        std::istringstream status(readFile(proc + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) peakRssKb_ = std::max(peakRssKb_, std::stol(line.substr(6)));
    }

    pid_t pid_ = -1;
    long peakRssKb_ = 0;
    std::error_code ignored_;
    bool ended_ = false;
    int status_ = 0;
    rusage usage_{};
    Clock::time_point startedAt_, endedAt_;
    int master_ = -1;
    std::thread drain_;
    std::mutex outputLock_;
    std::string terminalOutput_;
};

}  // namespace console::testing
