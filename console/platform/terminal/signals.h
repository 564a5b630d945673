// Process-wide signal handling: signals from outside become a Hangup key event, crash
// signals put the terminal back before the process dies.
#pragma once

#include <functional>
#include <vector>

#include "console/platform/platform.h"
#include "console/platform/terminal/terminal_mode.h"  // restoreTerminal()

namespace console::platform {

// Installs the handlers; once per process, later calls do nothing.
//   SIGINT, SIGTERM, SIGHUP: set the pending-hangup flag and wake the clock (see
//     setWakeHook). SIGINT and SIGHUP stay ignored if the process started with them
//     ignored (nohup, background jobs).
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS: restore the
//     terminal, then die of the signal as if it had not been handled.
//   SIGCONT: raw mode is put in force again if it was (the shell may have changed it).
//   SIGPIPE: ignored, so that output into a closed pipe is lost instead of fatal.
// Also starts one thread that runs the wake hook outside signal context.
void installSignalHandlers();

// True once for every pending hangup (several signals before the take count as one).
bool takeHangup();

// Run, on the signal thread, after every SIGINT, SIGTERM or SIGHUP: a clock's wake(), so
// that a sleep waiting for keys ends and the Hangup is seen. The hook may take locks; it
// never runs in a signal handler. An empty function removes it; when this returns, no call
// of the previous hook is still running.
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
