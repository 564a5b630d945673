// The terminal's own settings, saved once and put back from anywhere: the console's end,
// a crash signal handler, or the process's exit.
#pragma once

namespace console::platform {

// Switches the terminal on `fd` to raw keys: no echo, no line editing, Ctrl+C, Ctrl+\,
// Ctrl+Z, Ctrl+S and Ctrl+Q arrive as bytes. Output processing is left as the terminal had
// it, so '\n' still starts a new line. The settings in force at the first call are saved
// (only one terminal is ever managed). False if `fd` is not a terminal.
bool enterRawMode(int fd = 0);

// Puts the saved settings back if raw mode is on; does nothing otherwise. Idempotent and
// async-signal-safe (only tcsetattr), so signal handlers and atexit may call it.
void restoreTerminal();

// Whether raw mode is in force.
bool rawModeActive();

// Applies raw mode again if it is meant to be in force (after the process was stopped and
// continued, when the shell may have changed the settings). Async-signal-safe.
void reapplyRawMode();

}  // namespace console::platform
