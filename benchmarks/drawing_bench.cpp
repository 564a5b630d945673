// Drawing throughput of the screen: lines, circles and arcs, a whole scene frame, and
// printLine text, each with the pixels it lights a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "console/screen/screen.h"
#include "seeded_lines.h"

namespace {

using console::ColourIndex;
using console::Point;
using console::Screen;

using bench::at;

void reportPixels(benchmark::State& state, const Screen& screen, std::uint64_t litBefore) {
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(screen.pixelsLit() - litBefore), benchmark::Counter::kIsRate);
}

// Lines of every slope across the screen, a quarter of them with ends off the screen.
void BM_Lines(benchmark::State& state) {
    Screen screen;
    screen.enterGraphics();
    const auto lines = bench::seededLines();
    const std::uint64_t before = screen.pixelsLit();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = lines[i++ % lines.size()];
        screen.drawLine(a, b, static_cast<ColourIndex>(i % 16));
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    reportPixels(state, screen, before);
}
BENCHMARK(BM_Lines);

// Full circles of the given radius around the middle of the screen.
void BM_Circles(benchmark::State& state) {
    Screen screen;
    screen.enterGraphics();
    const auto radius = static_cast<float>(state.range(0));
    const std::uint64_t before = screen.pixelsLit();
    int colour = 0;
    for (auto _ : state) screen.drawCircle(at(320, 240), radius, static_cast<ColourIndex>(++colour % 16), {}, {});
    state.counters["circles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    reportPixels(state, screen, before);
}
BENCHMARK(BM_Circles)->Arg(5)->Arg(50)->Arg(200);

// Arcs like the scenes' hair: radius 51..56, angle 0 to 3.
void BM_Arcs(benchmark::State& state) {
    Screen screen;
    screen.enterGraphics();
    const std::uint64_t before = screen.pixelsLit();
    int n = 0;
    for (auto _ : state) {
        screen.drawCircle(at(500, 200), static_cast<float>(51 + n % 6), static_cast<ColourIndex>(n % 16), 0.0f, 3.0f);
        ++n;
    }
    state.counters["circles/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    reportPixels(state, screen, before);
}
BENCHMARK(BM_Arcs);

// Two captions of 46 and 38 characters after a clear, as the closet scene prints them.
void BM_PrintLine(benchmark::State& state) {
    Screen screen;
    screen.enterGraphics();
    const std::string first(46, '\xa0');
    const std::string second = "To be knocked about closet press space";
    const std::uint64_t before = screen.pixelsLit();
    for (auto _ : state) {
        screen.clear();
        screen.printLine(first);
        screen.printLine(second);
    }
    state.counters["chars/s"] = benchmark::Counter(static_cast<double>(state.iterations() * (first.size() + second.size())),
                                                   benchmark::Counter::kIsRate);
    reportPixels(state, screen, before);
}
BENCHMARK(BM_PrintLine);

// printLine alone, on a screen whose window scrolls at every line.
void BM_PrintLineScrolling(benchmark::State& state) {
    Screen screen;
    screen.enterGraphics();
    const std::string text(80, 'x');
    for (int i = 0; i < 29; ++i) screen.printLine(text);
    for (auto _ : state) screen.printLine(text);
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * text.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrintLineScrolling);

}  // namespace

BENCHMARK_MAIN();
