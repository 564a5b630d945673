// The keyboard of the terminal on standard input.
//
// Supports: every key the escape decoder knows (escape_decoder.cpp), Ctrl+\ as Ctrl+Break
// and Ctrl+S as Ctrl+Num Lock (chords.h), a terminal hang-up as one Hangup event.
// Lacks: key releases and lone modifier keys (a terminal reports neither); Ctrl+S as a key
// of its own, since it is the pause chord; any key when standard input is not a terminal.
// Configured by: nothing; these are the keys when CONSOLE_KEYS is unset and standard input
// is a terminal. Depends on: POSIX (isatty, poll, read, pipe2) and one reader thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/platform/platform.h"

namespace console::platform {

// Keys typed on the terminal. A reader thread waits for bytes, decodes them as they come
// (so a lone Esc is told from a sequence by real arrival times) and calls `wake` whenever
// it has something, so that a sleeping clock looks at the keys at once. When the terminal
// hangs up it delivers one Hangup and stops. On a descriptor that is not a terminal the
// source stays silent and starts no thread.
// Keys arrive one at a time only once the terminal is in raw mode (StdioConsole's
// setBreakChecking(false)); before that the terminal hands them over line by line.
class TerminalKeys : public KeySource {
public:
    explicit TerminalKeys(std::function<void()> wake = {}, int fd = 0);
    ~TerminalKeys() override;
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // Whether `fd` is a terminal this source would read.
    static bool available(int fd = 0);
    bool active() const { return reader_.joinable(); }

    void poll(Clocks now, std::vector<KeyEvent>& out) override;

private:
    void read();

    int fd_;
    int stopPipe_[2] = {-1, -1};
    std::function<void()> wake_;
    std::mutex lock_;
    std::vector<KeyEvent> arrived_;  // guarded by lock_
    std::thread reader_;
};

}  // namespace console::platform
