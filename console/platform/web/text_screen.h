// The page's text screen: what a program writes to its console (keyorgan, tunebox, the
// break and error texts of a program in text mode), on 80x25 cells in the screen's 8x16
// code page 866 font, light grey on black, drawn on the canvas whenever the graphics screen
// is not showing.
//
// Supports: line breaks, wrapping at column 80, scrolling at row 25; the rows as text for
// the page's readers (and its tests). Lacks: redirection (there is no standard input in a
// page) and a cursor. Configured by nothing. Depends on page.js.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/platform/platform.h"

namespace console::platform {

class TextScreen : public TextConsole {
public:
    static constexpr int kColumns = 80, kRows = 25;

    TextScreen();
    void write(std::string_view bytes) override;
    bool inputRedirected() override { return false; }
    bool outputRedirected() override { return false; }
    int readInput() override { return kNoInput; }
    void setBreakChecking(bool) override {}

    // The row `row` (0 at the top) as code page 866 bytes, blanks at the end left out.
    std::string row(int row) const;

private:
    void newLine();
    void show();

    std::array<std::array<std::uint8_t, kColumns>, kRows> cells_{};
    int row_ = 0, column_ = 0;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace console::platform
