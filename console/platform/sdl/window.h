// The real screen: an SDL2 window that shows the 640x480 sixteen-colour picture and turns
// its keys into PC keys.
//
// Supports: exact palette colours, whole-number scaling of the 4:3 picture with a black
// border (the window starts at 640x480 and can be made larger; Alt+Enter toggles desktop full
// screen), keys and text input as PC key texts (see window_keys.h), Ctrl+Break, Pause and
// Ctrl+Num Lock, closing the window, and losing the display (the X server gone or the
// window killed: a DisplayLost key, and close() then leaves the display alone).
// Lacks: any screen mode but the graphics one; the text screen stays on the terminal.
// Configured by CONSOLE_VIDEO=window, the default in a build with SDL, and the
// environment's display (DISPLAY, WAYLAND_DISPLAY); SDL_VIDEODRIVER, when
// set, picks SDL's video driver instead. Without any of them open() fails, rather than let
// SDL fall back to an invisible display.
// SDL_FRAMEBUFFER_ACCELERATION, when set, chooses how SDL backs the window's surface;
// otherwise it is SDL's plain surface, without OpenGL (see Video in window.cpp).
// Depends on: SDL2's video subsystem, started with SDL_InitSubSystem(SDL_INIT_VIDEO) on the
// window's thread; other subsystems (audio) are left alone. SDL's signal handlers are
// turned off (SDL_HINT_NO_SIGNAL_HANDLERS): the console handles signals itself.
//
// The window lives on a thread of its own, so that it keeps refreshing and taking keys
// while the program draws, sleeps or waits for sound. update() only copies what differs
// from the picture handed over before, and wakes the thread only when something does; the
// window's thread shows the latest one, copying only the rectangle that changed since the
// picture shown: a lone change at once, a stream of changes at the display's refresh rate
// (60 a second where it reports none). Between those it sleeps on the X connection until
// an event, a changed picture, its frame or the close is due (for a stream of pictures,
// once a frame); under another video driver it looks at its events every few milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/platform/platform.h"
#include "console/platform/sdl/window_keys.h"

union SDL_Event;

namespace console::platform {

class Window : public Display {
public:
    // Whether a window can be opened: the display named by the environment answers. SDL's
    // video stays started for the window that follows, which opens on it.
    static bool canShow(std::string& why);

    Window();
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Starts the window's thread and waits until the window is up, showing black; false
    // with a one-line reason when no window can be opened.
    bool open(const std::string& title, std::string& why) override;
    // Takes a copy of the 640x480 palette indices; shown within one frame. A picture equal
    // to the one handed over before costs a comparison and wakes nothing.
    void update(const std::uint8_t* pixels, const Area& changed) override;
    // Closes the window and ends its thread; any later call does nothing.
    void close() override;
    // Keys typed into the window; `wake` runs on the window's thread after each one.
    KeySource* keys() override { return &keys_; }
    void setWake(std::function<void()> wake) override { keys_.setWakeHook(std::move(wake)); }

    // The palette indices of the picture last presented; false when the window is not open.
    bool snapshot(std::vector<std::uint8_t>& indices) const;
    // Frames presented since open (the first one, black, is presented by open itself).
    std::uint64_t framesShown() const;

private:
    struct Shared;
    struct Loop;  // the window thread's own state while the window is up

    // The window's thread: opens the window, then handles events and presents pictures
    // until close().
    void run(std::string title);
    void runWindow(const std::string& title);
    // The connection to the display broke (on the window's thread): hands the program a
    // DisplayLost key, or fails the open under way.
    void lose();
    // One window or key event.
    void handle(Loop& loop, const SDL_Event& event);
    // Presents the latest picture (or presents again after an expose) if its frame is due;
    // false when there was nothing to present.
    bool presentIfDue(Loop& loop);
    // Sleeps until an event comes, a picture's frame is due, or update() or close() cuts
    // the sleep short.
    void waitForWork(Loop& loop);

    WindowKeys keys_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace console::platform
