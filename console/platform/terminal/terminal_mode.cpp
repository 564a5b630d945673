// Raw keyboard mode of the controlling terminal.
//
// Supports: one terminal (the first fd given, normally standard input); the settings saved at
// first use and restored exactly, from normal code, a signal handler or atexit.
// Lacks: management of a second terminal; output settings are never changed.
// Configured by: nothing. Depends on: POSIX termios.
#include "console/platform/terminal/terminal_mode.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace console::platform {

namespace {

// Plain statics of trivial types: readable from a signal handler, never destroyed.
struct termios savedSettings;
struct termios rawSettings;
int terminalFd = -1;
volatile std::sig_atomic_t haveSaved = 0;
volatile std::sig_atomic_t rawActive = 0;

}  // namespace

bool enterRawMode(int fd) {
    if (rawActive) return true;
    if (!haveSaved) {
        if (::isatty(fd) != 1 || ::tcgetattr(fd, &savedSettings) != 0) return false;
        rawSettings = savedSettings;
        rawSettings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        rawSettings.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
        rawSettings.c_cc[VMIN] = 1;
        rawSettings.c_cc[VTIME] = 0;
        terminalFd = fd;
        haveSaved = 1;
        std::atexit(restoreTerminal);
    }
    // Marked active first, so that a signal arriving during the switch still restores.
    rawActive = 1;
    if (::tcsetattr(terminalFd, TCSANOW, &rawSettings) != 0) {
        rawActive = 0;
        return false;
    }
    return true;
}

void restoreTerminal() {
    if (!haveSaved || !rawActive) return;
    rawActive = 0;
    // A signal that interrupts the program's calls to end the run must not keep it raw.
    while (::tcsetattr(terminalFd, TCSANOW, &savedSettings) != 0 && errno == EINTR) {
    }
}

bool rawModeActive() { return rawActive != 0; }

void reapplyRawMode() {
    if (haveSaved && rawActive) ::tcsetattr(terminalFd, TCSANOW, &rawSettings);
}

}  // namespace console::platform
