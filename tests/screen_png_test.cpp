// PNG files of the screen, the palette's 8-bit colours, and a reviewed picture of a scene.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/screen/palette.h"
#include "console/screen/png.h"
#include "console/screen/screen.h"
#include "reference/picture_check.h"

namespace console {
namespace {

// The levels 0, 21, 42 and 63 become 0, 85, 170 and 255, and the integer division leaves no
// remainder for them. Entry 6, (42, 21, 0), becomes (170, 85, 0), which paletteRgb packs with red
// in the highest byte.
TEST(ScreenPalette, IsTheSixBitTableOnAnEightBitScale) {
    const int sixBit[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(kPalette[i][c], sixBit[i][c] * 255 / 63) << "entry " << i;
    }
    EXPECT_EQ(paletteRgb(6), 0xAA5500u);
}

// Expected file contents: the screen stores palette indices row after row, while readPng gives
// packed RGB, so the indices go through the palette before the two are compared.
std::vector<std::uint32_t> asRgb(const Screen& screen) {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) out.push_back(paletteRgb(screen.pixels()[i]));
    return out;
}

TEST(ScreenPng, RoundTripsEveryColour) {
    Screen screen;
    screen.enterGraphics();
    for (int y = 0; y < kScreenHeight; ++y) {
        const auto yy = static_cast<std::int16_t>(y);
        // 480 rows / 30 gives sixteen bands, so each palette entry is used: rows 0 to 29 take
        // colour 0 and rows 450 to 479 take colour 15.
        screen.drawLine({0, yy}, {639, yy}, static_cast<ColourIndex>(y / 30));
    }
    // Puts a second colour into the rows of bands 0 to 14, so that pixels shifted sideways would
    // show too.
    screen.drawLine({0, 0}, {639, 479}, 15);
    // The process id keeps test processes that run at the same time from writing to the same file.
    const std::string path = testing::TempDir() + "screen_png_round_trip" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(writePng(path, screen.pixels()));

    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(readPng(path, rgb, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(rgb, asRgb(screen));
    std::filesystem::remove(path);

    EXPECT_FALSE(writePng("/nonexistent-folder/x.png", screen.pixels()));
    EXPECT_FALSE(readPng("/nonexistent-folder/x.png", rgb, width, height));
}

// Captions, the scenes' hands, clipped lines and circles, compared with a picture that a
// person has looked at (a reviewed picture, as matchesReviewedPicture keeps them).
TEST(ScreenPng, SceneMatchesTheReviewedPicture) {
    Screen screen;
    screen.enterGraphics();
    screen.clear();
    // "Нажмите пробел" and "Для того чтобы удариться о шкаф нажмите пробел" in code page 866.
    screen.printLine("\x8d\xa0\xa6\xac\xa8\xe2\xa5\x20\xaf\xe0\xae\xa1\xa5\xab");
    screen.printLine(
        "\x84\xab\xef\x20\xe2\xae\xa3\xae\x20\xe7\xe2\xae\xa1\xeb\x20\xe3\xa4\xa0\xe0\xa8\xe2\xec\xe1\xef\x20"
        "\xae\x20\xe8\xaa\xa0\xe4\x20\xad\xa0\xa6\xac\xa8\xe2\xa5\x20\xaf\xe0\xae\xa1\xa5\xab");
    screen.setColor(10);
    screen.printLine("Press space  \xb0\xb1\xb2\xdb\xc9\xcd\xbb \xf0\xf1");
    screen.setColor(15);
    screen.drawCircle({450, 310}, 5, -1, 2.0f, 6.0f);
    screen.drawCircle({550, 310}, 5, -1, 4.0f, 0.0f);
    // Both angles are negative here, and the circle below passes the right and bottom edges (630 +
    // 40 and 470 + 40).
    screen.drawCircle({320, 240}, 60, 12, -0.5f, -2.5f);
    screen.drawCircle({630, 470}, 40, 11, {}, {});
    screen.drawLine({0, 420}, {640, 420}, 9);
    screen.drawLine({640, 130}, {630, 150}, 14);
    // Enters over the left edge near y 389 and leaves over the bottom near x 62, so both ends are
    // clipped.
    screen.drawLine({-200, 100}, {200, 479 + 200}, 6);

    // An empty text means the pictures match; otherwise it becomes the failure message.
    const std::string differing =
        reference::matchesReviewedPicture(std::filesystem::path(TEST_DATA_DIR) / "screen" / "scene.png", screen.pixels());
    EXPECT_TRUE(differing.empty()) << differing;
}

}  // namespace
}  // namespace console
