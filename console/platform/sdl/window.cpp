#include "console/platform/sdl/window.h"

#include <SDL.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "console/platform/sdl/x_server.h"
#include "console/screen/palette.h"

namespace console::platform {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

using Steady = std::chrono::steady_clock;

// How often the window's thread looks at its keys and window events where it cannot sleep
// on the display's connection, and for a while after each event: SDL applies a focus change
// 200 ms after it came and reads an input method's text from a connection of its own.
constexpr Steady::duration kEventPoll = std::chrono::milliseconds(4);
constexpr Steady::duration kAfterEvent = std::chrono::milliseconds(250);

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

// Copies the pixels of `area` from one picture to another.
void copyArea(const std::uint8_t* from, std::uint8_t* to, const Area& area) {
    for (int y = area.top; y < area.bottom; ++y) {
        const std::size_t at = std::size_t(y) * kWidth + std::size_t(area.left);
        std::memcpy(to + at, from + at, std::size_t(area.right - area.left));
    }
}

// The window's SDL objects, torn down in order, with the video subsystem they stand on.
//
// The picture goes to the window's own surface. Where SDL would back that surface with a
// renderer it first loads OpenGL to ask whether a GPU is there; under a display without one
// the software GL then costs most of the processor time and most of the memory of the
// program. So the surface is SDL's plain one, the display's shared memory on X11, unless
// SDL_FRAMEBUFFER_ACCELERATION says otherwise (a setting in the environment wins over ours).
struct Video {
    SDL_Window* window = nullptr;
    // The whole picture in 32-bit RGB, for a window surface that is not 32-bit or a window
    // smaller than the picture, where SDL's scaled blit does the work.
    SDL_Surface* rgb = nullptr;
    bool initialised = false;
    // The window surface the picture was last drawn on whole, and the part of it that the
    // window really shows; another one (after a resize or the full screen) is drawn on
    // whole again.
    SDL_Surface* drawnOn = nullptr;
    int drawnW = 0, drawnH = 0;

    ~Video() {
        if (rgb) SDL_FreeSurface(rgb);
        if (window) SDL_DestroyWindow(window);
        if (initialised) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Empty on success, otherwise what failed.
    // `lost` runs when the connection to the display breaks (see xserver::watchConnection).
    std::string create(const std::string& title, std::function<void()> lost) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // signals are the console's business
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (const std::string why = chooseDriver(); !why.empty()) return why;
        xserver::watchConnection(std::move(lost));
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return displayTried() + ": " + SDL_GetError();
        initialised = true;
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                                  SDL_WINDOW_RESIZABLE);
        if (!window) return std::string("cannot create a window: ") + SDL_GetError();
        SDL_SetWindowMinimumSize(window, kWidth, kHeight);
        if (!SDL_GetWindowSurface(window)) return std::string("cannot draw in the window: ") + SDL_GetError();
        rgb = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_XRGB8888);
        if (!rgb) return std::string("cannot make the window's picture: ") + SDL_GetError();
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

    // Shows `part` of the picture (palette indices); a window surface that is new since the
    // last call gets the whole picture and its black border. False when there is no surface.
    // The picture goes into the part of the surface the window shows: all of it, unless
    // SDL took a full-screen request as granted that no window manager granted, and the
    // window kept its size inside a surface made for the whole screen.
    bool present(const std::vector<std::uint8_t>& indices, SDL_Rect part) {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return false;
        // Asked of the server only for a new surface or after a window event (invalidate).
        const bool whole = surface != drawnOn;
        SDL_Rect area{0, 0, drawnW, drawnH};
        if (whole) {
            area = {0, 0, surface->w, surface->h};
            if (int w = 0, h = 0; xserver::windowSize(window, w, h)) area = {0, 0, std::min(w, area.w), std::min(h, area.h)};
            part = {0, 0, kWidth, kHeight};
        }
        if (part.w <= 0 || part.h <= 0) return true;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
        if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        const int scale = std::min(area.w / kWidth, area.h / kHeight);
        SDL_Rect shown{};
        if (scale >= 1 && surface->format->BytesPerPixel == 4) {
            shown = copyScaled(indices, part, surface, area, scale);
        } else {
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            shown = blitScaled(indices, part, surface, area, scale);
        }
        if (SDL_MUSTLOCK(surface) && surface->locked) SDL_UnlockSurface(surface);
        if (whole) shown = {0, 0, surface->w, surface->h};
        if (SDL_UpdateWindowSurfaceRects(window, &shown, 1) != 0) return false;
        drawnOn = surface;
        drawnW = area.w;
        drawnH = area.h;
        return true;
    }

    // Forgets what the window shows, so that the next present draws all of it.
    void invalidate() { drawnOn = nullptr; }

    void toggleFullScreen() {
        const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

private:
    // The picture grown by a whole number and centred: each index becomes `scale` pixels of
    // its exact colour, and each row is copied down `scale` times.
    static SDL_Rect copyScaled(const std::vector<std::uint8_t>& indices, SDL_Rect part, SDL_Surface* surface, SDL_Rect area,
                               int scale) {
        std::array<std::uint32_t, 16> colour{};
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t c = paletteRgb(i);
            colour[i] = SDL_MapRGB(surface->format, std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c));
        }
        const int left = (area.w - kWidth * scale) / 2, top = (area.h - kHeight * scale) / 2;
        const std::size_t rowBytes = std::size_t(part.w) * scale * 4;
        for (int y = part.y; y < part.y + part.h; ++y) {
            auto* first = static_cast<std::uint8_t*>(surface->pixels) + std::ptrdiff_t(top + y * scale) * surface->pitch +
                          std::ptrdiff_t(left + part.x * scale) * 4;
            auto* out = reinterpret_cast<std::uint32_t*>(first);
            const std::uint8_t* src = indices.data() + std::size_t(y) * kWidth + part.x;
            if (scale == 1) {
                for (int x = 0; x < part.w; ++x) out[x] = colour[src[x] & 15];
            } else {
                for (int x = 0; x < part.w; ++x, out += scale) std::fill_n(out, scale, colour[src[x] & 15]);
            }
            for (int k = 1; k < scale; ++k) std::memcpy(first + std::ptrdiff_t(k) * surface->pitch, first, rowBytes);
        }
        return {left + part.x * scale, top + part.y * scale, part.w * scale, part.h * scale};
    }

    // Any other surface: through the 32-bit picture and SDL's blit, scaled by a whole number
    // or, in a window smaller than the picture, shrunk to fit with its shape kept.
    SDL_Rect blitScaled(const std::vector<std::uint8_t>& indices, SDL_Rect part, SDL_Surface* surface, SDL_Rect area,
                        int scale) {
        for (int y = part.y; y < part.y + part.h; ++y) {
            auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(rgb->pixels) + std::ptrdiff_t(y) * rgb->pitch);
            const std::uint8_t* src = indices.data() + std::size_t(y) * kWidth;
            for (int x = part.x; x < part.x + part.w; ++x) out[x] = paletteRgb(src[x] & 15);
        }
        SDL_Rect target{};
        if (scale >= 1) {
            target = {(area.w - kWidth * scale) / 2, (area.h - kHeight * scale) / 2, kWidth * scale, kHeight * scale};
        } else {
            // Shrinking loses pixels anyway; the whole picture is blitted so that the ones
            // kept are the same whatever changed.
            const double fit = std::min(double(area.w) / kWidth, double(area.h) / kHeight);
            const int w = std::max(1, int(kWidth * fit)), h = std::max(1, int(kHeight * fit));
            target = {(area.w - w) / 2, (area.h - h) / 2, w, h};
            part = {0, 0, kWidth, kHeight};
        }
        SDL_Rect to{target.x + part.x * target.w / kWidth, target.y + part.y * target.h / kHeight, 0, 0};
        to.w = target.x + (part.x + part.w) * target.w / kWidth - to.x;
        to.h = target.y + (part.y + part.h) * target.h / kHeight - to.y;
        SDL_Rect from = part;
        SDL_BlitScaled(rgb, &from, surface, &to);
        return to;
    }
};

}  // namespace

bool Window::canShow(std::string& why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (const std::string none = chooseDriver(); !none.empty()) return why = none, false;
    // SDL's video starts on a thread of its own, as the window's does: a display that goes
    // away in the middle leaves that thread asleep in Xlib, and the program free to refuse.
    struct Check {
        std::mutex lock;
        std::condition_variable over;
        bool done = false, lost = false;
        std::string why;
    };
    const auto check = std::make_shared<Check>();
    xserver::watchConnection([check] {
        std::lock_guard hold(check->lock);
        check->lost = check->done = true;
        check->over.notify_all();
    });
    std::thread([check] {
        std::string failed;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) failed = displayTried() + ": " + SDL_GetError();
        std::lock_guard hold(check->lock);
        check->why = failed;
        check->done = true;
        check->over.notify_all();
    }).detach();
    {
        std::unique_lock wait(check->lock);
        check->over.wait(wait, [&] { return check->done; });
        why = check->lost ? displayTried() + ": the display went away" : check->why;
    }
    xserver::watchConnection({});
    return why.empty();
}

struct Window::Shared {
    // The latest picture from update(); the window's thread takes the `pending` part of it,
    // where it changed since the last take, when `dirty`.
    std::mutex pictureLock;
    std::vector<std::uint8_t> handed = std::vector<std::uint8_t>(kPixels, 0);
    Area pending;
    bool dirty = false;
    // The window's thread sleeps on the display's connection and on `wakeFd` (or, without
    // a connection to sleep on, on `wakeup`); a new picture or the close wakes it. (SDL's
    // own wake-up of an event wait sends an X message from the waking thread, which can
    // fail with an X error as the window goes, and would leave the program's thread stuck
    // in Xlib when the display is lost.)
    std::condition_variable wakeup;
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    bool woken = false;  // under pictureLock
    void wake() {
        woken = true;
        wakeup.notify_one();
        const std::uint64_t one = 1;
        if (wakeFd >= 0 && write(wakeFd, &one, sizeof one) < 0) {
            // The counter is full only if nobody read it: the thread is awake anyway.
        }
    }
    // Where the thread sleeps on descriptors, a picture handed over before its frame is due
    // sets `frameTimer` to the frame: the thread wakes once for it, not for the picture and
    // again for the frame. (steady_clock is CLOCK_MONOTONIC.)
    const int frameTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    bool onDescriptors = false;     // under pictureLock
    Steady::time_point nextFrame;   // under pictureLock: the earliest the next present may come
    void wakeAt(Steady::time_point at) {
        if (!onDescriptors || frameTimer < 0 || at <= Steady::now()) return wake();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
        const itimerspec when{{0, 0}, {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
        if (timerfd_settime(frameTimer, TFD_TIMER_ABSTIME, &when, nullptr) != 0) wake();
    }
    ~Shared() {
        if (wakeFd >= 0) ::close(wakeFd);
        if (frameTimer >= 0) ::close(frameTimer);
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

    // The connection to the display broke: the window's thread is stuck in Xlib for good
    // (see xserver::watchConnection) and is left to the end of the process, not joined.
    std::atomic<bool> lost{false};
    // The window's thread has left Xlib for good, ended or stuck; close() waits for either.
    std::mutex endLock;
    std::condition_variable ended;
    bool done = false;  // under endLock

    std::atomic<bool> stop{false};
    std::thread thread;

    // Waits until the window's thread is done or lost, then joins it or leaves it behind.
    void finish() {
        {
            std::unique_lock wait(endLock);
            ended.wait(wait, [&] { return done || lost; });
        }
        if (lost) thread.detach();
        else thread.join();
    }
};

Window::Window() : shared_(std::make_unique<Shared>()) {}

Window::~Window() { close(); }

bool Window::open(const std::string& title, std::string& why) {
    Shared& s = *shared_;
    if (s.thread.joinable()) return true;
    if (s.lost) return why = "cannot open a window (the display was lost)", false;
    s.stop = false;
    s.done = false;
    s.startDone = false;
    s.startError.clear();
    s.frames = 0;
    std::fill(s.shown.begin(), s.shown.end(), 0);
    {
        std::lock_guard hold(s.pictureLock);
        std::fill(s.handed.begin(), s.handed.end(), 0);
        s.pending = {};
        s.dirty = false;
        s.onDescriptors = false;
        s.nextFrame = {};
    }
    s.thread = std::thread(&Window::run, this, title);
    std::unique_lock wait(s.startLock);
    s.started.wait(wait, [&] { return s.startDone; });
    if (s.startError.empty()) return true;
    why = "cannot open a window (" + s.startError + ")";
    wait.unlock();
    s.finish();
    return false;
}

void Window::update(const std::uint8_t* pixels, const Area& changed) {
    Shared& s = *shared_;
    std::lock_guard hold(s.pictureLock);
    // A picture drawn over itself (a still figure redrawn in a loop) hands over nothing
    // new: the window's thread is not woken for it.
    const Area differs = differingArea(pixels, s.handed.data(), changed);
    if (differs.empty()) return;
    copyArea(pixels, s.handed.data(), differs);
    s.pending.join(differs);
    if (!s.dirty) s.wakeAt(s.nextFrame);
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
    s.finish();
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
    // The display's connection, to sleep on until an event comes; -1: look every kEventPoll.
    int connection = -1;
    Steady::time_point lastEvent = lastPresent - kAfterEvent;
    std::vector<std::uint8_t> incoming = std::vector<std::uint8_t>(kPixels, 0);
    bool redraw = false;       // the window needs presenting again (exposed, resized)
    bool waiting = false;      // a picture or a redraw waits for its frame
    bool swallowText = false;  // the key just pressed was handled; drop the text it types
    bool closeSent = false;
};

void Window::run(std::string title) {
    Shared& s = *shared_;
    pthread_setname_np(pthread_self(), "window");
    runWindow(title);
    xserver::watchConnection({});
    std::lock_guard hold(s.endLock);
    s.done = true;
    s.ended.notify_all();
}

void Window::lose() {
    // On the window's thread, inside Xlib: the program ends at its next step, as for a
    // closed window, and nothing here touches the display again.
    Shared& s = *shared_;
    if (s.lost.exchange(true)) return;
    {
        std::lock_guard hold(s.shownLock);
        s.live = false;
    }
    bool starting = false;
    {
        std::lock_guard hold(s.startLock);
        starting = !s.startDone;
        if (starting) {
            s.startError = "the display was lost";
            s.startDone = true;
            s.started.notify_all();
        }
    }
    if (!starting) keys_.deliver(KeyEvent::of(KeyEvent::Kind::DisplayLost));
    std::lock_guard hold(s.endLock);
    s.ended.notify_all();
}

void Window::runWindow(const std::string& title) {
    Shared& s = *shared_;
    Video video;
    {
        const std::string error = video.create(title, [this] { lose(); });
        if (error.empty()) {
            video.present(s.shown, {0, 0, kWidth, kHeight});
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
    if (s.wakeFd >= 0) loop.connection = xserver::connectionFd(video.window);
    {
        std::lock_guard hold(s.pictureLock);
        s.onDescriptors = loop.connection >= 0;
    }
    while (!s.stop) {
        // Every event Xlib has read is taken first, so that the sleep below on the
        // connection misses none (a present may read some while it waits for the server).
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            handle(loop, e);
            loop.lastEvent = Steady::now();
        }
        loop.now = Steady::now();
        if (presentIfDue(loop)) continue;
        waitForWork(loop);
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
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: sendClose(); break;
        // Only what shows the window anew, or at another size, is drawn again; focus,
        // the pointer and moves change nothing in it.
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: loop.redraw = true; break;
        default: break;
        }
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
        const PcKeyPress press = windowKeyPress(key);
        const auto event = pcKeyEvent(press);
        // The text SDL sends after a key that means something, or one typed with Ctrl or
        // Alt held (Ctrl+Alt with punctuation types some), is no key.
        loop.swallowText = event.has_value() || press.ctrl || press.alt;
        // A held key repeats; a held break or pause key counts once.
        if (event && (event->kind == KeyEvent::Kind::Key || !e.key.repeat)) keys_.deliver(*event);
        break;
    }
    case SDL_TEXTINPUT:
        if (!loop.swallowText)
            for (KeyEvent& key : textKeys(e.text.text)) keys_.deliver(std::move(key));
        loop.swallowText = false;
        break;
    default: break;
    }
}

bool Window::presentIfDue(Loop& loop) {
    Shared& s = *shared_;
    const bool due = loop.now >= loop.lastPresent + loop.period;
    bool fresh = false;
    Area taken;
    loop.waiting = loop.redraw;
    {
        std::lock_guard hold(s.pictureLock);
        if (s.dirty && due) {
            // `incoming` equals `handed` outside the part that changed since the last take.
            copyArea(s.handed.data(), loop.incoming.data(), s.pending);
            taken = s.pending;
            s.pending = {};
            s.dirty = false;
            fresh = true;
        }
        if (due && (fresh || loop.redraw)) s.nextFrame = loop.now + loop.period;
        loop.waiting = loop.waiting || s.dirty;
    }
    // Only the part that changed since the picture shown goes to the window. A program that
    // draws the same picture over itself (a still scene redrawn in a loop) changes nothing:
    // nothing to convert or present. (Only this thread writes `shown`, and `incoming` equals
    // it outside what was taken.)
    SDL_Rect part{};
    if (fresh) {
        const Area differs = differingArea(loop.incoming.data(), s.shown.data(), taken);
        if (!differs.empty()) part = {differs.left, differs.top, differs.width(), differs.height()};
    }
    if (part.w == 0) fresh = false;
    if (!due || !(fresh || loop.redraw)) return false;
    if (loop.redraw) loop.video.invalidate();
    loop.video.present(fresh ? loop.incoming : s.shown, part);
    if (fresh) {
        std::lock_guard hold(s.shownLock);
        copyArea(loop.incoming.data(), s.shown.data(), {part.x, part.y, part.x + part.w, part.y + part.h});
    }
    ++s.frames;
    loop.redraw = false;
    loop.lastPresent = loop.now;
    return true;
}

void Window::waitForWork(Loop& loop) {
    // The thread sleeps until an event comes on the display's connection, update() or
    // close() wakes it, or a picture waiting for its frame is due. Shortly after an event,
    // and where there is no connection to sleep on, it also looks every few milliseconds.
    Shared& s = *shared_;
    std::unique_lock hold(s.pictureLock);
    const bool polling = loop.connection < 0 || loop.now < loop.lastEvent + kAfterEvent;
    const Steady::time_point never = Steady::time_point::max();
    const Steady::time_point look = polling ? loop.now + kEventPoll : never;
    const Steady::time_point until = loop.waiting ? std::min(look, loop.lastPresent + loop.period) : look;
    if (loop.connection < 0) {
        s.wakeup.wait_until(hold, until, [&] { return s.woken || s.stop; });
        s.woken = false;
        return;
    }
    if (s.woken || s.stop) {
        s.woken = false;
        return;
    }
    hold.unlock();
    timespec timeout{};
    if (until != never) {
        const auto left = std::max(until - Steady::now(), Steady::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    pollfd watched[3] = {{loop.connection, POLLIN, 0}, {s.wakeFd, POLLIN, 0}, {s.frameTimer, POLLIN, 0}};
    ppoll(watched, s.frameTimer >= 0 ? 3 : 2, until == never ? nullptr : &timeout, nullptr);
    std::uint64_t count = 0;
    for (const int fd : {s.wakeFd, s.frameTimer})
        if (fd >= 0 && read(fd, &count, sizeof count) < 0) {
            // Nothing came on this one: the sleep ended for another.
        }
    hold.lock();
    s.woken = false;
}

}  // namespace console::platform
