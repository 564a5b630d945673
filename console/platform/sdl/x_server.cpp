#include "console/platform/sdl/x_server.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace console::platform::xserver {

namespace {

// Xlib, loaded here if SDL has not loaded it yet (SDL then gets the same library): one
// library in the process, whose I/O error handler is global. Never unloaded.
void* xlib() {
    static void* const library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    return library;
}

std::mutex watchLock;
std::function<void()> onLost;  // under watchLock

int connectionBroken(Display*) {
    {
        std::lock_guard hold(watchLock);
        if (onLost) onLost();
    }
    // Returning would let Xlib exit the process; every later call on the connection would
    // fail again. The run ends on the program's thread, through its exit sequence.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void watchConnection(std::function<void()> lost) {
    using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
    void* library = xlib();
    const auto set = library ? reinterpret_cast<SetHandler>(dlsym(library, "XSetIOErrorHandler")) : nullptr;
    if (!set) return;
    std::lock_guard hold(watchLock);
    onLost = std::move(lost);
    set(connectionBroken);
}

bool windowSize(SDL_Window* window, int& w, int& h) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    using GetGeometry = Status (*)(Display*, Drawable, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    void* library = xlib();
    const auto get = library ? reinterpret_cast<GetGeometry>(dlsym(library, "XGetGeometry")) : nullptr;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!get || !get(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border, &depth))
        return false;
    w = static_cast<int>(width);
    h = static_cast<int>(height);
    return true;
}

int connectionFd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    using ConnectionNumber = int (*)(Display*);
    void* library = xlib();
    const auto number = library ? reinterpret_cast<ConnectionNumber>(dlsym(library, "XConnectionNumber")) : nullptr;
    return number ? number(info.info.x11.display) : -1;
}

}  // namespace console::platform::xserver
