// The real window on an X server of its own (Xvfb): the picture it shows, read back with a
// screenshot, the keys it passes on when xdotool types into it, and closing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/platform/sdl/window.h"
#include "console/screen/palette.h"
#include "xvfb_session.h"

namespace console::platform {
namespace {

using namespace console::xvfb;
using Kind = KeyEvent::Kind;
constexpr int kWidth = 640, kHeight = 480;

// Sets an environment variable for the scope of a test.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvSetting() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// All sixteen colours: sixteen bars above, one-pixel diagonal stripes below, and a
// single-pixel checkerboard in one corner, which any smoothing or off-by-one scaling smears.
std::vector<std::uint8_t> testPicture(int shift) {
    std::vector<std::uint8_t> p(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int c = y < 240 ? x / 40 : (x + 3 * y) % 16;
            if (x < 64 && y < 64) c = (x + y) % 2 ? 15 : 1;
            p[y * kWidth + x] = static_cast<std::uint8_t>((c + shift) % 16);
        }
    return p;
}

// The picture as it should appear in a window of the given size: scaled by a whole
// number, centred, with black around it.
std::string mismatch(const Rgb& shot, const std::vector<std::uint8_t>& picture, int windowW, int windowH) {
    if (shot.width != windowW || shot.height != windowH)
        return "shot is " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
    const int scale = std::max(1, std::min(windowW / kWidth, windowH / kHeight));
    const int left = (windowW - kWidth * scale) / 2, top = (windowH - kHeight * scale) / 2;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < windowH; ++y)
        for (int x = 0; x < windowW; ++x) {
            const int px = (x - left) / scale, py = (y - top) / scale;
            const bool inside = x >= left && y >= top && px < kWidth && py < kHeight;
            const std::uint32_t want = paletteRgb(inside ? picture[py * kWidth + px] : 0);
            const std::uint32_t got = shot.pixels[std::size_t(y) * windowW + x];
            if (got == want) continue;
            if (wrong++ == 0) {
                char at[96];
                std::snprintf(at, sizeof at, "first at (%d,%d): got #%06X want #%06X", x, y, got, want);
                first = at;
            }
        }
    return wrong ? std::to_string(wrong) + " pixels differ, " + first : "";
}

class WindowOnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"xdotool", "xwd"})
            if (!onPath(tool)) skipWhy_ = std::string(tool) + " is not installed";
        if (skipWhy_.empty()) server_ = XServer::start(skipWhy_);
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (!server_) GTEST_SKIP() << skipWhy_;
        display_.emplace("DISPLAY", server_->display().c_str());
        driver_.emplace("SDL_VIDEODRIVER", "x11");
        title_ = "windowtest" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        window_.setWake([this] { ++wakes_; });
        std::string why;
        ASSERT_TRUE(window_.open(title_, why)) << why;
        ASSERT_TRUE(waitFor([&] { return (id_ = server_->windowNamed(title_)) != ""; })) << "the window never appeared";
    }
    void TearDown() override { window_.close(); }

    std::string x(const std::string& command) const { return server_->x(command); }

    std::optional<Rgb> shot() const { return windowShot(*server_, id_); }

    // Waits until the window shows `picture` at the given size; the last mismatch if not.
    std::string waitForPicture(const std::vector<std::uint8_t>& picture, int w = kWidth, int h = kHeight) {
        std::string last = "no screenshot";
        waitFor([&] {
            if (const auto s = shot()) last = mismatch(*s, picture, w, h);
            return last.empty();
        });
        return last;
    }

    std::vector<KeyEvent> keysAfter(const std::string& xdotoolArgs, std::size_t count) {
        std::system(x("xdotool " + xdotoolArgs).c_str());
        std::vector<KeyEvent> got;
        waitFor([&] {
            window_.keys()->poll(0, got);
            return got.size() >= count;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // anything extra shows up too
        window_.keys()->poll(0, got);
        return got;
    }

    static inline std::optional<XServer> server_;
    static inline std::string skipWhy_;
    std::optional<EnvSetting> display_, driver_;
    Window window_;
    std::string title_, id_;
    std::atomic<int> wakes_{0};
};

TEST_F(WindowOnX, ShowsEachPictureInExactPaletteColours) {
    EXPECT_EQ(waitForPicture(std::vector<std::uint8_t>(kWidth * kHeight, 0)), "") << "black after open";
    for (int shift : {0, 7}) {
        const auto picture = testPicture(shift);
        window_.update(picture.data(), Area::whole());
        std::vector<std::uint8_t> shown;
        EXPECT_TRUE(waitFor([&] { return window_.snapshot(shown) && shown == picture; })) << "shift " << shift;
        EXPECT_EQ(waitForPicture(picture), "") << "shift " << shift;
    }
    // Then changes in small parts, handed over one after the other faster than the window
    // presents: what it shows is the whole picture with every part changed.
    auto picture = testPicture(7);
    for (const Area& part : {Area{100, 50, 130, 70}, Area{601, 2, 640, 3}, Area{0, 470, 9, 480}, Area{317, 200, 318, 201}}) {
        for (int y = part.top; y < part.bottom; ++y)
            for (int x = part.left; x < part.right; ++x) picture[std::size_t(y) * kWidth + x] = static_cast<std::uint8_t>(12 + (x + y) % 3);
        window_.update(picture.data(), part);
    }
    std::vector<std::uint8_t> shown;
    EXPECT_TRUE(waitFor([&] { return window_.snapshot(shown) && shown == picture; })) << "small parts";
    EXPECT_EQ(waitForPicture(picture), "") << "small parts";
}

TEST_F(WindowOnX, ScalesByWholeNumbersWithABlackBorder) {
    const auto picture = testPicture(3);
    window_.update(picture.data(), Area::whole());
    std::system(x("xdotool windowmove --sync " + id_ + " 0 0").c_str());  // all of it on the screen
    for (auto [w, h] : {std::pair{1300, 1000}, {1600, 1200}, {700, 500}}) {
        std::system(x("xdotool windowsize --sync " + id_ + " " + std::to_string(w) + " " + std::to_string(h)).c_str());
        EXPECT_EQ(waitForPicture(picture, w, h), "") << w << "x" << h;
    }
}

// The minimum size is a hint that a window manager may ignore: a smaller window shows the
// whole picture shrunk to fit, not its top left corner.
TEST_F(WindowOnX, ASmallerWindowShowsTheWholePictureShrunk) {
    // Sixteen bars of 40 pixels across the top half, colour 9 below.
    std::vector<std::uint8_t> picture(kWidth * kHeight, 9);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < kWidth; ++x) picture[y * kWidth + x] = static_cast<std::uint8_t>(x / 40);
    window_.update(picture.data(), Area::whole());
    std::system(x("xdotool windowmove --sync " + id_ + " 0 0").c_str());
    std::system(x("xdotool windowsize --sync " + id_ + " 320 240").c_str());
    // At half size each bar is 20 pixels wide; look at the middle of each, and below.
    std::string last = "no screenshot";
    const bool shown = waitFor([&] {
        const auto s = shot();
        if (!s) return false;
        if (s->width != 320 || s->height != 240) {
            last = "shot is " + std::to_string(s->width) + "x" + std::to_string(s->height);
            return false;
        }
        last.clear();
        for (int bar = 0; bar < 16; ++bar)
            if (s->pixels[std::size_t(60) * 320 + bar * 20 + 10] != paletteRgb(bar)) last += " bar " + std::to_string(bar);
        for (const int x : {5, 160, 314})
            if (s->pixels[std::size_t(180) * 320 + x] != paletteRgb(9)) last += " below at x=" + std::to_string(x);
        return last.empty();
    });
    EXPECT_TRUE(shown) << "wrong:" << last;
}

// Full screen needs a window manager; the test brings one if it is installed.
TEST_F(WindowOnX, AltEnterTogglesFullScreenAndIsNoKey) {
    if (!onPath("openbox") || !onPath("xprop")) GTEST_SKIP() << "no window manager (openbox, xprop) to go full screen with";
    struct StopManager {
        std::unique_ptr<Child> manager;
        ~StopManager() { manager->stop(); }
    } stopManager{startQuiet({"openbox", "--sm-disable"})};
    ASSERT_TRUE(waitFor([&] { return output(x("xprop -root _NET_SUPPORTING_WM_CHECK")).find("window id") != std::string::npos; }));
    // Managed (framed) and focused, so that the keys reach the window with Alt held.
    ASSERT_TRUE(waitFor([&] { return output(x("xprop -id " + id_ + " _NET_FRAME_EXTENTS")).find(" = ") != std::string::npos; }));
    ASSERT_TRUE(waitFor([&] {
        std::system(x("xdotool windowfocus --sync " + id_).c_str());
        return output(x("xdotool getwindowfocus")) == id_ + "\n";
    }));
    const auto picture = testPicture(5);
    window_.update(picture.data(), Area::whole());
    const auto size = [&] {
        const std::string g = output(x("xdotool getwindowgeometry " + id_));
        const auto at = g.find("Geometry: ");
        return at == std::string::npos ? std::string() : g.substr(at + 10, g.find('\n', at) - at - 10);
    };
    for (const char* expected : {"1600x1200", "640x480"}) {
        std::system(x("xdotool key alt+Return").c_str());
        EXPECT_TRUE(waitFor([&] { return size() == expected; })) << "wanted " << expected << ", is " << size();
        const int w = std::stoi(expected), h = std::stoi(std::strchr(expected, 'x') + 1);
        EXPECT_EQ(waitForPicture(picture, w, h), "") << expected;
    }
    std::vector<KeyEvent> got;
    window_.keys()->poll(0, got);
    EXPECT_TRUE(got.empty()) << got.size() << " keys passed on";
}

// Without a window manager nobody may grant the full screen: whatever size the window
// really has after each Alt+Enter, the picture fills it as at that size, and the second
// Alt+Enter brings back the window as it was.
TEST_F(WindowOnX, AltEnterWithoutAWindowManagerKeepsThePictureWhole) {
    // A window manager would have framed the window (the full-screen test's has gone).
    ASSERT_EQ(output(x("xprop -id " + id_ + " _NET_FRAME_EXTENTS")).find(" = "), std::string::npos) << "a window manager runs";
    ASSERT_TRUE(waitFor([&] {
        std::system(x("xdotool windowfocus --sync " + id_).c_str());
        return output(x("xdotool getwindowfocus")) == id_ + "\n";
    }));
    const auto picture = testPicture(6);
    window_.update(picture.data(), Area::whole());
    ASSERT_EQ(waitForPicture(picture), "");
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE("Alt+Enter " + std::to_string(press));
        // The toggle has been made once the window presents again (its new surface, whole).
        const std::uint64_t before = window_.framesShown();
        std::system(x("xdotool key alt+Return").c_str());
        ASSERT_TRUE(waitFor([&] { return window_.framesShown() > before; })) << "Alt+Enter made no change";
        // The size the window really has, whatever SDL believes.
        std::string last = "no screenshot";
        EXPECT_TRUE(waitFor([&] {
            const auto s = shot();
            if (!s) return false;
            const std::string wrong = mismatch(*s, picture, s->width, s->height);
            last = std::to_string(s->width) + "x" + std::to_string(s->height) + ": " + wrong;
            return wrong.empty();
        })) << last;
        if (press == 2) {
            EXPECT_EQ(waitForPicture(picture), "") << "back in the window as it was";
        }
    }
    std::vector<KeyEvent> got;
    window_.keys()->poll(0, got);
    EXPECT_TRUE(got.empty()) << got.size() << " keys passed on";
}

TEST_F(WindowOnX, TurnsKeysIntoPcKeys) {
    std::system(x("xdotool windowfocus --sync " + id_).c_str());
    const std::vector<KeyEvent> expected = {
        KeyEvent::key("a"),        KeyEvent::key("A"),          KeyEvent::key(" "),
        KeyEvent::key("2"),        KeyEvent::key("\r"),         KeyEvent::key("\x1b"),
        KeyEvent::scan(59),        KeyEvent::scan(72),          KeyEvent::scan(83),
        KeyEvent::key("\x03"),     KeyEvent::scan(45),          KeyEvent::key("\xE4"),
        KeyEvent::of(Kind::Break), KeyEvent::of(Kind::Pause),   KeyEvent::of(Kind::Pause),
    };
    const auto got = keysAfter(
        "key --delay 20 a shift+a space 2 Return Escape F1 Up Delete ctrl+c alt+x Cyrillic_ef Shift_L Control_L "
        "ctrl+Pause Pause ctrl+Num_Lock",
        expected.size());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i].kind) << i;
        EXPECT_EQ(got[i].text, expected[i].text) << i;
    }
    EXPECT_GE(wakes_.load(), 1);
}

TEST_F(WindowOnX, AHeldKeyRepeatsButAHeldBreakCountsOnce) {
    std::system(x("xdotool windowfocus --sync " + id_).c_str());
    std::system(x("xdotool keydown a sleep 1.2 keyup a keydown ctrl+Pause sleep 1.2 keyup ctrl+Pause").c_str());
    std::vector<KeyEvent> got;
    waitFor([&] {
        window_.keys()->poll(0, got);
        return !got.empty() && got.back().kind == Kind::Break;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    window_.keys()->poll(0, got);
    ASSERT_GE(got.size(), 3u) << "no repeats";
    for (std::size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], KeyEvent::key("a")) << i;
    EXPECT_EQ(got.back(), KeyEvent::of(Kind::Break));
}

TEST_F(WindowOnX, ClosingTheWindowAsksTheProgramToEnd) {
    ASSERT_TRUE(sendWindowDelete(server_->display(), std::stoul(id_)));
    std::vector<KeyEvent> got;
    ASSERT_TRUE(waitFor([&] {
        window_.keys()->poll(0, got);
        return !got.empty();
    }));
    EXPECT_EQ(got, std::vector{KeyEvent::of(Kind::Close)});
    EXPECT_EQ(wakes_.load(), 1);
    window_.close();
    EXPECT_TRUE(waitFor([&] { return server_->windowNamed(title_).empty(); }));
    std::vector<std::uint8_t> shown;
    EXPECT_FALSE(window_.snapshot(shown));
    window_.close();  // a second close does nothing
}

// How often the window's thread has been woken (voluntary and involuntary context
// switches), read from /proc; -1 when no thread is called "window".
long windowThreadWakeups() {
    long total = -1;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "window") continue;
        std::ifstream status(task.path() / "status");
        total = std::max(total, 0L);
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Nothing to show and nothing typed: the window's thread sleeps, however often the program
// hands over the picture the window already shows. A changed picture still wakes it.
TEST_F(WindowOnX, SleepsWhileNothingChanges) {
    const auto picture = testPicture(5);
    window_.update(picture.data(), Area::whole());
    std::vector<std::uint8_t> shown;
    ASSERT_TRUE(waitFor([&] { return window_.snapshot(shown) && shown == picture; }));
    ASSERT_GE(windowThreadWakeups(), 0) << "no thread called window";
    // The window's own events (mapping, exposure) settle first: a quarter second without
    // more than a few wake-ups, which a thread that polls never has.
    ASSERT_TRUE(waitFor([&] {
        const long before = windowThreadWakeups();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return windowThreadWakeups() - before <= 3;
    }, std::chrono::seconds(20))) << "the window's thread never slept a quarter second";
    const struct {
        const char* what;
        int handovers;  // over one second
    } cases[] = {{"left alone", 0}, {"handed the picture it shows 100 times", 100}};
    for (const auto& c : cases) {
        const long before = windowThreadWakeups();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= c.handovers; ++i) {
            window_.update(picture.data(), Area::whole());
            std::this_thread::sleep_until(start + i * std::chrono::milliseconds(1000) / c.handovers);
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(1));
        EXPECT_LT(windowThreadWakeups() - before, 20) << c.what;
    }
    const long before = windowThreadWakeups();
    const auto changed = testPicture(6);
    window_.update(changed.data(), Area::whole());
    EXPECT_TRUE(waitFor([&] { return window_.snapshot(shown) && shown == changed; }));
    EXPECT_GT(windowThreadWakeups(), before) << "a changed picture";
}

TEST(WindowWithoutDisplay, OpenFailsWithAReason) {
    const struct {
        const char* display;
        const char* driver;
    } cases[] = {{nullptr, nullptr}, {":7777", nullptr}, {":7777", "x11"}};
    for (const auto& c : cases) {
        EnvSetting display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", nullptr), driver("SDL_VIDEODRIVER", c.driver);
        Window window;
        std::string why;
        EXPECT_FALSE(window.open("nowhere", why)) << (c.display ? c.display : "unset");
        EXPECT_NE(why, "");
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        window.close();
    }
}

}  // namespace
}  // namespace console::platform
