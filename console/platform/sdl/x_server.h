// What the window needs of its X server beyond what SDL tells: the end of the connection,
// its descriptor (to sleep on), and the size the server really gave the window. Xlib is reached by name at run time, in
// the library SDL itself loads; under any other video driver these do nothing.
#pragma once

#include <functional>

struct SDL_Window;

namespace console::platform::xserver {

// From the next X call on, a broken connection to the X server (the server gone, or the
// client killed by it) calls `lost` on the thread that found it, in place of Xlib's own
// handler, which ends the process with status 1. That thread then never returns into
// Xlib: it sleeps until the process ends. Call before SDL's video opens the display; an
// empty `lost` leaves only the sleep. Only threads that may sleep for good may talk to X.
void watchConnection(std::function<void()> lost);

// The size of the window on the X server: SDL assumes that a full-screen request was
// granted, which without a window manager it never is. False where the window is not an
// X11 window.
bool windowSize(SDL_Window* window, int& w, int& h);

// The descriptor of the connection SDL reads the window's events from: readable when an
// event comes and when the connection breaks. -1 where the window is not an X11 window.
int connectionFd(SDL_Window* window);

}  // namespace console::platform::xserver
