// The text console on standard input and output.
//
// Supports: unbuffered output of code page 866 bytes as they are; the redirection tests;
// redirected input read one byte at a time without waiting; the system's Ctrl+C checking as
// the terminal's raw mode (off) or its saved settings (on).
// Lacks: any character conversion; a terminal that does not turn '\n' into a new line on
// its own shows text as it would outside the program, since output settings are untouched.
// Configured by: nothing. Depends on: POSIX (poll, read, write, isatty, termios).
#include "console/platform/terminal/text_console.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/platform/terminal/signals.h"
#include "console/platform/terminal/terminal_mode.h"

namespace console::platform {

namespace {

// How long output may stay blocked once a signal is ending the run: a terminal that is only
// slow still shows its last texts ("*Break*"), a full pipe that nobody reads is given up on.
constexpr auto kBlockedOutputGrace = std::chrono::milliseconds(500);

}  // namespace

void StdioConsole::write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    std::optional<std::chrono::steady_clock::time_point> giveUpAt;
    while (left > 0) {
        ssize_t n = ::write(out_, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            // Interrupted to end the run (the interruptions come until it is over): wait a
            // little for room, then the output that cannot go on is lost.
            if (!hangupSignalled()) continue;
            const auto now = std::chrono::steady_clock::now();
            if (!giveUpAt) giveUpAt = now + kBlockedOutputGrace;
            if (now >= *giveUpAt) return;
            pollfd pfd{out_, POLLOUT, 0};
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*giveUpAt - now).count();
            ::poll(&pfd, 1, static_cast<int>(wait) + 1);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone made the descriptor non-blocking: wait as a blocking write would.
            pollfd pfd{out_, POLLOUT, 0};
            if (::poll(&pfd, 1, -1) < 0 && (errno != EINTR || hangupSignalled())) return;
        } else {
            return;  // closed pipe, hung-up terminal, no output at all: the text is lost
        }
    }
}

// Redirected input is a file, a pipe or a socket. A terminal is the keyboard; a device such
// as /dev/null, or no standard input at all (a program started from a desktop menu), gives
// nothing to read, so the keys come from the window instead.
bool StdioConsole::inputRedirected() {
    struct stat st {};
    if (::fstat(in_, &st) != 0) return false;
    return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool StdioConsole::outputRedirected() { return ::isatty(out_) != 1; }

int StdioConsole::readInput() {
    for (;;) {
        pollfd pfd{in_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return kEndOfInput;
        }
        if (ready == 0) return kNoInput;
        if (pfd.revents & POLLNVAL) return kEndOfInput;
        unsigned char byte = 0;
        ssize_t n = ::read(in_, &byte, 1);
        if (n == 1) return byte;
        if (n == 0) return kEndOfInput;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kNoInput;
        return kEndOfInput;
    }
}

void StdioConsole::setBreakChecking(bool on) {
    if (on)
        restoreTerminal();
    else
        enterRawMode(in_);
}

}  // namespace console::platform
