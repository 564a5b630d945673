// An X server of a test's own (Xvfb) and the X tools the window tests drive it with:
// xdotool to find, focus and type into windows, xwd to read a window back as RGB, and
// WM_DELETE_WINDOW sent the way a window manager's close button sends it.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher.h"

namespace console::xvfb {

using Steady = std::chrono::steady_clock;
using testing::Child;
using testing::commandOutput;
using testing::onPath;
using testing::waitFor;

// The standard output of a shell command; its errors go nowhere.
inline std::string output(const std::string& command) { return commandOutput(command + " 2>/dev/null"); }

// A tool started for the test with the test's environment, stopped (SIGTERM) when the
// object goes; its output goes nowhere.
inline std::unique_ptr<Child> startQuiet(const std::vector<std::string>& argv, int keepFd = -1) {
    return std::make_unique<Child>(testing::Launch{.argv = argv, .keepFd = keepFd});
}

// An Xvfb server on the first free display from :90; it writes its number to a pipe when
// it accepts connections. It does not reset when its last client leaves (a reset refuses
// connections for a moment). Stopped when the object goes.
class XServer {
public:
    static std::optional<XServer> start(std::string& why, const std::string& screen = "1600x1200x24") {
        if (!onPath("Xvfb")) {
            why = "Xvfb is not installed";
            return std::nullopt;
        }
        for (int number = 90; number < 130; ++number) {
            if (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) continue;
            int ready[2];
            if (pipe(ready) != 0) break;
            const std::string name = ":" + std::to_string(number);
            auto server = startQuiet(
                {"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset", "-displayfd",
                 std::to_string(ready[1])},
                ready[1]);
            close(ready[1]);
            std::string said;
            pollfd wait{ready[0], POLLIN, 0};
            const auto end = Steady::now() + std::chrono::seconds(10);
            while (said.find('\n') == std::string::npos && Steady::now() < end && poll(&wait, 1, 100) >= 0) {
                if (!(wait.revents & (POLLIN | POLLHUP))) continue;
                char c[64];
                const ssize_t n = read(ready[0], c, sizeof c);
                if (n <= 0) break;  // the server gave up: the display is taken
                said.append(c, static_cast<std::size_t>(n));
            }
            close(ready[0]);
            if (said.find('\n') != std::string::npos) return XServer(std::move(server), name);
            server->stop();
        }
        why = "no Xvfb display could be started on :90 to :129";
        return std::nullopt;
    }
    XServer(XServer&&) noexcept = default;
    XServer& operator=(XServer&&) noexcept = default;
    ~XServer() {
        if (server_) server_->stop();
    }

    const std::string& display() const { return display_; }
    // A shell command line that runs `command` on this server.
    std::string x(const std::string& command) const { return "DISPLAY=" + display_ + " " + command; }
    // The first window whose name is exactly `name`, "" when there is none.
    std::string windowNamed(const std::string& name) const {
        const std::string ids = output(x("xdotool search --name '^" + name + "$'"));
        return ids.substr(0, ids.find('\n'));
    }

private:
    XServer(std::unique_ptr<Child> server, std::string display) : server_(std::move(server)), display_(std::move(display)) {}
    std::unique_ptr<Child> server_;
    std::string display_;
};

// A screenshot: 0xRRGGBB row by row.
struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// A window dump as xwd writes it: a big-endian header, the window's name, the colour
// map, then the pixels as the server keeps them. Only true colour with 8 bits a channel.
inline std::optional<Rgb> parseXwd(const std::string& file) {
    const auto card32 = [&](std::size_t at) {
        const auto b = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(file[at + i])}; };
        return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    };
    if (file.size() < 100) return std::nullopt;
    const std::uint32_t headerSize = card32(0), version = card32(4), format = card32(8);
    const std::uint32_t width = card32(16), height = card32(20), byteOrder = card32(28);
    const std::uint32_t bitsPerPixel = card32(44), bytesPerLine = card32(48), colours = card32(76);
    const std::uint32_t masks[3] = {card32(56), card32(60), card32(64)};
    if (version != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0)
        return std::nullopt;
    for (std::uint32_t mask : masks)
        if (std::popcount(mask) != 8 || (mask >> std::countr_zero(mask)) != 0xFF) return std::nullopt;
    const std::size_t start = std::size_t{headerSize} + std::size_t{colours} * 12;
    const std::size_t bytes = bitsPerPixel / 8;
    if (file.size() < start + std::size_t{bytesPerLine} * height || bytesPerLine < width * bytes) return std::nullopt;
    Rgb rgb{static_cast<int>(width), static_cast<int>(height), std::vector<std::uint32_t>(std::size_t{width} * height)};
    if (bytes == 4 && byteOrder == 0 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF &&
        std::endian::native == std::endian::little) {  // the usual case, quickly
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint32_t* row = rgb.pixels.data() + std::size_t{y} * width;
            std::memcpy(row, file.data() + start + std::size_t{y} * bytesPerLine, std::size_t{width} * 4);
            for (std::uint32_t x = 0; x < width; ++x) row[x] &= 0xFFFFFF;
        }
        return rgb;
    }
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(file.data() + start + std::size_t{y} * bytesPerLine + x * bytes);
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < bytes; ++i)
                v |= std::uint32_t{p[i]} << (8 * (byteOrder == 0 ? i : bytes - 1 - i));
            std::uint32_t out = 0;
            for (std::uint32_t mask : masks) out = (out << 8) | ((v & mask) >> std::countr_zero(mask));
            rgb.pixels[std::size_t{y} * width + x] = out;
        }
    return rgb;
}

// What the window `id` shows, client area only.
inline std::optional<Rgb> windowShot(const XServer& server, const std::string& id) {
    return parseXwd(output(server.x("xwd -silent -id " + id)));
}

// Sends WM_DELETE_WINDOW, as a window manager's close button does. Xlib is opened at run
// time and its client message is laid out here rather than taken from its headers, whose
// macros (None, Bool, Status...) would leak into every test that includes this one.
inline bool sendWindowDelete(const std::string& display, unsigned long window) {
    struct ClientMessage {  // XClientMessageEvent
        int type;
        unsigned long serial;
        int sendEvent;
        void* display;
        unsigned long window;
        unsigned long messageType;
        int format;
        long data[5];
    };
    union Event {  // XEvent: XSendEvent copies all of it
        ClientMessage message;
        long pad[24];
    };
    constexpr int kClientMessage = 33;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    const auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    const auto atom = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(x11, "XInternAtom"));
    const auto send = reinterpret_cast<int (*)(void*, unsigned long, int, long, Event*)>(dlsym(x11, "XSendEvent"));
    const auto closeDisplay = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
    void* d = open && atom && send && closeDisplay ? open(display.c_str()) : nullptr;
    bool sent = false;
    if (d) {
        Event e{};
        e.message.type = kClientMessage;
        e.message.window = window;
        e.message.messageType = atom(d, "WM_PROTOCOLS", 0);
        e.message.format = 32;
        e.message.data[0] = static_cast<long>(atom(d, "WM_DELETE_WINDOW", 0));
        e.message.data[1] = 0;  // CurrentTime
        sent = send(d, window, 0, 0, &e) != 0;
        closeDisplay(d);  // flushes the event
    }
    dlclose(x11);
    return sent;
}

}  // namespace console::xvfb
