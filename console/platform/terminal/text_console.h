// Standard input and output as the text console.
//
// Supports: code page 866 bytes written unchanged and unbuffered; telling redirected input
// (a file, a pipe, a socket) and output from a terminal; redirected input read a byte at a
// time without waiting; Ctrl+C checking off as the terminal's raw mode, on as its saved
// settings. Lacks: any character conversion, and any change to the terminal's output
// settings, so text shows as it would outside the program.
// Configured by: nothing. Depends on: POSIX (fstat, poll, read, write, isatty, termios).
#pragma once

#include <string_view>

#include "console/platform/platform.h"

namespace console::platform {

class StdioConsole : public TextConsole {
public:
    // The descriptors are 0 and 1 in a program; tests hand in pipes and terminals.
    explicit StdioConsole(int inFd = 0, int outFd = 1) : in_(inFd), out_(outFd) {}

    // The bytes go out unchanged (they are code page 866) and at once.
    void write(std::string_view bytes) override;
    // Input from a file, a pipe or a socket (not a terminal, a device or nothing).
    bool inputRedirected() override;
    bool outputRedirected() override;
    // One byte of redirected input, never waiting: the byte, kNoInput while a pipe is
    // empty, kEndOfInput at its end or on an error (no standard input at all).
    int readInput() override;
    // On a terminal: off switches to raw keys for the run, on puts the saved settings back.
    void setBreakChecking(bool on) override;

private:
    int in_;
    int out_;
};

}  // namespace console::platform
