// Signals: outside signals become one Hangup and wake the clock; crash signals and the
// process's exit leave the terminal as it was found. Handlers are process-wide, so every
// case runs in a child process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pty.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "console/platform/terminal/signals.h"
#include "console/platform/terminal/text_console.h"

namespace console::platform {
namespace {

using namespace std::chrono_literals;

// Runs `body` in a child; it passes by returning "" and fails with a description.
#define EXPECT_IN_CHILD(body)                                                         \
    EXPECT_EXIT(                                                                      \
        {                                                                             \
            std::string faults = (body)();                                            \
            std::fprintf(stderr, "faults:%s\n", faults.c_str());                      \
            std::_Exit(faults.empty() ? 0 : 1);                                       \
        },                                                                            \
        ::testing::ExitedWithCode(0), "faults:\n")

// A test run as a background job starts with SIGINT ignored, and an inherited ignore is
// kept on purpose; these tests want the signals live.
void defaultDispositions() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

std::string severalSignalsMakeOneHangup() {
    defaultDispositions();
    installSignalHandlers();
    installSignalHandlers();
    std::string faults;
    if (takeHangup()) faults += " hangup-before-any-signal";
    ::raise(SIGTERM);
    ::raise(SIGINT);
    if (!takeHangup()) faults += " no-hangup";
    if (takeHangup()) faults += " second-hangup";
    SignalKeys keys;
    ::raise(SIGHUP);
    std::vector<KeyEvent> got;
    keys.poll(0, got);
    keys.poll(0, got);
    if (got != std::vector{KeyEvent::of(KeyEvent::Kind::Hangup)}) faults += " events:" + std::to_string(got.size());
    return faults;
}

TEST(TerminalSignals, OutsideSignalsBecomeOneHangup) { EXPECT_IN_CHILD(severalSignalsMakeOneHangup); }

std::string signalWakesTheClock() {
    defaultDispositions();
    installSignalHandlers();
    std::mutex lock;
    std::condition_variable woken;
    int wakes = 0;
    auto wait = [&](int count) {
        std::unique_lock hold(lock);
        return woken.wait_for(hold, 2s, [&] { return wakes >= count; });
    };
    std::string faults;
    {
        SignalKeys keys([&] {
            std::lock_guard hold(lock);
            ++wakes;
            woken.notify_all();
        });
        ::raise(SIGINT);
        if (!wait(1)) faults += " not-woken";
        // From another thread, as a signal may land on any of the program's threads.
        std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
        if (!wait(2)) faults += " not-woken-again";
    }
    if (!takeHangup()) faults += " no-hangup";
    return faults;
}

TEST(TerminalSignals, SignalRunsTheWakeHook) { EXPECT_IN_CHILD(signalWakesTheClock); }

std::string ignoredHangupStaysIgnored() {
    std::signal(SIGHUP, SIG_IGN);
    installSignalHandlers();
    ::raise(SIGHUP);
    return takeHangup() ? " nohup-overridden" : "";
}

TEST(TerminalSignals, InheritedIgnoreOfHangupIsKept) { EXPECT_IN_CHILD(ignoredHangupStaysIgnored); }

std::string outputToAClosedPipeIsNotFatal() {
    installSignalHandlers();
    int fd[2];
    if (::pipe(fd) != 0) return " pipe";
    ::close(fd[0]);
    StdioConsole console(0, fd[1]);
    console.write("nobody reads this\n");
    return "";
}

TEST(TerminalSignals, OutputToAClosedPipeIsLostNotFatal) { EXPECT_IN_CHILD(outputToAClosedPipeIsNotFatal); }

std::string continueReappliesRawMode() {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return " openpty";
    termios cooked{}, now{};
    ::tcgetattr(slave, &cooked);
    installSignalHandlers();
    StdioConsole(slave, slave).setBreakChecking(false);
    ::tcsetattr(slave, TCSANOW, &cooked);  // what a shell does while the program is stopped
    ::raise(SIGCONT);
    ::tcgetattr(slave, &now);
    return (now.c_lflag & (ICANON | ECHO | ISIG)) ? " still-cooked" : "";
}

TEST(TerminalSignals, ContinueAfterAStopPutsRawModeBack) { EXPECT_IN_CHILD(continueReappliesRawMode); }

// How a child that has switched the terminal to raw mode ends.
enum class Ending { RaisedSegv, FaultingWrite, StackOverflow, Abort, Quit, Exit, ExitSkippingAtexit };

volatile int deepest = 1 << 30;  // far beyond any stack; volatile so the end is not seen

int overflow(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth >= deepest) return 0;
    return overflow(depth + 1) + frame[0];
}

[[noreturn]] void end(Ending ending) {
    switch (ending) {
    case Ending::RaisedSegv: ::raise(SIGSEGV); break;
    case Ending::FaultingWrite: {
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
        break;
    }
    case Ending::StackOverflow: std::printf("%d", overflow(0)); break;
    case Ending::Abort: std::abort();
    case Ending::Quit: ::kill(::getpid(), SIGQUIT); break;
    case Ending::Exit: std::exit(0);
    case Ending::ExitSkippingAtexit: std::_Exit(0);
    }
    std::_Exit(99);  // the ending did not end the process
}

struct EndingCase {
    const char* name;
    Ending ending;
    int signal;  // 0: a normal exit with code 0
    bool restored;
};

TEST(TerminalSignals, TerminalIsRestoredHoweverTheProgramEnds) {
    const EndingCase cases[] = {
        {"raised SIGSEGV", Ending::RaisedSegv, SIGSEGV, true},
        {"write to a protected page", Ending::FaultingWrite, SIGSEGV, true},
        {"stack overflow", Ending::StackOverflow, SIGSEGV, true},
        {"abort", Ending::Abort, SIGABRT, true},
        {"SIGQUIT", Ending::Quit, SIGQUIT, true},
        {"exit", Ending::Exit, 0, true},
        // The check itself: with the exit handlers skipped the terminal stays raw.
        {"_Exit", Ending::ExitSkippingAtexit, 0, false},
    };
    for (const auto& c : cases) {
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before{}, after{};
        ::tcgetattr(slave, &before);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            installSignalHandlers();
            StdioConsole(slave, slave).setBreakChecking(false);
            end(c.ending);
        }
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                ADD_FAILURE() << c.name << ": the child hung";
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << ": status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
        }
        ::tcgetattr(slave, &after);
        bool same = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                    after.c_oflag == before.c_oflag && std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc) == 0;
        EXPECT_EQ(same, c.restored) << c.name;
        ::close(master);
        ::close(slave);
    }
}

}  // namespace
}  // namespace console::platform
