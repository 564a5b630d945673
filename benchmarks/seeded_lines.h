// The lines the drawing benchmarks time: 1024 lines of every slope across the screen, a
// quarter of them with ends off the screen, from a fixed seed, so that every benchmark and
// its peer draw the same ones.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "console/types.h"

namespace bench {

inline console::Point at(int x, int y) { return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}; }

inline std::vector<std::pair<console::Point, console::Point>> seededLines() {
    std::mt19937 random(1);
    std::vector<std::pair<console::Point, console::Point>> lines;
    for (int i = 0; i < 1024; ++i) {
        const bool off = i % 4 == 0;
        auto coordinate = [&](int size) {
            return off ? std::uniform_int_distribution<int>(-300, size + 300)(random)
                       : std::uniform_int_distribution<int>(0, size - 1)(random);
        };
        lines.push_back({at(coordinate(640), coordinate(480)), at(coordinate(640), coordinate(480))});
    }
    return lines;
}

}  // namespace bench
