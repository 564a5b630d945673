#include "console/platform/terminal/backends.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "console/platform/terminal/signals.h"
#include "console/platform/terminal/terminal_keys.h"
#include "console/platform/terminal/text_console.h"

namespace console::platform {

namespace {

// A standard descriptor that the program was started without is /dev/null: otherwise the
// first file the run opens would take its number, and be read as redirected input or get
// the text and the messages.
void fillClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, since those below it are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

const HostBackend terminalHostBackend{
    "terminal",
    fillClosedStandardDescriptors,
    nullptr,
    installSignalHandlers,
    hangupSignalled,
    []() -> std::unique_ptr<TextConsole> { return std::make_unique<StdioConsole>(); },
    [](std::function<void()> wake) -> std::unique_ptr<KeySource> {
        if (!TerminalKeys::available()) return nullptr;
        return std::make_unique<TerminalKeys>(std::move(wake));
    },
    [](std::function<void()> halt) -> std::unique_ptr<KeySource> { return std::make_unique<SignalKeys>(std::move(halt)); }};

}  // namespace console::platform
