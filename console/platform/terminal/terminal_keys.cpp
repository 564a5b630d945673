// The terminal keyboard.
//
// Supports: every key the escape decoder knows, Ctrl+\ as Ctrl+Break and Ctrl+S as
// Ctrl+Num Lock (chords.h), a terminal hang-up as one Hangup event.
// Lacks: key releases and lone modifier keys (a terminal reports neither); Ctrl+S as a key.
// Configured by: nothing; active only when the descriptor is a terminal.
// Depends on: POSIX (poll, read, pipe), one reader thread.
#include "console/platform/terminal/terminal_keys.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "console/platform/terminal/escape_decoder.h"

namespace console::platform {

namespace {

EscapeDecoder::Millis steadyMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TerminalKeys::TerminalKeys(std::function<void()> wake, int fd) : fd_(fd), wake_(std::move(wake)) {
    if (!available(fd_) || ::pipe2(stopPipe_, O_CLOEXEC) != 0) return;
    reader_ = std::thread([this] { read(); });
}

TerminalKeys::~TerminalKeys() {
    if (reader_.joinable()) {
        char stop = 's';
        while (::write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {}
        reader_.join();
    }
    for (int p : stopPipe_)
        if (p >= 0) ::close(p);
}

bool TerminalKeys::available(int fd) { return ::isatty(fd) == 1; }

void TerminalKeys::poll(Clocks, std::vector<KeyEvent>& out) {
    std::lock_guard hold(lock_);
    out.insert(out.end(), arrived_.begin(), arrived_.end());
    arrived_.clear();
}

void TerminalKeys::read() {
    EscapeDecoder decoder;
    std::vector<KeyEvent> events;
    bool open = true;
    while (open) {
        int timeout = -1;
        if (auto due = decoder.deadline()) {
            auto wait = *due - steadyMillis();
            timeout = wait < 0 ? 0 : static_cast<int>(wait);
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        if (ready > 0 && fds[0].revents) {
            char bytes[256];
            ssize_t n = (fds[0].revents & POLLNVAL) ? -1 : ::read(fd_, bytes, sizeof bytes);
            if (n > 0) {
                decoder.feed({bytes, static_cast<std::size_t>(n)}, steadyMillis(), events);
            } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                // nothing after all
            } else if (n < 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
                // The terminal went away (a read of 0 without a hang-up is a line-mode
                // Ctrl+D, which is just nothing).
                events.push_back(KeyEvent::of(KeyEvent::Kind::Hangup));
                open = false;
            }
        }
        decoder.expire(steadyMillis(), events);
        if (!events.empty()) {
            {
                std::lock_guard hold(lock_);
                arrived_.insert(arrived_.end(), events.begin(), events.end());
            }
            events.clear();
            if (wake_) wake_();
        }
    }
}

}  // namespace console::platform
