// Signal handling for a console program.
//
// Supports: SIGINT, SIGTERM and SIGHUP as one pending hangup, turned into a Hangup key
// event and a clock wake-up; whatever system call the program's thread is blocked in then
// ends with EINTR, since the signal may have landed on another thread (SDL's, the sound
// server's, the real clock's) and could come just before the call began; crash signals
// with the terminal restored first; the terminal restored at exit (registered by raw mode
// itself); SIGCONT re-entering raw mode; SIGXFSZ ignored, so that a file size limit makes
// writes fail with EFBIG like a full disk.
// Lacks: a terminal restore on SIGKILL or SIGSTOP (none is possible), and on SIGTSTP sent
// from outside (the keyboard's Ctrl+Z is a plain key in raw mode).
// Configured by: nothing. Depends on: POSIX sigaction, a self-pipe and one detached thread
// that reads it and runs the wake hook, since a clock's wake() may lock and so cannot run
// inside a handler; the same thread interrupts the program's thread with SIGURG.
#include "console/platform/terminal/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace console::platform {

namespace {

std::atomic<bool> hangupPending{false};
std::atomic<bool> hangupCame{false};  // never taken back
std::atomic<bool> runOver{false};     // the run that SignalKeys served has ended
static_assert(std::atomic<bool>::is_always_lock_free);
int wakePipe[2] = {-1, -1};
pthread_t programThread;  // the thread that installed the handlers

// Sent to the program's thread to end a blocking call: its handler does nothing and, like
// the hangup's, has no SA_RESTART. Nothing else in the process uses it.
constexpr int kInterruptSignal = SIGURG;
// How often the program's thread is interrupted again until the run is over: a signal that
// came just before a blocking call began is not missed.
constexpr int kInterruptEveryMs = 100;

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
    hangupCame.store(true);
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

void onInterrupt(int) {}

// Runs with every signal blocked (from its creation on), so that handlers run on the
// program's threads. After the first hangup it also interrupts the program's thread, at
// once and then every kInterruptEveryMs until the run is over.
void runWakeHooks() {
    char bytes[64];
    bool interrupting = false;
    for (;;) {
        pollfd pipe{wakePipe[0], POLLIN, 0};
        const int ready = ::poll(&pipe, 1, interrupting ? kInterruptEveryMs : -1);
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0) {
            ssize_t n = ::read(wakePipe[0], bytes, sizeof bytes);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
            std::lock_guard hold(wakeHook().lock);
            if (wakeHook().hook) wakeHook().hook();
        }
        interrupting = hangupCame.load() && !runOver.load();
        if (interrupting) ::pthread_kill(programThread, kInterruptSignal);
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
        programThread = ::pthread_self();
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
            // No SA_RESTART: a blocking call on the thread it lands on ends at once.
            handle(sig, onHangup, 0);
        }
        handle(kInterruptSignal, onInterrupt, 0);
        for (int sig : kCrashSignals) handle(sig, onCrash, SA_RESETHAND | SA_ONSTACK);
        handle(SIGCONT, onContinue, SA_RESTART);
        handle(SIGPIPE, SIG_IGN, 0);
        handle(SIGXFSZ, SIG_IGN, 0);
    });
}

bool takeHangup() { return hangupPending.exchange(false); }

bool hangupSignalled() { return hangupCame.load(); }

void setWakeHook(std::function<void()> hook) {
    std::lock_guard hold(wakeHook().lock);
    wakeHook().hook = std::move(hook);
    // A hangup that came before the hook was there is not missed by it.
    if (hangupCame.load() && wakeHook().hook) wakeHook().hook();
}

SignalKeys::SignalKeys(std::function<void()> wake) : holdsHook_(static_cast<bool>(wake)) {
    if (holdsHook_) setWakeHook(std::move(wake));
}

SignalKeys::~SignalKeys() {
    if (!holdsHook_) return;
    setWakeHook({});
    runOver.store(true);
}

void SignalKeys::poll(Clocks, std::vector<KeyEvent>& out) {
    if (takeHangup()) out.push_back(KeyEvent::of(KeyEvent::Kind::Hangup));
}

}  // namespace console::platform
