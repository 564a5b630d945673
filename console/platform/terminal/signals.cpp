// Signal handling for a console program.
//
// Supports: SIGINT, SIGTERM and SIGHUP as one pending hangup, turned into a Hangup key
// event and a clock wake-up; crash signals with the terminal restored first; the terminal
// restored at exit (registered by raw mode itself); SIGCONT re-entering raw mode.
// Lacks: a terminal restore on SIGKILL or SIGSTOP (none is possible), and on SIGTSTP sent
// from outside (the keyboard's Ctrl+Z is a plain key in raw mode).
// Configured by: nothing. Depends on: POSIX sigaction, a self-pipe and one detached thread
// that reads it and runs the wake hook, since a clock's wake() may lock and so cannot run
// inside a handler.
#include "console/platform/terminal/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace console::platform {

namespace {

std::atomic<bool> hangupPending{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int wakePipe[2] = {-1, -1};

// Never destroyed, so that the detached thread may use it while the process exits.
struct WakeHook {
    std::mutex lock;
    std::function<void()> hook;
};
WakeHook& wakeHook() {
    static WakeHook* hook = new WakeHook;
    return *hook;
}

constexpr int kHangupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};

// Room for the crash handler when the stack itself has overflowed.
alignas(16) unsigned char alternateStack[64 * 1024];

void onHangup(int) {
    int saved = errno;
    hangupPending.store(true);
    char byte = 'h';
    [[maybe_unused]] ssize_t ignored = ::write(wakePipe[1], &byte, 1);  // full pipe: a wake is on its way
    errno = saved;
}

void onCrash(int sig) {
    restoreTerminal();
    // SA_RESETHAND has put the default action back: the signal raised now (or the faulting
    // instruction run again on return) ends the process as it would have without us.
    ::raise(sig);
}

void onContinue(int) {
    int saved = errno;
    reapplyRawMode();
    errno = saved;
}

// Runs with every signal blocked (from its creation on), so that handlers run on the
// program's threads.
void runWakeHooks() {
    char bytes[64];
    for (;;) {
        ssize_t n = ::read(wakePipe[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::lock_guard hold(wakeHook().lock);
        if (wakeHook().hook) wakeHook().hook();
    }
}

void handle(int sig, void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

}  // namespace

void installSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(wakePipe, O_CLOEXEC) == 0) {
            ::fcntl(wakePipe[1], F_SETFL, O_NONBLOCK);
            // The thread starts with every signal blocked: one that blocked them itself
            // could take a signal before it got that far, and handle a crash signal on the
            // side while the program went on.
            sigset_t all, before;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &before);
            std::thread(runWakeHooks).detach();
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
        stack_t stack = {};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof alternateStack;
        ::sigaltstack(&stack, nullptr);

        for (int sig : kHangupSignals) {
            struct sigaction before = {};
            ::sigaction(sig, nullptr, &before);
            if (sig != SIGTERM && before.sa_handler == SIG_IGN) continue;
            handle(sig, onHangup, SA_RESTART);
        }
        for (int sig : kCrashSignals) handle(sig, onCrash, SA_RESETHAND | SA_ONSTACK);
        handle(SIGCONT, onContinue, SA_RESTART);
        handle(SIGPIPE, SIG_IGN, 0);
    });
}

bool takeHangup() { return hangupPending.exchange(false); }

void setWakeHook(std::function<void()> hook) {
    std::lock_guard hold(wakeHook().lock);
    wakeHook().hook = std::move(hook);
}

SignalKeys::SignalKeys(std::function<void()> wake) : holdsHook_(static_cast<bool>(wake)) {
    if (holdsHook_) setWakeHook(std::move(wake));
}

SignalKeys::~SignalKeys() {
    if (holdsHook_) setWakeHook({});
}

void SignalKeys::poll(Clocks, std::vector<KeyEvent>& out) {
    if (takeHangup()) out.push_back(KeyEvent::of(KeyEvent::Kind::Hangup));
}

}  // namespace console::platform
