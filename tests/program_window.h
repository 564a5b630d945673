// The set-up the tests of a built program in a real window share: an X server of the test's
// own (Xvfb, 1024x768), the program's window found and given the keyboard, and keys typed
// into it with xdotool. A test without xdotool, xwd or Xvfb skips with the reason.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "launcher.h"
#include "xvfb_session.h"

namespace console::xvfb {

class ProgramWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"xdotool", "xwd"})
            if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed";
        std::string why;
        server_ = XServer::start(why, "1024x768x24");
        if (!server_) GTEST_SKIP() << why;
    }
    void TearDown() override { server_.reset(); }

    // Waits until `program` shows a window named `name`, its id in `id`; fails if the
    // program ends first or none comes within 30 s.
    void waitForWindow(const std::string& name, Child& program, std::string& id) {
        using namespace std::chrono_literals;
        ASSERT_TRUE(waitFor([&] { return !(id = server_->windowNamed(name)).empty() || !program.running(); }, 30s))
            << "no window named " << name << " on " << server_->display() << "; its windows:\n"
            << output(server_->x("xwininfo -root -tree")) << name << " said: " << program.terminalOutput();
        ASSERT_FALSE(id.empty()) << name << " ended without a window; it said: " << program.terminalOutput();
    }

    // Gives the window named `name` the keyboard, its id in `id`. The renderer may put a
    // new window in place of the first one: it is looked for again until the one found has
    // the keyboard.
    void giveKeyboard(const std::string& name, std::string& id) {
        std::string focus;
        ASSERT_TRUE(waitFor([&] {
            id = server_->windowNamed(name);
            std::system(server_->x("xdotool windowfocus --sync " + id + " >/dev/null 2>&1").c_str());
            return (focus = output(server_->x("xdotool getwindowfocus"))) == id + "\n";
        })) << "the window " << id << " never got the keyboard; it is with " << focus;
    }

    // Keys in xdotool's names, typed into the focused window.
    void type(const std::string& keys) { std::system(server_->x("xdotool key " + keys + " >/dev/null 2>&1").c_str()); }

    std::optional<XServer> server_;
};

}  // namespace console::xvfb
