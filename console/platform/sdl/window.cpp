#include "console/platform/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "console/screen/palette.h"

namespace console::platform {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

using Steady = std::chrono::steady_clock;

// How often the window's thread looks at its keys and window events.
constexpr Steady::duration kEventPoll = std::chrono::milliseconds(4);

// Left to itself SDL falls back to an invisible offscreen "display"; unless SDL_VIDEODRIVER
// says otherwise, only the displays the environment names are tried. Empty when there is one.
std::string chooseDriver() {
    if (const char* chosen = std::getenv("SDL_VIDEODRIVER"); chosen && *chosen) return {};
    std::string drivers;
    if (const char* x = std::getenv("DISPLAY"); x && *x) drivers = "x11";
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    return {};
}

std::string displayTried() {
    if (const char* chosen = std::getenv("SDL_VIDEODRIVER"); chosen && *chosen)
        return std::string("cannot start the video driver ") + chosen;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return std::string("cannot connect to the display ") + (x && *x ? x : w ? w : "");
}

// The window's SDL objects, torn down in order, with the video subsystem they stand on.
struct Video {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool initialised = false;

    ~Video() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        if (initialised) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Empty on success, otherwise what failed.
    std::string create(const std::string& title) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // signals are the console's business
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        if (const std::string why = chooseDriver(); !why.empty()) return why;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return displayTried() + ": " + SDL_GetError();
        initialised = true;
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                                  SDL_WINDOW_RESIZABLE);
        if (!window) return std::string("cannot create a window: ") + SDL_GetError();
        SDL_SetWindowMinimumSize(window, kWidth, kHeight);
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) return std::string("cannot draw in the window: ") + SDL_GetError();
        SDL_RenderSetLogicalSize(renderer, kWidth, kHeight);
        SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        if (!texture) return std::string("cannot make the window's picture: ") + SDL_GetError();
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        return {};
    }

    Steady::duration framePeriod() const {
        SDL_DisplayMode mode{};
        int hz = 60;
        if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window), &mode) == 0 && mode.refresh_rate >= 30 &&
            mode.refresh_rate <= 240)
            hz = mode.refresh_rate;
        return std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1.0 / hz));
    }

    // Palette indices to the texture's exact RGB.
    void upload(const std::vector<std::uint8_t>& indices) {
        static const std::array<std::uint32_t, 16> argb = [] {
            std::array<std::uint32_t, 16> t{};
            for (int i = 0; i < 16; ++i) t[i] = 0xFF000000u | paletteRgb(i);
            return t;
        }();
        void* bytes = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &bytes, &pitch) != 0) return;
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(bytes) + std::ptrdiff_t{y} * pitch);
            const std::uint8_t* src = indices.data() + std::size_t(y) * kWidth;
            for (int x = 0; x < kWidth; ++x) row[x] = argb[src[x] & 15];
        }
        SDL_UnlockTexture(texture);
    }

    // A window at least 640x480 shows the picture grown by a whole number. One that the
    // window manager made smaller than that (the minimum size is only a hint) shows all of
    // it, shrunk to fit, rather than its top left corner.
    void fit() {
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) return;
        const SDL_bool whole = w >= kWidth && h >= kHeight ? SDL_TRUE : SDL_FALSE;
        if (SDL_RenderGetIntegerScale(renderer) != whole) SDL_RenderSetIntegerScale(renderer, whole);
    }

    void present() {
        fit();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }

    void toggleFullScreen() {
        const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
};

}  // namespace

struct Window::Shared {
    // The latest picture from update(), taken by the window's thread when `dirty`.
    std::mutex pictureLock;
    std::vector<std::uint8_t> handed = std::vector<std::uint8_t>(kPixels, 0);
    bool dirty = false;
    // The window's thread sleeps on this between looks at the window's events; a new
    // picture or the close cuts the sleep short. (SDL's own wake-up of an event wait sends
    // an X message to the window, which can fail with an X error as the window goes.)
    std::condition_variable wakeup;
    bool woken = false;  // under pictureLock
    void wake() {
        woken = true;
        wakeup.notify_one();
    }

    // The picture presented last; written by the window's thread.
    mutable std::mutex shownLock;
    std::vector<std::uint8_t> shown = std::vector<std::uint8_t>(kPixels, 0);
    std::atomic<std::uint64_t> frames{0};
    std::atomic<bool> live{false};

    // Opening: the window's thread reports whether the window came up.
    std::mutex startLock;
    std::condition_variable started;
    bool startDone = false;
    std::string startError;

    std::atomic<bool> stop{false};
    std::thread thread;
};

Window::Window() : shared_(std::make_unique<Shared>()) {}

Window::~Window() { close(); }

bool Window::open(const std::string& title, std::string& why) {
    Shared& s = *shared_;
    if (s.thread.joinable()) return true;
    s.stop = false;
    s.startDone = false;
    s.startError.clear();
    s.frames = 0;
    std::fill(s.shown.begin(), s.shown.end(), 0);
    s.thread = std::thread(&Window::run, this, title);
    std::unique_lock wait(s.startLock);
    s.started.wait(wait, [&] { return s.startDone; });
    if (s.startError.empty()) return true;
    why = "cannot open a window (" + s.startError + ")";
    wait.unlock();
    s.thread.join();
    return false;
}

void Window::update(const std::uint8_t* pixels) {
    Shared& s = *shared_;
    std::lock_guard hold(s.pictureLock);
    std::memcpy(s.handed.data(), pixels, kPixels);
    if (!s.dirty) s.wake();
    s.dirty = true;
}

void Window::close() {
    Shared& s = *shared_;
    if (!s.thread.joinable()) return;
    s.stop = true;
    {
        std::lock_guard hold(s.pictureLock);
        s.wake();
    }
    s.thread.join();
}

bool Window::snapshot(std::vector<std::uint8_t>& indices) const {
    const Shared& s = *shared_;
    std::lock_guard hold(s.shownLock);
    if (!s.live) return false;
    indices = s.shown;
    return true;
}

std::uint64_t Window::framesShown() const { return shared_->frames; }

struct Window::Loop {
    Video& video;
    // A new picture is presented as soon as it comes, but no sooner than one frame period
    // after the one before: busy drawing shows at the display's rate, a lone change at once.
    Steady::duration period;
    Steady::time_point lastPresent = Steady::now();
    Steady::time_point now = lastPresent;  // the time of this turn of the loop
    std::vector<std::uint8_t> incoming = std::vector<std::uint8_t>(kPixels, 0);
    bool redraw = false;       // the window needs presenting again (exposed, resized)
    bool waiting = false;      // a picture or a redraw waits for its frame
    bool swallowText = false;  // the key just pressed was handled; drop the text it types
    bool closeSent = false;
};

void Window::run(std::string title) {
    Shared& s = *shared_;
    Video video;
    {
        const std::string error = video.create(title);
        if (error.empty()) {
            video.upload(s.shown);
            video.present();
            s.frames = 1;
            s.live = true;
        }
        std::lock_guard hold(s.startLock);
        s.startError = error;
        s.startDone = true;
        s.started.notify_all();
        if (!error.empty()) return;
    }
    SDL_StartTextInput();

    Loop loop{video, video.framePeriod()};
    while (!s.stop) {
        loop.now = Steady::now();
        if (presentIfDue(loop)) continue;
        waitForWork(loop);
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(loop, e);
    }

    std::lock_guard hold(s.shownLock);
    s.live = false;
}

void Window::handle(Loop& loop, const SDL_Event& e) {
    const auto sendClose = [&] {
        if (!loop.closeSent) keys_.deliver(KeyEvent::of(KeyEvent::Kind::Close));
        loop.closeSent = true;
    };
    switch (e.type) {
    case SDL_QUIT: sendClose(); break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) sendClose();
        else loop.redraw = true;
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        loop.video.upload(shared_->shown);
        loop.redraw = true;
        break;
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = e.key.keysym;
        const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
        if (enter && (key.mod & KMOD_ALT)) {
            if (!e.key.repeat) loop.video.toggleFullScreen();
            loop.swallowText = true;
            loop.redraw = true;
            break;
        }
        const auto event = mapKey(key);
        loop.swallowText = event.has_value() || (key.mod & (KMOD_CTRL | KMOD_LALT)) != 0;
        // A held key repeats; a held break or pause key counts once.
        if (event && (event->kind == KeyEvent::Kind::Key || !e.key.repeat)) keys_.deliver(*event);
        break;
    }
    case SDL_TEXTINPUT:
        if (!loop.swallowText)
            for (KeyEvent& key : keysFromText(e.text.text)) keys_.deliver(std::move(key));
        loop.swallowText = false;
        break;
    default: break;
    }
}

bool Window::presentIfDue(Loop& loop) {
    Shared& s = *shared_;
    const bool due = loop.now >= loop.lastPresent + loop.period;
    bool fresh = false;
    loop.waiting = loop.redraw;
    {
        std::lock_guard hold(s.pictureLock);
        if (s.dirty && due) {
            loop.incoming.swap(s.handed);
            s.dirty = false;
            fresh = true;
        }
        loop.waiting = loop.waiting || s.dirty;
    }
    if (fresh && !loop.redraw) {
        // A program that draws the same picture over itself (a still scene redrawn in a
        // loop) changes nothing on the screen: nothing to convert or present.
        std::lock_guard hold(s.shownLock);
        if (loop.incoming == s.shown) fresh = false;
    }
    if (!due || !(fresh || loop.redraw)) return false;
    if (fresh) loop.video.upload(loop.incoming);
    loop.video.present();
    if (fresh) {
        std::lock_guard hold(s.shownLock);
        s.shown.swap(loop.incoming);
    }
    ++s.frames;
    loop.redraw = false;
    loop.lastPresent = loop.now;
    return true;
}

void Window::waitForWork(Loop& loop) {
    // Keys and window events are looked at every few milliseconds; a picture waiting for
    // its frame wakes the thread when the frame is due.
    Shared& s = *shared_;
    std::unique_lock hold(s.pictureLock);
    const Steady::time_point look = loop.now + kEventPoll;
    const Steady::time_point until = loop.waiting ? std::min(look, loop.lastPresent + loop.period) : look;
    s.wakeup.wait_until(hold, until, [&] { return s.woken || s.stop; });
    s.woken = false;
}

}  // namespace console::platform
