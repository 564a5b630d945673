// A command run on a real terminal: a detached tmux session of a fixed size, on a tmux
// server of its own (its socket in a scratch folder), typed at with send-keys and read back
// with capture-pane. The pane's shell records the terminal settings (stty -g) before and
// after the command, and the command's exit status.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "program_runner.h"

namespace console::testing {

using namespace std::chrono_literals;

inline bool tmuxInstalled() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

class TmuxSession {
public:
    TmuxSession() : dir_(scratchDir("tmux").string()) {}
    ~TmuxSession() {
        if (started_) tmux("kill-server");
        std::filesystem::remove_all(dir_);
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // A folder for the command's own files; removed with the session.
    const std::string& dir() const { return dir_; }

    // Runs the shell command `command` in a new width x height pane. The pane stays open
    // after it (for capture-pane) until the session is destroyed.
    bool start(const std::string& command, int width = 80, int height = 24) {
        writeFile(dir_ + "/run.sh", "ulimit -c 0\n"
                                    "stty -g > " + dir_ + "/before\n" +
                                    command + "\n"
                                    "code=$?\n"
                                    "stty -g > " + dir_ + "/after\n"
                                    "echo $code > " + dir_ + "/status.part && mv " + dir_ + "/status.part " + dir_ + "/status\n"
                                    "sleep 30\n");
        started_ = tmux("new-session -d -s run -x " + std::to_string(width) + " -y " + std::to_string(height) +
                        " 'sh " + dir_ + "/run.sh'") == 0;
        return started_;
    }

    // Keys in send-keys syntax: key names (Enter, C-c, F5, 'C-\\') or literal text.
    bool send(const std::string& keys) { return tmux("send-keys -t run " + keys) == 0; }

    // What the pane shows, one line of text per row.
    std::string pane() { return commandOutput(tmuxCommand() + " capture-pane -t run -p"); }

    // The pane's terminal device, e.g. /dev/pts/3.
    std::string paneTty() {
        std::string tty = commandOutput(tmuxCommand() + " display-message -p -t run '#{pane_tty}'");
        while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
        return tty;
    }

    // The pane terminal's settings as `stty -a` shows them, read from outside while the
    // command runs.
    std::string settingsNow() { return commandOutput("stty -a -F " + paneTty() + " 2>/dev/null"); }

    bool ended() const { return !readFile(dir_ + "/status").empty(); }

    // Waits for the command to end, then checks its exit status and that the terminal
    // settings after it are those before it.
    // The ceiling leaves room for a sanitized program on a busy machine; one that waited for
    // a key would never end.
    void expectEndWithSettingsRestored(int exitCode, std::chrono::milliseconds limit = 20s) {
        ASSERT_TRUE(waitFor([&] { return ended(); }, limit)) << "the command did not end; the pane shows:\n" << pane();
        EXPECT_EQ(std::stoi(readFile(dir_ + "/status")), exitCode);
        const std::string before = readFile(dir_ + "/before"), after = readFile(dir_ + "/after");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(after, before) << "stty -g differs after the command";
    }

private:
    std::string tmuxCommand() const { return "env -u TMUX tmux -S " + dir_ + "/sock -f /dev/null"; }
    int tmux(const std::string& args) { return std::system((tmuxCommand() + " " + args + " > /dev/null 2>&1").c_str()); }

    std::string dir_;
    bool started_ = false;
};

}  // namespace console::testing
