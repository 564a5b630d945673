#include "console/platform/web/canvas_display.h"

#include "console/screen/palette.h"
#include "console/platform/web/page.h"

namespace console::platform {

bool CanvasDisplay::open(const std::string&, std::string&) {
    page::openGraphics(&kPalette[0][0]);
    open_ = true;
    return true;
}

// The page paints the latest picture on its next frame, straight from the console's screen
// (which outlives the display), so a drawing call costs no copy of the whole screen.
void CanvasDisplay::update(const std::uint8_t* pixels, const Area&) {
    if (open_) page::picture(pixels);
}

void CanvasDisplay::close() {
    if (!open_) return;
    open_ = false;
    page::closeGraphics();
}

bool CanvasDisplay::shoot() {
    if (!open_) return false;
    page::shoot();
    return true;
}

}  // namespace console::platform
