// Standard input and output as the text console: pipes, files, a closed descriptor and a
// pseudo-terminal's raw mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "console/platform/terminal/terminal_mode.h"
#include "console/platform/terminal/text_console.h"

namespace console::platform {
namespace {

constexpr int kNo = TextConsole::kNoInput;
constexpr int kEnd = TextConsole::kEndOfInput;

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe() { closeRead(), closeWrite(); }
    void closeRead() { if (fd[0] >= 0) ::close(fd[0]); fd[0] = -1; }
    void closeWrite() { if (fd[1] >= 0) ::close(fd[1]); fd[1] = -1; }
    void put(const std::string& s) { ASSERT_EQ(::write(fd[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
};

std::string drain(int fd) {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
}

TEST(TerminalConsole, ReadsAPipeOneByteAtATimeWithoutWaiting) {
    Pipe in;
    StdioConsole console(in.fd[0], 1);
    EXPECT_TRUE(console.inputRedirected());
    EXPECT_EQ(console.readInput(), kNo) << "empty pipe";
    in.put("a\r\xF0");
    EXPECT_EQ(console.readInput(), 'a');
    EXPECT_EQ(console.readInput(), '\r');
    EXPECT_EQ(console.readInput(), 0xF0) << "bytes above 127 come back as they are";
    EXPECT_EQ(console.readInput(), kNo);
    EXPECT_EQ(console.readInput(), kNo);
    in.put("z");
    EXPECT_EQ(console.readInput(), 'z');
    in.closeWrite();
    EXPECT_EQ(console.readInput(), kEnd);
    EXPECT_EQ(console.readInput(), kEnd) << "the end stays the end";
}

TEST(TerminalConsole, ReadsAFileToItsEnd) {
    char path[] = "/tmp/terminal_input_XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "12\n\x80\xAF";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::lseek(fd, 0, SEEK_SET);
    StdioConsole console(fd, 1);
    EXPECT_TRUE(console.inputRedirected());
    std::string got;
    int c;
    while ((c = console.readInput()) >= 0) got += static_cast<char>(c);
    EXPECT_EQ(c, kEnd);
    EXPECT_EQ(got, text);
    ::close(fd);
    ::unlink(path);

    int null = ::open("/dev/null", O_RDONLY);
    StdioConsole empty(null, 1);
    EXPECT_FALSE(empty.inputRedirected());
    EXPECT_EQ(empty.readInput(), kEnd);
    ::close(null);
}

bool closedInputIsNoInput() {
    StdioConsole console;
    bool ok = !console.inputRedirected() && console.readInput() == kEnd && console.readInput() == kEnd;
    console.setBreakChecking(false);  // nothing to switch, nothing to break
    console.setBreakChecking(true);
    return ok;
}

// No standard input at all is not redirected input: the keys then come from the window.
TEST(TerminalConsole, ClosedStandardInputIsNotRedirected) {
    EXPECT_EXIT(
        {
            ::close(0);
            std::_Exit(closedInputIsNoInput() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TerminalConsole, WritesEveryByteUnchangedThroughPartialWrites) {
    // More than a pipe holds, through a non-blocking descriptor and a slow reader: the
    // short writes and EAGAIN must all be carried on from where they stopped.
    Pipe out;
    ASSERT_EQ(::fcntl(out.fd[1], F_SETFL, O_NONBLOCK), 0);
    std::string text;
    for (int i = 0; i < 300000; ++i) text += static_cast<char>(i % 251 + 1);
    text += "\n\x80\xFF\n";
    std::string got;
    std::thread reader([&] { got = drain(out.fd[0]); });
    {
        StdioConsole console(0, out.fd[1]);
        EXPECT_TRUE(console.outputRedirected());
        console.write(text);
        console.write("");
    }
    out.closeWrite();
    reader.join();
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "the bytes differ";
}

TEST(TerminalConsole, TerminalIsNotRedirected) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    StdioConsole console(slave, slave);
    EXPECT_FALSE(console.inputRedirected());
    EXPECT_FALSE(console.outputRedirected());
    ::close(slave);
    ::close(master);
}

// What is wrong with the terminal's settings, or "" when nothing is.
std::string rawModeFaults(const termios& t, const termios& before) {
    std::string faults;
    if (t.c_lflag & ICANON) faults += " ICANON";
    if (t.c_lflag & ECHO) faults += " ECHO";
    if (t.c_lflag & ISIG) faults += " ISIG";
    if (t.c_iflag & IXON) faults += " IXON";
    if (t.c_iflag & ICRNL) faults += " ICRNL";
    if (t.c_oflag != before.c_oflag) faults += " output-settings-changed";
    return faults;
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Switches a pseudo-terminal to raw mode and back, twice over; "" when all went right.
std::string rawModeRoundTrip() {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return " openpty";
    termios before{}, now{};
    ::tcgetattr(slave, &before);
    StdioConsole console(slave, slave);
    console.setBreakChecking(false);
    console.setBreakChecking(false);
    ::tcgetattr(slave, &now);
    std::string faults = rawModeFaults(now, before);
    // Ctrl+C arrives as a byte instead of a signal, Enter as 13.
    if (::write(master, "\x03\r", 2) != 2) faults += " write";
    unsigned char got[2] = {};
    if (::read(slave, got, 2) != 2 || got[0] != 3 || got[1] != 13) faults += " keys-not-raw";
    console.setBreakChecking(true);
    console.setBreakChecking(true);
    ::tcgetattr(slave, &now);
    if (!sameSettings(now, before)) faults += " not-restored";
    console.setBreakChecking(false);  // and once more, from the restored state
    ::tcgetattr(slave, &now);
    faults += rawModeFaults(now, before);
    restoreTerminal();
    restoreTerminal();
    ::tcgetattr(slave, &now);
    if (!sameSettings(now, before)) faults += " not-restored-again";
    if (rawModeActive()) faults += " still-active";
    return faults;
}

// Raw mode is process-wide state, so it is tried in a child process.
TEST(TerminalConsole, BreakCheckingOffIsRawModeAndOnRestoresTheExactSettings) {
    EXPECT_EXIT(
        {
            std::string faults = rawModeRoundTrip();
            std::fprintf(stderr, "faults:%s\n", faults.c_str());
            std::_Exit(faults.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "faults:\n");
}

TEST(TerminalConsole, BreakCheckingOnRedirectedInputChangesNothing) {
    Pipe in;
    StdioConsole console(in.fd[0], in.fd[1]);
    console.setBreakChecking(false);
    EXPECT_FALSE(rawModeActive());
    console.setBreakChecking(true);
}

}  // namespace
}  // namespace console::platform
