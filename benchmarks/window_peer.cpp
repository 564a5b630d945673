// The peer that window_bench sets the window against: a plain SDL program that shows a
// 640x480 sixteen-colour picture through the window's surface, with SDL's GL framebuffer
// off, until it is stopped.
//
//   window_peer full     60 pictures a second, each changing all its pixels, all of it shown
//   window_peer patch    60 pictures a second, each changing a 16x16 patch, only it shown
//   window_peer still    one picture, shown once; then it waits in SDL_WaitEvent
#include <SDL.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t stopped = 0;

}  // namespace

int main(int argc, char** argv) {
    const bool patch = argc > 1 && std::strcmp(argv[1], "patch") == 0;
    const bool still = argc > 1 && std::strcmp(argv[1], "still") == 0;
    // A still picture waits for events alone, and SIGTERM ends it there as it is.
    if (!still) std::signal(SIGTERM, [](int) { stopped = 1; });
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window_peer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("window_peer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface || surface->format->BytesPerPixel != 4) {
        std::fprintf(stderr, "window_peer: no 32-bit window surface: %s\n", SDL_GetError());
        return 1;
    }
    std::array<std::uint32_t, 16> colour{};
    for (int i = 0; i < 16; ++i) colour[i] = SDL_MapRGB(surface->format, (i & 4) ? 170 : 0, (i & 2) ? 170 : 0, (i & 1) ? 170 : 0);
    std::vector<std::uint8_t> picture(640 * 480);
    if (still) {
        for (int y = 0; y < 480; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch);
            for (int x = 0; x < 640; ++x) row[x] = colour[(x / 40) & 15];
        }
        SDL_UpdateWindowSurface(window);
        for (SDL_Event e; SDL_WaitEvent(&e) && e.type != SDL_QUIT;) {
        }
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 0;
    }
    const auto period = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    for (unsigned frame = 0; !stopped; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) stopped = 1;
        const SDL_Rect part = patch ? SDL_Rect{int(frame * 16 % 624), 240, 16, 16} : SDL_Rect{0, 0, 640, 480};
        for (int y = part.y; y < part.y + part.h; ++y)
            for (int x = part.x; x < part.x + part.w; ++x) picture[y * 640 + x] = std::uint8_t((x + y + frame) & 15);
        for (int y = part.y; y < part.y + part.h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch);
            for (int x = part.x; x < part.x + part.w; ++x) row[x] = colour[picture[y * 640 + x]];
        }
        SDL_UpdateWindowSurfaceRects(window, &part, 1);
        next += period;
        std::this_thread::sleep_until(next);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
