// A second, independent rasterizer for checking the scenes' pictures in tests.
//
// It renders lines and circles into 640x480 palette indices the slow and literal way:
// every line pixel comes straight from its floor formula, clipping moves one end point
// at a time with exact 64-bit fractions, every circle pixel is the one nearest the circle
// in its row of an eighth (a square root, not a walk), with its position along the
// circle and its own arc range test. Text is not rendered; pictures name the captions
// they carry, and comparisons leave the captions' cells out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace console::reference {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

// The sixteen colours as 0xRRGGBB, from the display's 6-bit levels (level * 255 / 63).
std::uint32_t colourRgb(int index);

// A pixel spot in a wide type: clipping works on positions far off the screen.
struct Spot {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const Spot&, const Spot&) = default;
};

// The line from a to b brought onto the screen, or nothing when none of it is there.
std::optional<std::pair<Spot, Spot>> clipToScreen(Spot a, Spot b);

// The pixels of the line between two on-screen ends, both ends included, in the order
// of the formula's index.
std::vector<Spot> linePixels(Spot a, Spot b);

// One eighth of a circle of whole radius r, in pixel steps.
int octantLength(int r);
// Where an angle (radians) lies along the circle, in pixel steps from angle 0.
int anglePosition(float angle, int r);

class Canvas {
public:
    Canvas();

    void clear();
    void setColour(int colour) { colour_ = colour; }
    int colour() const { return colour_; }

    // Colour -1 takes the current colour.
    void line(int x1, int y1, int x2, int y2, int colour = -1);
    void circle(int xc, int yc, float radius, int colour = -1, std::optional<float> start = std::nullopt,
                std::optional<float> end = std::nullopt);

    std::uint8_t at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * kWidth + x]; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

private:
    std::uint8_t ink(int colour) const;
    void put(std::int64_t x, std::int64_t y, std::uint8_t colour);
    void segment(Spot a, Spot b, std::uint8_t colour);

    std::vector<std::uint8_t> pixels_;
    int colour_ = 15;
};

// A finished screen: the drawing, and the captions printed on rows 1, 2, ... of it
// (UTF-8, in row order) whose cells the drawing does not account for.
struct Picture {
    Canvas canvas;
    std::vector<std::string> captions;

    // Whether (x, y) lies in a cell that one of the captions occupies.
    bool inCaption(int x, int y) const;
};

// The character count of a UTF-8 text: its cells on the screen.
int cellCount(const std::string& utf8);

}  // namespace console::reference
