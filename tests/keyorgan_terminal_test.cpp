// keyorgan on a real terminal and the real clock: keys typed into a tmux pane reach it, "0"
// ends it, the break chord and SIGTERM stop it, and every end puts the terminal back.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tmux_session.h"

namespace console::testing {
namespace {

class KeyorganTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
        const std::string dir = session_.dir();
        // The inner shell writes its process id, then becomes keyorgan.
        ASSERT_TRUE(session_.start("env -u CONSOLE_KEYS -u CONSOLE_SPEED CONSOLE_CLOCK=real CONSOLE_AUDIO=none "
                                   "CONSOLE_TRACE=" + dir + "/trace sh -c 'echo $$ > " + dir + "/pid.part && mv " + dir +
                                   "/pid.part " + dir + "/pid && exec \"$0\"' " + programPath("keyorgan")));
        ASSERT_TRUE(waitFor([&] { return !readFile(dir + "/pid").empty(); })) << session_.pane();
        pid_ = std::stoi(readFile(dir + "/pid"));
        // Keys typed before raw mode would be echoed and line-buffered by the terminal.
        ASSERT_TRUE(waitFor([&] {
            const std::string s = session_.settingsNow();
            return s.find("-icanon") != std::string::npos && s.find("-echo ") != std::string::npos;
        })) << "the pane never went into raw mode: " << session_.settingsNow();
    }

    void send(const std::string& keys) { ASSERT_TRUE(session_.send(keys)); }
    bool shown(const std::string& text) { return session_.pane().find(text) != std::string::npos; }
    bool alive() const { return ::kill(pid_, 0) == 0 && !session_.ended(); }
    // The trace is complete once the program has ended.
    std::vector<TraceLine> trace() const { return readTrace(session_.dir() + "/trace"); }
    std::string exitHow() const {
        const auto exits = eventsOf(trace(), "exit");
        return exits.size() == 1 ? exits[0].field("how") : "";
    }

    TmuxSession session_;
    int pid_ = 0;
};

TEST_F(KeyorganTerminal, TypedKeysPlayNotesAndZeroEnds) {
    send("1 g 6");
    send("0");
    session_.expectEndWithSettingsRestored(0);
    const auto events = trace();
    std::string keys;
    for (const auto& e : eventsOf(events, "key")) keys += e.field("key");
    EXPECT_EQ(keys, "\"1\"\"g\"\"6\"\"0\"");
    std::vector<long> divisors;
    for (const auto& e : eventsOf(events, "queue"))
        if (e.number("kind") == 1) divisors.push_back(e.number("divisor"));
    EXPECT_EQ(divisors, (std::vector<long>{1139, 2711}));
    EXPECT_EQ(exitHow(), "\"end\"");
    // Nothing was echoed and nothing written: the pane is as blank as it started.
    EXPECT_EQ(session_.pane().find_first_not_of("\n "), std::string::npos) << session_.pane();
}

TEST_F(KeyorganTerminal, BreakChordStopsAndWaitsForAKey) {
    send("'C-\\'");
    ASSERT_TRUE(waitFor([&] { return shown("*Break*\nHit any key to return to system"); })) << session_.pane();
    // Past the busy pause (keys typed during it are discarded), it is still waiting.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(alive()) << session_.pane();
    send("x");
    session_.expectEndWithSettingsRestored(0);
    EXPECT_EQ(exitHow(), "\"break\"");
    // The texts stay on the screen after the end.
    EXPECT_TRUE(shown("*Break*\nHit any key to return to system")) << session_.pane();
}

TEST_F(KeyorganTerminal, SigtermEndsAtOnceWithoutWaiting) {
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    session_.expectEndWithSettingsRestored(0);
    // The terminal may show the program's last output a moment after the program ended.
    EXPECT_TRUE(waitFor([&] { return shown("*Break*"); })) << session_.pane();
    EXPECT_FALSE(shown("Hit any key")) << session_.pane();
    EXPECT_EQ(exitHow(), "\"hangup\"");
}

}  // namespace
}  // namespace console::testing
