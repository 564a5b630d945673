// The terminal side on a real terminal: the test binary runs itself as a small key probe
// inside a detached tmux session, keys are typed with send-keys, and the pane's own shell
// records the terminal settings before and after with stty -g.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "console/platform/terminal/signals.h"
#include "console/platform/terminal/terminal_keys.h"
#include "console/platform/terminal/text_console.h"
#include "terminal_show_keys.h"
#include "tmux_session.h"

namespace console::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProbeVariable = "TERMINAL_TEST_PROBE";

// The probe: raw mode on, then one log line per key event, woken by the sources (a wait
// of ten seconds would make every check below time out if the wake did not work).
// "q" ends with the settings restored by the console, a Hangup ends through exit() alone,
// "x" raises SIGSEGV.
[[noreturn]] void runProbe(const char* logPath) {
    std::FILE* log = std::fopen(logPath, "w");
    if (!log) std::_Exit(3);
    std::setvbuf(log, nullptr, _IONBF, 0);
    StdioConsole console;
    installSignalHandlers();
    std::mutex lock;
    std::condition_variable woken;
    bool wake = false;
    auto wakeUp = [&] {
        std::lock_guard hold(lock);
        wake = true;
        woken.notify_all();
    };
    bool quit = false;
    {
        TerminalKeys keys(wakeUp);
        SignalKeys signals(wakeUp);
        console.setBreakChecking(false);
        console.write("first line\nsecond line\n");
        termios t{};
        ::tcgetattr(0, &t);
        std::fprintf(log, "ready %d icanon=%d echo=%d isig=%d ixon=%d\n", static_cast<int>(::getpid()),
                     !!(t.c_lflag & ICANON), !!(t.c_lflag & ECHO), !!(t.c_lflag & ISIG), !!(t.c_iflag & IXON));
        for (bool done = false; !done;) {
            {
                std::unique_lock hold(lock);
                woken.wait_for(hold, 10s, [&] { return wake; });
                wake = false;
            }
            std::vector<KeyEvent> got;
            keys.poll(0, got);
            signals.poll(0, got);
            for (const auto& e : got) {
                std::fprintf(log, "%s\n", terminal_test::showKeys({e}).c_str());
                if (e.kind == KeyEvent::Kind::Hangup) done = true;
                if (e.text == "q") quit = done = true;
                if (e.text == "x") ::raise(SIGSEGV);
            }
        }
    }
    if (quit) console.setBreakChecking(true);
    std::fprintf(log, "end\n");
    std::exit(0);
}

// Runs before the tests when the binary was started as the probe.
const bool kProbeStarted = [] {
    if (const char* log = std::getenv(kProbeVariable)) runProbe(log);
    return false;
}();

class TerminalSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(session_.start(std::string(kProbeVariable) + "=" + logPath() + " /proc/" +
                                   std::to_string(::getpid()) + "/exe"));
        ASSERT_TRUE(testing::waitFor([&] { return logged("ready"); })) << "the probe did not start";
        std::istringstream ready(log().substr(log().find("ready")));
        std::string word;
        ready >> word >> pid_;
    }

    void send(const std::string& keys) { ASSERT_TRUE(session_.send(keys)); }
    std::string logPath() const { return session_.dir() + "/log"; }
    std::string log() { return testing::readFile(logPath()); }
    bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
    std::string pane() { return session_.pane(); }
    void expectEndWithSettingsRestored(int exitCode) { session_.expectEndWithSettingsRestored(exitCode); }

    testing::TmuxSession session_;
    int pid_ = 0;
};

TEST_F(TerminalSession, KeysArriveAsKeyTextsInRawModeAndQuitRestores) {
    EXPECT_TRUE(logged("icanon=0 echo=0 isig=0 ixon=0")) << log();
    send("Escape");
    ASSERT_TRUE(testing::waitFor([&] { return logged("<27>\n"); })) << log();
    send("Up F5 F1 Home End PPage NPage DC IC M-f C-c 'C-\\' C-s Tab Enter BSpace '\xd0\xb6\xd0\x81'");  // and UTF-8 zhe, Yo
    const std::string expected =
        "<27>\n<0,72>\n<0,63>\n<0,59>\n<0,71>\n<0,79>\n<0,73>\n<0,81>\n<0,83>\n<0,82>\n<0,33>\n<3>\n<break>\n<pause>\n"
        "<9>\n<13>\n<8>\n<166>\n<240>\n";
    EXPECT_TRUE(testing::waitFor([&] { return logged(expected); })) << log();
    send("q");
    expectEndWithSettingsRestored(0);
    EXPECT_TRUE(logged("<113>\nend\n")) << log();
    // Output processing was left alone: each '\n' started a fresh line at the left edge.
    EXPECT_NE(pane().find("first line\nsecond line\n"), std::string::npos) << pane();
}

TEST_F(TerminalSession, SigtermIsAHangupAndExitRestores) {
    ASSERT_GT(pid_, 0);
    ::kill(pid_, SIGTERM);
    expectEndWithSettingsRestored(0);
    EXPECT_TRUE(logged("<hangup>\nend\n")) << log();
}

TEST_F(TerminalSession, CrashSignalRestoresAndStillKills) {
    send("x");
    expectEndWithSettingsRestored(128 + SIGSEGV);
    EXPECT_FALSE(logged("end")) << log();
}

}  // namespace
}  // namespace console::platform
