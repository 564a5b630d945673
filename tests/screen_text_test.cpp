// Text on the graphics screen: cells, cursor, wrapping, scrolling; the font; mode and state.
#include <gtest/gtest.h>
#include <functional>

#include <string>
#include <vector>

#include "console/report/runtime_error.h"
#include "console/screen/font.h"
#include "console/screen/screen.h"

namespace console {
namespace {

// UTF-8 Russian text to code page 866 (the Cyrillic letters and ASCII are all it needs).
std::string toCp866(std::string_view utf8) {
    // Input must be well-formed UTF-8 with sequences of at most two bytes, because each byte from
    // 0x80 up is taken as the first of a pair.
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // Five bits of the lead byte and six of the next make the code point, and ++i skips the
        // second byte. For "Н", D0 9D gives 0x10 << 6 | 0x1D = 0x41D, which becomes 0x8D below.
        const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        // Code page 866 splits the lower-case letters: the capitals and the first sixteen small
        // letters fill 0x80 to 0xAF, the other sixteen start at 0xE0. The letters 0x401 and 0x451
        // lie outside both ranges and need their own cases.
        if (code >= 0x410 && code <= 0x43F) out += static_cast<char>(0x80 + (code - 0x410));
        else if (code >= 0x440 && code <= 0x44F) out += static_cast<char>(0xE0 + (code - 0x440));
        else if (code == 0x401) out += '\xF0';
        else if (code == 0x451) out += '\xF1';
        else out += '?';
    }
    return out;
}

// The cell at (row, column) shows `character` in `colour` on colour 0, every pixel of it.
testing::AssertionResult cellShows(const Screen& screen, int row, int column, unsigned char character, int colour) {
    for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
            // The highest bit of a glyph byte is the leftmost pixel.
            const bool set = kFont8x16[character][y] & (0x80 >> x);
            // Rows and columns count from 1, pixels from 0: the cell at row 2, column 3 covers x
            // 16 to 23 and y 16 to 31.
            const int px = 8 * (column - 1) + x, py = 16 * (row - 1) + y;
            if (screen.pixel(px, py) != (set ? colour : 0)) {
                return testing::AssertionFailure() << "cell " << row << "," << column << " pixel (" << px << "," << py
                                                   << ") is " << int(screen.pixel(px, py)) << " for character "
                                                   << int(character);
            }
        }
    }
    return testing::AssertionSuccess();
}

// The row shows `text` from column 1, and blank cells after it unless told otherwise.
testing::AssertionResult rowShows(const Screen& screen, int row, const std::string& text, int colour,
                                  bool restBlank = true) {
    // Without restBlank only the text's own cells are checked, for rows where a drawing remains to
    // the right of the text.
    const int columns = restBlank ? kTextColumns : static_cast<int>(text.size());
    for (int column = 1; column <= columns; ++column) {
        // Past the end of the text a space is expected; its glyph has no set bits, so the whole
        // cell must be colour 0.
        const unsigned char c = column <= static_cast<int>(text.size()) ? text[column - 1] : ' ';
        if (auto result = cellShows(screen, row, column, c, colour); !result) return result;
    }
    return testing::AssertionSuccess();
}

// Both y0 and y1 are included, so text row r is the range 16 * (r - 1) to 16 * r - 1.
bool pixelsBlank(const Screen& screen, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            if (screen.pixel(x, y) != 0) return false;
        }
    }
    return true;
}

Screen graphicsScreen() {
    Screen screen;
    screen.enterGraphics();
    return screen;
}

// Looks at a few marker glyphs only: three letters that share a Latin shape, the space and the
// block characters. A table in another order would put different shapes at these codes.
TEST(ScreenFont, IsInCodePage866Order) {
    // Cyrillic letters share the Latin look-alikes' glyphs; the blocks stand where code
    // page 866 has them.
    EXPECT_EQ(std::vector<std::uint8_t>(kFont8x16[0x80], kFont8x16[0x80] + 16),
              std::vector<std::uint8_t>(kFont8x16['A'], kFont8x16['A'] + 16));
    EXPECT_EQ(std::vector<std::uint8_t>(kFont8x16[0x8C], kFont8x16[0x8C] + 16),
              std::vector<std::uint8_t>(kFont8x16['M'], kFont8x16['M'] + 16));
    EXPECT_EQ(std::vector<std::uint8_t>(kFont8x16[0xAE], kFont8x16[0xAE] + 16),
              std::vector<std::uint8_t>(kFont8x16['o'], kFont8x16['o'] + 16));
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(kFont8x16[0xDB][y], 0xFF) << "full block row " << y;
        EXPECT_EQ(kFont8x16[' '][y], 0x00);
    }
    EXPECT_EQ(kFont8x16[0xDF][0], 0xFF);   // upper half block
    EXPECT_EQ(kFont8x16[0xDF][15], 0x00);
    EXPECT_EQ(kFont8x16[0xDC][0], 0x00);   // lower half block
    EXPECT_EQ(kFont8x16[0xDC][15], 0xFF);
}

TEST(ScreenText, CaptionsStandOnRowsOneAndTwo) {
    const std::string russian = toCp866("Нажмите пробел");
    EXPECT_EQ(russian, "\x8d\xa0\xa6\xac\xa8\xe2\xa5\x20\xaf\xe0\xae\xa1\xa5\xab");
    Screen screen = graphicsScreen();
    screen.setColor(14);
    // Gives clear() something to wipe. Were the diagonal left standing, it would show up in the
    // blank check from y 32 down, while the text must still come out in colour 14, which clear()
    // keeps.
    screen.drawLine({0, 0}, {639, 479}, 4);
    screen.clear();
    screen.printLine(russian);
    screen.printLine("Press space");
    EXPECT_TRUE(rowShows(screen, 1, russian, 14));
    EXPECT_TRUE(rowShows(screen, 2, "Press space", 14));
    EXPECT_TRUE(pixelsBlank(screen, 32, 479));
    EXPECT_EQ(screen.cursorRow(), 3);
    EXPECT_EQ(screen.cursorColumn(), 1);
}

TEST(ScreenText, CellsPaintTheirWholeCell) {
    Screen screen = graphicsScreen();
    // Lays 40 rows of 31 pixels under the text, so that background pixels left unpainted inside a
    // cell would still be 9.
    for (int y = 0; y < 40; ++y) screen.drawLine({0, static_cast<std::int16_t>(y)}, {30, static_cast<std::int16_t>(y)}, 9);
    screen.setColor(2);
    screen.writeText("i");
    EXPECT_TRUE(cellShows(screen, 1, 1, 'i', 2));
    EXPECT_EQ(screen.pixel(8, 0), 9);   // next cell untouched
    EXPECT_EQ(screen.pixel(0, 16), 9);  // row below untouched
    // writeText left the cursor in column 2, so this block covers x 8 to 15. Colour 0 is a valid
    // text colour and paints like the others.
    screen.setColor(0);
    screen.writeText("\xDB");  // a full block in black wipes its cell
    for (int y = 0; y < 16; ++y) {
        for (int x = 8; x < 16; ++x) EXPECT_EQ(screen.pixel(x, y), 0);
    }
    // The count goes by pixels painted, not by pixels that are visible now: each cell adds its
    // full 8 * 16 = 128, background and black included, even over pixels already counted. That
    // makes 1240 + 256 = 1496.
    EXPECT_EQ(screen.pixelsLit(), 40u * 31u + 2u * 128u);
}

TEST(ScreenText, LongTextsWrapAndMoveOn) {
    struct WrapCase {
        const char* name;
        int before;       // characters written first with writeText
        std::size_t length;
        int firstRow, firstColumn;  // where the text starts
        int endRow;       // cursor row afterwards (column 1)
    };
    // A text that does not fit the rest of a row starts on a fresh one, but only if the cursor is
    // past column 1. After 3 characters 77 more just fit, while 78 move to row 2. With 90, row 2
    // takes 80 and row 3 takes 10, leaving the cursor on row 4. A text that exactly fills its row
    // moves the cursor down by one row, not two.
    const std::vector<WrapCase> cases = {
        {"fits a row", 0, 80, 1, 1, 2},
        {"runs on", 0, 100, 1, 1, 3},
        {"three rows", 0, 161, 1, 1, 4},
        {"fits the rest", 3, 77, 1, 4, 2},
        {"moves to a fresh row first", 3, 78, 2, 1, 3},
        {"too long for any row", 3, 90, 2, 1, 4},
    };
    for (const auto& c : cases) {
        Screen screen = graphicsScreen();
        screen.writeText(std::string(c.before, '-'));
        std::string text;
        // Changing letters make a lost, doubled or shifted character visible, which a run of one
        // letter would hide.
        for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
        screen.printLine(text);
        // Follows the expected position alongside the text, wrapping before a character that would
        // land in column 81. Afterwards row is the last row with text, so 16 * row is the first
        // pixel row below it.
        int row = c.firstRow, column = c.firstColumn;
        for (char ch : text) {
            if (column > 80) {
                ++row;
                column = 1;
            }
            EXPECT_TRUE(cellShows(screen, row, column++, ch, 15)) << c.name;
        }
        EXPECT_EQ(screen.cursorRow(), c.endRow) << c.name;
        EXPECT_EQ(screen.cursorColumn(), 1) << c.name;
        EXPECT_TRUE(pixelsBlank(screen, 16 * row, 479)) << c.name;
    }
}

TEST(ScreenText, TwentyNinthLineScrollsTheWindowButNotRowThirty) {
    Screen screen = graphicsScreen();
    // Row 30 covers y 464 to 479 and lies outside the scrolling window of rows 1 to 29, so this
    // line has to stay where it is.
    screen.drawLine({0, 470}, {639, 470}, 5);  // row 30
    screen.drawLine({0, 20}, {639, 20}, 6);    // row 2, to move up with the text
    std::vector<std::string> texts;
    for (int i = 1; i <= 29; ++i) texts.push_back("line " + std::to_string(i));
    // 28 lines leave the cursor on row 29 without any scrolling; the line break after the next one
    // is the first that finds no row below.
    for (int i = 0; i < 28; ++i) screen.printLine(texts[i]);
    EXPECT_TRUE(rowShows(screen, 28, texts[27], 15));
    EXPECT_EQ(screen.cursorRow(), 29);

    screen.printLine(texts[28]);
    EXPECT_TRUE(rowShows(screen, 1, texts[1], 15, false));
    for (int row = 2; row <= 28; ++row) EXPECT_TRUE(rowShows(screen, row, texts[row], 15)) << "row " << row;
    // Row 29, which the scroll has to leave empty for the next text.
    EXPECT_TRUE(pixelsBlank(screen, 448, 463));
    EXPECT_EQ(screen.cursorRow(), 29);
    EXPECT_EQ(screen.cursorColumn(), 1);
    for (int x = 0; x < kScreenWidth; ++x) {
        ASSERT_EQ(screen.pixel(x, 470), 5);
        // The drawing on y 20 sat right of the text "line 2", which is now on row 1.
        if (x >= 8 * 6) {
            // One text row is 16 pixels, so y 20 became y 4. The six cells of the text had painted
            // over x 0 to 47.
            ASSERT_EQ(screen.pixel(x, 4), 6);
        }
    }
    EXPECT_TRUE(pixelsBlank(screen, 464, 469));
}

TEST(ScreenText, ConsoleTextsFollowTheCursor) {
    Screen screen = graphicsScreen();
    screen.printLine("Saw");
    screen.writeText("*Break*");
    EXPECT_TRUE(rowShows(screen, 2, "*Break*", 15));
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorColumn(), 8);
    // The first line break ends the row that "*Break*" left open, and the last one puts the cursor
    // at the start of row 4.
    screen.writeText("\nHit any key to return to system\n");
    EXPECT_TRUE(rowShows(screen, 3, "Hit any key to return to system", 15));
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorColumn(), 1);

    // A text filling column 80 leaves the line break to the next character.
    Screen full = graphicsScreen();
    // The 80th character does not wrap at once. If it did, the line break would add a second one
    // and "y" would land on row 3.
    full.writeText(std::string(80, 'x') + "\ny");
    EXPECT_TRUE(rowShows(full, 1, std::string(80, 'x'), 15));
    EXPECT_TRUE(rowShows(full, 2, "y", 15));

    // From row 29 a line break scrolls.
    Screen bottom = graphicsScreen();
    for (int i = 0; i < 28; ++i) bottom.printLine(std::to_string(i + 1));
    // "last" is written on row 29 and its line break moves it to row 28. "1" is pushed off the
    // top, which leaves "2" on row 1.
    bottom.writeText("last\nmore");
    EXPECT_TRUE(rowShows(bottom, 28, "last", 15));
    EXPECT_TRUE(rowShows(bottom, 29, "more", 15));
    EXPECT_TRUE(rowShows(bottom, 1, "2", 15));
}

TEST(ScreenState, ModeClearAndColour) {
    Screen screen;
    EXPECT_FALSE(screen.graphics());
    screen.enterGraphics();
    EXPECT_TRUE(screen.graphics());
    EXPECT_EQ(screen.currentColour(), 15);
    EXPECT_EQ(screen.lastPoint(), (Point{320, 240}));
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);

    screen.setColor(3);
    screen.drawLine({10, 10}, {20, 10}, -1);
    screen.printLine("x");
    screen.enterGraphics();  // already in the mode: nothing changes
    EXPECT_EQ(screen.pixel(15, 10), 3);
    EXPECT_EQ(screen.currentColour(), 3);
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.lastPoint(), (Point{20, 10}));

    // Clearing resets the picture, the last point and the cursor, but not the colour. Only
    // entering the mode anew brings back 15, as the end of this test shows.
    screen.clear();
    EXPECT_TRUE(pixelsBlank(screen, 0, 479));
    EXPECT_EQ(screen.currentColour(), 3);
    EXPECT_EQ(screen.lastPoint(), (Point{320, 240}));
    EXPECT_EQ(screen.cursorRow(), 1);

    screen.drawLine({0, 100}, {10, 100}, 15);
    // With colour 0 current, -1 draws in black and so erases the line above.
    screen.setColor(0);
    screen.drawLine({0, 100}, {10, 100}, -1);
    EXPECT_EQ(screen.pixel(5, 100), 0);

    // setColor is stricter than drawLine: -1 does not stand for the current colour here, and 16
    // and 255 are refused rather than brought into range. A refused call leaves the colour as it
    // was.
    for (std::int16_t bad : {-1, 16, 255, -32768}) {
        try {
            screen.setColor(bad);
            ADD_FAILURE() << "setColor " << bad;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.code(), ErrorCode::IllegalFunctionCall);
        }
    }
    EXPECT_EQ(screen.currentColour(), 0);

    // Leaves a picture and a colour behind, to show that neither survives leaving the mode and
    // entering it again.
    screen.drawLine({0, 0}, {5, 5}, 12);
    screen.leaveGraphics();
    EXPECT_FALSE(screen.graphics());
    screen.enterGraphics();
    EXPECT_TRUE(pixelsBlank(screen, 0, 479));
    EXPECT_EQ(screen.currentColour(), 15);
}

}  // namespace
}  // namespace console

namespace console::testing {
namespace {

// The bounding box of the pixels that differ between two pictures; empty when none do.
Area differing(const std::vector<std::uint8_t>& a, const Screen& b) {
    // Areas exclude their right and bottom edges, so a single pixel is {x, y, x + 1, y + 1}. The
    // box starts empty and stays so if no pixel differs.
    Area box;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            if (a[std::size_t(y) * kScreenWidth + x] != b.pixel(x, y)) box.join({x, y, x + 1, y + 1});
    return box;
}

// Where a call changed the picture is what a display copies; it must hold every changed
// pixel, and for lines be no bigger than they are.
TEST(ScreenState, EachCallTellsWhereItChangedThePicture) {
    struct Case {
        const char* what;
        std::function<void(Screen&)> call;
        bool exact;  // the area is the changed pixels' bounding box
    };
    // The two cases drawn over themselves repaint pixels that are already 15, so their exact area
    // is empty: what counts is a changed value, not a painted pixel. Text, clears and the other
    // circles may report more than they changed, and so are not exact.
    const Case cases[] = {
        {"a line", [](Screen& s) { s.drawLine({10, 400}, {300, 20}, 4); }, true},
        {"a line off the screen's edge", [](Screen& s) { s.drawLine({-50, 100}, {700, 130}, 2); }, true},
        {"a line over itself", [](Screen& s) { s.drawLine({5, 5}, {100, 60}, 15); }, true},
        {"a circle", [](Screen& s) { s.drawCircle({320, 240}, 100, 9, std::nullopt, std::nullopt); }, false},
        {"an arc with a radius line", [](Screen& s) { s.drawCircle({600, 40}, 90, 3, -1.0f, 2.0f); }, false},
        {"a circle over the edge", [](Screen& s) { s.drawCircle({-20, 470}, 60, 9, std::nullopt, std::nullopt); }, false},
        {"a circle over itself", [](Screen& s) { s.drawCircle({5, 5}, 0, 15, std::nullopt, std::nullopt); }, true},
        {"text", [](Screen& s) { s.printLine("AB  c"); }, false},
        {"text that scrolls", [](Screen& s) { for (int i = 0; i < 40; ++i) s.printLine("line"); }, false},
        {"a clear", [](Screen& s) { s.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen;
        screen.enterGraphics();
        screen.drawLine({5, 5}, {100, 60}, 15);
        (void)screen.takeChanged();
        // A copy, because the call draws into the buffer that pixels() points to.
        const std::vector<std::uint8_t> before(screen.pixels(), screen.pixels() + kScreenWidth * kScreenHeight);
        c.call(screen);
        const Area changed = screen.takeChanged();
        const Area expected = differing(before, screen);
        if (c.exact) {
            EXPECT_EQ(changed, expected);
        } else {
            ASSERT_FALSE(changed.empty());
            // Tests that one area contains the other: joining the expected box must not make the
            // reported one grow.
            Area joined = changed;
            joined.join(expected);
            EXPECT_EQ(joined, changed) << "a changed pixel outside the area";
        }
        // Taking the area also resets it, so a display that takes it after each update gets no
        // change twice.
        EXPECT_TRUE(screen.takeChanged().empty()) << "taken once";
    }
}

// The window and the recorder send on only the part of a picture that changed.
TEST(ScreenState, TheDifferingAreaIsTheBoxOfTheChangedPixels) {
    Screen base;
    base.enterGraphics();
    const std::vector<std::uint8_t> before(base.pixels(), base.pixels() + kScreenWidth * kScreenHeight);
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> changed;
    };
    // The columns are picked around multiples of eight. Pixels 9 and 10 lie within one group of
    // eight, and the box must still begin at 9, not 8; 7 and 8 lie in neighbouring groups. The
    // last column gives a right edge of 640, and the corners give the whole picture, {0, 0, 640,
    // 480}.
    const Case cases[] = {{"nothing", {}},
                          {"one pixel", {{317, 200}}},
                          {"the corners", {{0, 0}, {639, 479}}},
                          {"inside one word of a row", {{9, 5}, {10, 5}}},
                          {"across words and rows", {{7, 40}, {8, 41}, {300, 90}}},
                          {"the last column", {{639, 0}, {639, 300}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> after = before;
        Area expected;
        for (auto [x, y] : c.changed) {
            // 9 differs from the 0 of a fresh screen, so each listed pixel counts as changed.
            after[std::size_t(y) * kScreenWidth + x] = 9;
            expected.join({x, y, x + 1, y + 1});
        }
        EXPECT_EQ(differingArea(before.data(), after.data()), expected);
        // Told where to look, it looks there only.
        EXPECT_EQ(differingArea(before.data(), after.data(), expected), expected);
        // An empty area to look in finds nothing, even where the pictures differ.
        EXPECT_TRUE(differingArea(before.data(), after.data(), {}).empty());
    }
}

}  // namespace
}  // namespace console::testing
