// Every input kept for the fuzz targets (their seed corpora, the inputs that once broke a
// property, and the slowest inputs known) goes through the same checks in the normal suite,
// and the range checks themselves flag what they must.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"

namespace console::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path(TEST_DATA_DIR) / ".." / ".." / "fuzz";

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Target {
    const char* name;
    std::string (*check)(Input);
};

const Target kTargets[] = {{"fuzz_music", checkMusic}, {"fuzz_drawing", checkDrawing}};

TEST(FuzzRegression, EveryKeptInputPassesItsTargetsChecks) {
    for (const Target& target : kTargets) {
        int seeds = 0;
        for (const char* folder : {"corpus", "regressions", "worst_case"}) {
            const fs::path dir = kFuzzDir / folder / target.name;
            if (!fs::is_directory(dir)) continue;
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (!entry.is_regular_file()) continue;
                const std::vector<std::uint8_t> data = readFile(entry.path());
                EXPECT_EQ(target.check(data), "") << entry.path();
                if (std::string(folder) == "corpus") ++seeds;
            }
        }
        EXPECT_GT(seeds, 0) << "no seed inputs for " << target.name << " in " << kFuzzDir;
    }
}

TEST(FuzzRegression, RangeChecksFlagValuesOutOfRange) {
    MusicState good;
    EXPECT_EQ(musicStateFault(good), "");
    const struct {
        int tempo, length, octave;
    } badStates[] = {{31, 4, 4}, {256, 4, 4}, {120, 0, 4}, {120, 65, 4}, {120, 4, -1}, {120, 4, 7}};
    for (const auto& b : badStates) {
        MusicState s;
        s.tempo = b.tempo;
        s.length = b.length;
        s.octave = b.octave;
        EXPECT_NE(musicStateFault(s), "") << b.tempo << " " << b.length << " " << b.octave;
    }

    using Kind = MusicCommand::Kind;
    const struct {
        MusicCommand command;
        bool fine;
    } commands[] = {
        {{Kind::Note, 65, 5}, true},      {{Kind::Note, 7902, 65535}, true}, {{Kind::Pause, 0, 94}, true},
        {{Kind::Setting, 0, 0}, true},    {{Kind::Note, 64, 200}, false},    {{Kind::Note, 7903, 200}, false},
        {{Kind::Note, 440, 0}, false},    {{Kind::Note, 440, 65536}, false}, {{Kind::Pause, 440, 200}, false},
        {{Kind::Setting, 0, 200}, false},
    };
    for (const auto& c : commands) {
        EXPECT_EQ(musicCommandFault(c.command).empty(), c.fine)
            << int(c.command.kind) << " " << c.command.frequency << " " << c.command.units;
    }

    std::vector<std::uint8_t> pixels(1000, 15);
    EXPECT_EQ(pixelFault(pixels.data(), pixels.size()), "");
    pixels[997] = 16;  // past the last whole group of eight
    EXPECT_NE(pixelFault(pixels.data(), pixels.size()), "");
    pixels[997] = 0;
    pixels[3] = 0x80;
    EXPECT_NE(pixelFault(pixels.data(), pixels.size()), "");
}

}  // namespace
}  // namespace console::fuzz
