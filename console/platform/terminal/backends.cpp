#include "console/platform/terminal/backends.h"

#include "console/platform/terminal/signals.h"
#include "console/platform/terminal/terminal_keys.h"
#include "console/platform/terminal/text_console.h"

namespace console::platform {

const HostBackend terminalHostBackend{
    "terminal",
    installSignalHandlers,
    hangupSignalled,
    []() -> std::unique_ptr<TextConsole> { return std::make_unique<StdioConsole>(); },
    [](std::function<void()> wake) -> std::unique_ptr<KeySource> {
        if (!TerminalKeys::available()) return nullptr;
        return std::make_unique<TerminalKeys>(std::move(wake));
    },
    [](std::function<void()> halt) -> std::unique_ptr<KeySource> { return std::make_unique<SignalKeys>(std::move(halt)); }};

}  // namespace console::platform
