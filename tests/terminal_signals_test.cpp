// Signals: outside signals become one Hangup and wake the clock; crash signals and the
// process's exit leave the terminal as it was found. Handlers are process-wide, so every
// case runs in a child process of its own.
#include <gtest/gtest.h>

#include <atomic>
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

#include "console/platform/realtime/real_clock.h"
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

// A hangup ends a blocking call of the program's thread (here a read of a pipe that gets
// no data) with EINTR: when the signal lands on another thread, and when it came before the
// call began. Nothing else would end the read for 10 s.
std::string hangupInterruptsTheProgramThread(bool before) {
    defaultDispositions();
    installSignalHandlers();
    int fd[2];
    if (::pipe(fd) != 0) return " pipe";
    // The program's thread takes no SIGTERM itself: it lands on the other thread.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    std::atomic<bool> done{false};
    std::thread other([&done] {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
        while (!done.load()) std::this_thread::sleep_for(10ms);
    });
    std::thread sender([before] {
        if (!before) std::this_thread::sleep_for(200ms);
        ::kill(::getpid(), SIGTERM);
    });
    if (before) sender.join();
    std::thread rescue([&] {
        std::this_thread::sleep_for(10s);
        [[maybe_unused]] ssize_t n = ::write(fd[1], "x", 1);
    });
    rescue.detach();
    char byte = 0;
    const auto start = std::chrono::steady_clock::now();
    const ssize_t n = ::read(fd[0], &byte, 1);
    const int error = errno;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (sender.joinable()) sender.join();
    done.store(true);
    other.join();
    std::string faults;
    if (n != -1 || error != EINTR) faults += " read-not-interrupted";
    if (waited > 5s) faults += " interrupted-late";
    if (!takeHangup()) faults += " no-hangup";
    return faults;
}

TEST(TerminalSignals, AHangupInterruptsTheProgramThreadWhereverItLands) {
    EXPECT_IN_CHILD([] { return hangupInterruptsTheProgramThread(false); });
}

TEST(TerminalSignals, AHangupBeforeABlockingCallStillInterruptsIt) {
    EXPECT_IN_CHILD([] { return hangupInterruptsTheProgramThread(true); });
}

// The interruptions that follow a hangup cut no sleep of the real clock and no condition
// wait short; halting the clock does end its sleep.
std::string realClockSleepsThroughInterruptions() {
    defaultDispositions();
    installSignalHandlers();
    ::raise(SIGTERM);  // from now on the thread is interrupted every 100 ms
    std::string faults;
    RealClock clock;
    auto timed = [](auto&& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::steady_clock::now() - start;
    };
    if (timed([&] { clock.spend(millisecondsToClocks(500)); }) < 490ms) faults += " sleep-cut-short";
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock hold(lock);
    if (timed([&] { never.wait_for(hold, 300ms, [] { return false; }); }) < 300ms) faults += " wait-cut-short";
    hold.unlock();
    std::thread halter([&] {
        std::this_thread::sleep_for(200ms);
        clock.halt();
    });
    if (timed([&] { clock.spend(millisecondsToClocks(20000)); }) > 5s) faults += " halt-did-not-end-the-sleep";
    halter.join();
    return faults;
}

TEST(TerminalSignals, InterruptionsCutNoRealClockSleepButAHaltDoes) { EXPECT_IN_CHILD(realClockSleepsThroughInterruptions); }

// How a child that has switched the terminal to raw mode ends.
enum class Ending { RaisedSegv, FaultingWrite, StackOverflow, Abort, Quit, Exit, ExitSkippingAtexit, PastFileSizeLimit };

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
    case Ending::PastFileSizeLimit: {
        // A file size limit of 4 KiB and a write of 8: the write fails (EFBIG), as on a full
        // disk, and the program goes on to its normal end.
        rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        char path[] = "/tmp/console-size-limit-XXXXXX";
        const int fd = ::mkstemp(path);
        ::unlink(path);
        const std::string bytes(8192, 'x');
        const bool refused = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == 4096 && ::write(fd, "x", 1) < 0 && errno == EFBIG;
        std::exit(refused ? 0 : 98);
    }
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
        {"a write past the file size limit", Ending::PastFileSizeLimit, 0, true},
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
