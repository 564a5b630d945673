/*
 * Text written here lands in a grid of character cells, and each write then redraws the whole grid
 * as one-byte palette indices and hands it to the page with the palette and the same rows in
 * UTF-8. The cells are the only lasting record of the text; pixels and rows are rebuilt from them.
 */
#include "console/platform/web/text_screen.h"

#include "console/platform/web/page.h"
#include "console/screen/font.h"
#include "console/screen/palette.h"

namespace console::platform {

namespace {
constexpr std::uint8_t kForeground = 7;  // light grey, the text mode's own colour

// The code page 866 byte as UTF-8, for the rows the page's readers see.
void appendUtf8(std::string& out, std::uint8_t byte) {
    char32_t c = byte;
    if (byte >= 0x80 && byte <= 0xAF) c = 0x0410 + (byte - 0x80);       // А..п
    else if (byte >= 0xE0 && byte <= 0xEF) c = 0x0440 + (byte - 0xE0);  // р..я
    else if (byte == 0xF0) c = 0x0401;                                  // Ё
    else if (byte == 0xF1) c = 0x0451;                                  // ё
    else if (byte >= 0x80) c = U'?';
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        // Two bytes are enough, since the largest value here is 0x0451: 0x0410 becomes 0xD0 0x90.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
}  // namespace

TextScreen::TextScreen() : pixels_(kColumns * kGlyphWidth * kRows * kGlyphHeight, 0) {
    // Blank cells hold spaces, not zeros, because row() trims only spaces.
    for (auto& r : cells_) r.fill(' ');
}

void TextScreen::newLine() {
    column_ = 0;
    if (row_ + 1 < kRows) {
        ++row_;
        return;
    }
    // On the last row the cursor stays put and the text moves up, losing the top row.
    for (int r = 1; r < kRows; ++r) cells_[r - 1] = cells_[r];
    cells_[kRows - 1].fill(' ');
}

void TextScreen::write(std::string_view bytes) {
    for (char ch : bytes) {
        const auto byte = static_cast<std::uint8_t>(ch);
        if (byte == '\n') {
            newLine();
        } else if (byte == '\r') {
            column_ = 0;
        } else if (byte >= 32) {
            // The wrap waits for the next character, so 80 characters followed by a line break
            // leave no empty row between.
            if (column_ == kColumns) newLine();
            cells_[row_][column_++] = byte;
        }
    }
    show();
}

std::string TextScreen::row(int r) const {
    std::string text(cells_[r].begin(), cells_[r].end());
    // In a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void TextScreen::show() {
    const int width = kColumns * kGlyphWidth;
    std::string rows;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const auto& glyph = kFont8x16[cells_[r][c]];
            for (int y = 0; y < kGlyphHeight; ++y) {
                std::uint8_t* line = &pixels_[(r * kGlyphHeight + y) * width + c * kGlyphWidth];
                for (int x = 0; x < kGlyphWidth; ++x) line[x] = (glyph[y] & (0x80 >> x)) ? kForeground : 0;
            }
        }
        for (char ch : row(r)) appendUtf8(rows, static_cast<std::uint8_t>(ch));
        rows += '\n';
    }
    page::textPicture(pixels_.data(), &kPalette[0][0], rows);
}

}  // namespace console::platform
