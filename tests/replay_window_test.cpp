// A scene played live in a real window (an X server of the test's own, keys typed with
// xdotool) on the real clock, with CONSOLE_KEYLOG, then replayed from its log offscreen on
// the virtual clock: the two traces agree line for line, every call, sound entry and key at
// the same clock time, and every shot the live run took is the same picture, byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "program_runner.h"
#include "program_window.h"
#include "replay_check.h"
#include "xvfb_session.h"

namespace console::testing {
namespace {

using namespace console::xvfb;

class ReplayWindow : public ProgramWindow {
protected:
    void TearDown() override {
        program_.reset();
        ProgramWindow::TearDown();
    }

    // Starts the program live in a window, on a terminal of its own, and gives the window
    // the keyboard.
    void start(const std::string& name) {
        std::filesystem::create_directories(dir_.path / "live");
        program_.emplace(Launch{.argv = {programPath(name)},
                                .env = std::map<std::string, std::string>{
                                    {"DISPLAY", server_->display()},
                                    {"CONSOLE_CLOCK", "real"},
                                    {"CONSOLE_AUDIO", "none"},
                                    {"CONSOLE_KEYLOG", (dir_.path / "log").string()},
                                    {"CONSOLE_TRACE", (dir_.path / "live.jsonl").string()},
                                    {"CONSOLE_SHOTS", (dir_.path / "live").string()},
                                    {"HOME", dir_.path.string()}},
                                .terminal = true,
                                .limitSeconds = 120});
        std::string id;
        ASSERT_NO_FATAL_FAILURE(waitForWindow(name, *program_, id));
        ASSERT_NO_FATAL_FAILURE(giveKeyboard(name, id));
    }

    // The sound entries the live run has played so far. The trace grows by tens of
    // thousands of lines (every drawing call): it is searched, not parsed, so that the test
    // leaves the program the processor.
    std::size_t entries() const {
        const std::string trace = readFile(dir_.path / "live.jsonl");
        std::size_t n = 0;
        for (std::size_t at = 0; (at = trace.find("\"ev\":\"entry\"", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    // Whether the live run has played `count` entries within `limit`, looked at ten times a second.
    bool entriesWithin(std::size_t count, std::chrono::milliseconds limit) const {
        const auto until = Steady::now() + limit;
        while (entries() < count) {
            if (Steady::now() > until) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // Waits until the live trace has `count` more played sound entries than now.
    void waitForEntries(std::size_t count) {
        ASSERT_TRUE(entriesWithin(entries() + count, 30s))
            << "the sound did not go on; the keys so far:\n" << readFile(dir_.path / "log");
    }

    // The end of the live run, then its replay, compared.
    void expectTheReplayAgrees(const std::string& name) {
        ASSERT_TRUE(program_->waitEnd(30s)) << name << " did not end";
        EXPECT_EQ(program_->exitCode(), 0) << program_->terminalOutput();
        std::filesystem::create_directories(dir_.path / "replay");
        const ProcessResult replay = runProcess(programPath(name), {{"CONSOLE_CLOCK", "virtual"},
                                                                    {"CONSOLE_VIDEO", "offscreen"},
                                                                    {"CONSOLE_AUDIO", "none"},
                                                                    {"CONSOLE_KEYS", (dir_.path / "log").string()},
                                                                    {"CONSOLE_TRACE", (dir_.path / "replay.jsonl").string()},
                                                                    {"CONSOLE_SHOTS", (dir_.path / "replay").string()}});
        ASSERT_EQ(replay.exitCode, 0) << replay.output;
        const std::string log = readFile(dir_.path / "log");
        EXPECT_EQ(traceDifference(dir_.path / "live.jsonl", (dir_.path / "live").string(), dir_.path / "replay.jsonl",
                                  (dir_.path / "replay").string()),
                  "")
            << "the log:\n" << log;
        const auto shots = eventsOf(readTrace(dir_.path / "live.jsonl"), "shot");
        EXPECT_GE(shots.size(), 3u);
        for (std::size_t i = 1; i <= shots.size(); ++i) {
            char file[16];
            std::snprintf(file, sizeof file, "%04zu.png", i);
            const std::string live = readFile(dir_.path / "live" / file);
            EXPECT_FALSE(live.empty()) << file;
            EXPECT_TRUE(live == readFile(dir_.path / "replay" / file)) << "shot " << file << " differs";
        }
    }

    ScratchFolder dir_{"replay-window"};
    std::optional<Child> program_;
};

TEST_F(ReplayWindow, SawsceneLiveInAWindowReplaysToTheSameTraceAndPictures) {
    ASSERT_NO_FATAL_FAILURE(start("sawscene"));
    std::this_thread::sleep_for(300ms);
    type("space");
    ASSERT_NO_FATAL_FAILURE(waitForEntries(10));  // a few frames of the saw
    type("x");
    ASSERT_NO_FATAL_FAILURE(waitForEntries(4));
    type("space");
    ASSERT_NO_FATAL_FAILURE(expectTheReplayAgrees("sawscene"));
}

TEST_F(ReplayWindow, ClosetLiveInAWindowReplaysToTheSameTraceAndPictures) {
    ASSERT_NO_FATAL_FAILURE(start("closetfast"));
    std::this_thread::sleep_for(300ms);
    // The standing loop reads a key twice a frame, and a space that the test for the 2
    // reads is dropped: the space is typed again until the bump's tones sound.
    for (int bump = 0; bump < 2; ++bump) {
        const std::size_t before = entries();
        for (int spaces = 0; spaces < 10 && entries() < before + 3; ++spaces) {
            type("space");
            entriesWithin(before + 3, 5s);
        }
        ASSERT_GE(entries(), before + 3) << "no bump in ten spaces; the keys:\n" << readFile(dir_.path / "log");
    }
    type("space 2");
    // The 2 may miss the bump on a slow machine; a signal ends the run then, and is logged too.
    if (!program_->waitEnd(5s)) ::kill(program_->pid(), SIGTERM);
    ASSERT_NO_FATAL_FAILURE(expectTheReplayAgrees("closetfast"));
}

}  // namespace
}  // namespace console::testing
