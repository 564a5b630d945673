#include "console/platform/web/canvas_display.h"

#include <algorithm>

#include "console/screen/palette.h"
#include "console/platform/web/page.h"

namespace console::platform {

namespace {
constexpr std::size_t kPixels = 640 * 480;
}  // namespace

bool CanvasDisplay::open(const std::string&, std::string&) {
    pixels_.assign(kPixels, 0);
    page::openGraphics(pixels_.data(), &kPalette[0][0]);
    open_ = true;
    return true;
}

void CanvasDisplay::update(const std::uint8_t* pixels) {
    if (!open_) return;
    std::copy_n(pixels, kPixels, pixels_.begin());
    page::picture();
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
