// The screen's lines, circles and arcs against SDL2_gfx drawing the same shapes on an 8-bit
// SDL surface (through SDL's software renderer, as SDL2_gfx draws), side by side in one run:
// each round times the console and then the peer on the same seeded shapes, and the ratio
// is taken round by round, so a busy machine slows both alike. Prints figures; asserts
// nothing.
//
//   drawing_peer_bench [rounds]     (default 7)
//
// Each row also gives the pixels one call lights on either side, counted the same way (on
// a cleared picture), to show that the two draw shapes of the same size.
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/screen/screen.h"
#include "figures.h"
#include "seeded_lines.h"

namespace {

using console::ColourIndex;
using console::Point;
using console::Screen;

using bench::at;
using bench::seededLines;
using bench::Spread;
using bench::spread;

// The sixteen colours at 8 bits a channel (6-bit levels 0, 21, 42, 63).
constexpr std::uint8_t kPalette[16][3] = {
    {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};

// One drawing call of a row on either side: op(i) draws the i-th shape in colour i % 16.
struct Row {
    std::string name;
    std::function<void(Screen&, int)> ours;
    std::function<void(SDL_Renderer*, int)> peer;
};

class Peer {
public:
    Peer() {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, console::kScreenWidth, console::kScreenHeight, 8, SDL_PIXELFORMAT_INDEX8);
        if (!surface_) return;
        SDL_Color colours[16];
        for (int i = 0; i < 16; ++i) colours[i] = {kPalette[i][0], kPalette[i][1], kPalette[i][2], 255};
        SDL_SetPaletteColors(surface_->format->palette, colours, 0, 16);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
    }
    ~Peer() {
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    bool ok() const { return renderer_ != nullptr; }
    SDL_Renderer* renderer() const { return renderer_; }
    void clear() {
        SDL_RenderFlush(renderer_);
        std::memset(surface_->pixels, 0, static_cast<std::size_t>(surface_->pitch) * surface_->h);
    }
    long lit() {
        SDL_RenderFlush(renderer_);
        const auto* p = static_cast<const std::uint8_t*>(surface_->pixels);
        long n = 0;
        for (int y = 0; y < surface_->h; ++y)
            for (int x = 0; x < surface_->w; ++x) n += p[y * surface_->pitch + x] != 0;
        return n;
    }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

long litOnScreen(const Screen& screen) {
    long n = 0;
    for (int i = 0; i < console::kScreenWidth * console::kScreenHeight; ++i) n += screen.pixels()[i] != 0;
    return n;
}

// Calls a second for `op` over batches of calls lasting about `seconds`; `finish` ends each
// batch inside the timing (SDL's renderer may hold drawing commands back until a flush).
template <class Op, class Finish>
double rate(Op&& op, Finish&& finish, double seconds, int& next) {
    using Clock = std::chrono::steady_clock;
    long calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 256; ++i) op(next++);
        finish();
        calls += 256;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(calls) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (SDL_Init(0) != 0) {
        std::fprintf(stderr, "drawing_peer_bench: SDL does not start: %s\n", SDL_GetError());
        return 1;
    }
    Peer peer;
    if (!peer.ok()) {
        std::fprintf(stderr, "drawing_peer_bench: no software renderer on an 8-bit surface: %s\n", SDL_GetError());
        return 1;
    }
    SDL_version linked;
    SDL_GetVersion(&linked);

    const auto lines = seededLines();
    auto colour = [](int i) { return kPalette[i % 16]; };
    std::vector<Row> rows;
    rows.push_back({"lines, 1024 seeded",
                    [&](Screen& s, int i) {
                        const auto& [a, b] = lines[static_cast<std::size_t>(i) % lines.size()];
                        s.drawLine(a, b, static_cast<ColourIndex>(i % 16));
                    },
                    [&](SDL_Renderer* r, int i) {
                        const auto& [a, b] = lines[static_cast<std::size_t>(i) % lines.size()];
                        const auto* c = colour(i);
                        lineRGBA(r, a.x, a.y, b.x, b.y, c[0], c[1], c[2], 255);
                    }});
    for (int radius : {5, 50, 200}) {
        rows.push_back({"circles, radius " + std::to_string(radius),
                        [radius](Screen& s, int i) {
                            s.drawCircle(at(320, 240), static_cast<float>(radius), static_cast<ColourIndex>(i % 16), {}, {});
                        },
                        [radius, colour](SDL_Renderer* r, int i) {
                            const auto* c = colour(i);
                            circleRGBA(r, 320, 240, static_cast<Sint16>(radius), c[0], c[1], c[2], 255);
                        }});
    }
    // The scenes' hair: radius 51..56 from angle 0 to 3 radians counterclockwise, the upper
    // half and a little more. SDL2_gfx counts degrees clockwise on the screen: 188 to 360.
    rows.push_back({"arcs, radius 51..56",
                    [](Screen& s, int i) {
                        s.drawCircle(at(500, 200), static_cast<float>(51 + i % 6), static_cast<ColourIndex>(i % 16), 0.0f, 3.0f);
                    },
                    [colour](SDL_Renderer* r, int i) {
                        const auto* c = colour(i);
                        arcRGBA(r, 500, 200, static_cast<Sint16>(51 + i % 6), 188, 360, c[0], c[1], c[2], 255);
                    }});

    std::printf("console Screen against SDL2_gfx (SDL %d.%d.%d, software renderer on an 8-bit surface), %d rounds\n",
                linked.major, linked.minor, linked.patch, rounds);
    std::printf("%-20s %8s %8s   %-30s %-30s %s\n", "", "pixels", "pixels", "console calls/s", "SDL2_gfx calls/s",
                "ratio console / SDL2_gfx");
    std::printf("%-20s %8s %8s   %-30s %-30s %s\n", "", "console", "SDL2_gfx", "min / median / max", "min / median / max",
                "min / median / max");
    for (const Row& row : rows) {
        // The pixels a call lights, each call alone on a cleared picture, colour 15.
        Screen screen;
        screen.enterGraphics();
        long oursLit = 0, peerLit = 0;
        constexpr int kSamples = 64;
        for (int i = 0; i < kSamples; ++i) {
            screen.clear();
            row.ours(screen, i * 16 + 15);
            oursLit += litOnScreen(screen);
            peer.clear();
            row.peer(peer.renderer(), i * 16 + 15);
            peerLit += peer.lit();
        }
        std::vector<double> ours, theirs, ratios;
        int nextOurs = 0, nextPeer = 0;
        for (int round = 0; round < rounds; ++round) {
            ours.push_back(rate([&](int i) { row.ours(screen, i); }, [] {}, 0.2, nextOurs));
            theirs.push_back(rate([&](int i) { row.peer(peer.renderer(), i); }, [&] { SDL_RenderFlush(peer.renderer()); }, 0.2,
                                  nextPeer));
            ratios.push_back(ours.back() / theirs.back());
        }
        const Spread o = spread(ours), t = spread(theirs), q = spread(ratios);
        std::printf("%-20s %8.1f %8.1f   %8.3gM %8.3gM %8.3gM   %8.3gM %8.3gM %8.3gM   %6.2f %6.2f %6.2f\n", row.name.c_str(),
                    static_cast<double>(oursLit) / kSamples, static_cast<double>(peerLit) / kSamples, o.min / 1e6, o.median / 1e6,
                    o.max / 1e6, t.min / 1e6, t.median / 1e6, t.max / 1e6, q.min, q.median, q.max);
    }
    SDL_Quit();
    return 0;
}
