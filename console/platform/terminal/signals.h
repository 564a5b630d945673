// Process-wide signal handling: signals from outside become a Hangup key event, crash
// signals put the terminal back before the process dies.
//
// Supports: SIGINT, SIGTERM and SIGHUP as one pending hangup that wakes the clock and
// interrupts the program's blocking calls; crash signals; SIGCONT; SIGPIPE and SIGXFSZ
// ignored (the list is at installSignalHandlers below, the reasons in signals.cpp).
// Lacks: a terminal restore on SIGKILL or SIGSTOP, and on SIGTSTP sent from outside.
// Configured by: nothing. Depends on: POSIX sigaction, a self-pipe and one thread.
#pragma once

#include <functional>
#include <vector>

#include "console/platform/platform.h"
#include "console/platform/terminal/terminal_mode.h"  // restoreTerminal()

namespace console::platform {

// Installs the handlers; once per process, later calls do nothing. The calling thread is
// the program's thread.
//   SIGINT, SIGTERM, SIGHUP: set the pending-hangup flag and wake the clock (see
//     setWakeHook). SIGINT and SIGHUP stay ignored if the process started with them
//     ignored (nohup, background jobs). From the first of them on, a blocking system call
//     of the program's thread (opening a FIFO, a write to a full pipe, a sleep) fails with
//     EINTR: at once and again every 100 ms, until the SignalKeys that holds the wake hook
//     goes, so that the run can end through its exit sequence.
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS: restore the
//     terminal, then die of the signal as if it had not been handled.
//   SIGCONT: raw mode is put in force again if it was (the shell may have changed it).
//   SIGPIPE: ignored, so that output into a closed pipe is lost instead of fatal.
//   SIGXFSZ: ignored, so that a write past a file size limit fails (EFBIG) as on a full disk.
// Also starts one thread that runs the wake hook outside signal context.
void installSignalHandlers();

// True once for every pending hangup (several signals before the take count as one).
bool takeHangup();

// True from the first SIGINT, SIGTERM or SIGHUP on, taken or not: the program is ending.
bool hangupSignalled();

// Run, on the signal thread, after every SIGINT, SIGTERM or SIGHUP: a clock's wake(), so
// that a sleep waiting for keys ends and the Hangup is seen. The hook may take locks; it
// never runs in a signal handler. An empty function removes it; when this returns, no call
// of the previous hook is still running. A hook set after a hangup runs once at once.
void setWakeHook(std::function<void()> hook);

// The pending hangup as a key source: one Hangup event per take. Constructed with a wake
// function, it holds the wake hook for its lifetime.
class SignalKeys : public KeySource {
public:
    explicit SignalKeys(std::function<void()> wake = {});
    ~SignalKeys() override;
    SignalKeys(const SignalKeys&) = delete;
    SignalKeys& operator=(const SignalKeys&) = delete;

    void poll(Clocks now, std::vector<KeyEvent>& out) override;

private:
    bool holdsHook_;
};

}  // namespace console::platform
