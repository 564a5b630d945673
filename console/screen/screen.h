// The graphics screen: 640x480 palette indices with an 80x30 text grid on the same pixels,
// and the state that carries from call to call (mode, current colour, text cursor, last
// point). Platform-free: a Display shows pixels() after each call.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/screen/area.h"
#include "console/types.h"

namespace console {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 30;
inline constexpr int kTextWindowRows = 29;  // rows 1..29 scroll, row 30 stays

class Screen {
public:
    Screen();

    bool graphics() const { return graphics_; }
    // Enters the 640x480 sixteen-colour mode: all pixels 0, cursor row 1 column 1, last
    // point (320, 240), current colour 15. Does nothing when the screen is in it already.
    void enterGraphics();
    // Back to text mode; the picture is gone.
    void leaveGraphics();

    // Every pixel 0, cursor to row 1 column 1, last point to (320, 240).
    void clear();
    // Throws RuntimeError(IllegalFunctionCall) outside 0..15.
    void setColor(std::int16_t colour);

    // Both ends included, clipped to the screen; the last point becomes b.
    // Throws IllegalFunctionCall in text mode and Overflow when clipping would overflow.
    void drawLine(Point a, Point b, ColourIndex colour);
    // A circle, or with an angle (radians) the arc between the angles; a negative angle puts
    // a radius line at that end. The last point becomes the centre. Throws
    // IllegalFunctionCall in text mode, for a colour below -1, a negative or non-finite
    // radius, a non-finite angle or one above 2*pi in size; Overflow for a radius that
    // rounds to 32768 or more.
    void drawCircle(Point centre, float radius, ColourIndex colour, std::optional<float> start,
                    std::optional<float> end);

    // A line of code page 866 text at the cursor in the current colour, then the cursor to
    // column 1 of the next row (scrolling the text window from row 29).
    void printLine(std::string_view text);
    // The console's own texts: characters at the cursor with wrapping, '\n' a line break,
    // no move to a fresh row first. A text that fills column 80 leaves the cursor at
    // column 81, so the next character (or '\n') starts the next row.
    void writeText(std::string_view text);

    const std::uint8_t* pixels() const { return pixels_.data(); }
    std::uint8_t pixel(int x, int y) const { return pixels_[y * kScreenWidth + x]; }
    std::int16_t currentColour() const { return colour_; }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    Point lastPoint() const { return lastPoint_; }
    // Pixels set by lines, circles and text (a whole 8x16 cell per character) since start.
    std::uint64_t pixelsLit() const { return pixelsLit_; }
    // Grows whenever the picture changes; a call that paints pixels over with their own
    // colours leaves it alone, so a still picture redrawn need not be shown again.
    std::uint64_t changes() const { return changes_; }
    // Where the picture changed since the last call (empty: nowhere), and from now on nowhere.
    Area takeChanged() {
        const Area area = changed_;
        changed_ = {};
        return area;
    }

private:
    // Line end points in a wider type: radius lines of big circles end far off the screen.
    struct Spot {
        std::int32_t x;
        std::int32_t y;
    };
    struct Segment {
        Spot a;
        Spot b;
        bool visible;
    };

    void requireGraphics() const;
    std::uint8_t resolveColour(ColourIndex colour) const;
    static Segment clipLine(Spot a, Spot b);
    void drawSegment(const Segment& line, std::uint8_t colour);
    void plot(std::int32_t x, std::int32_t y, std::uint8_t colour);
    void drawCell(std::uint8_t character);
    void putCharacter(std::uint8_t character);
    void nextRow();
    void scrollWindow();

    std::vector<std::uint8_t> pixels_;
    bool graphics_ = false;
    std::int16_t colour_ = 15;
    int row_ = 1;
    int column_ = 1;
    Point lastPoint_{320, 240};
    std::uint64_t pixelsLit_ = 0;
    std::uint64_t changes_ = 0;
    Area changed_;
};

}  // namespace console
