// The screen on the page's canvas (<canvas id="screen">): 640x480 palette pixels, scaled by
// whole numbers with image-rendering: pixelated, full screen with a button or Alt+Enter.
//
// Supports: every picture the console hands over, painted on the browser's next frame (the
// page cannot show anything before the program yields); shots of the canvas's own pixels
// kept in the page (CONSOLE_SHOTS=canvas), for tests.
// Lacks: keys of its own (the page's keys serve every program, text ones too).
// Configured by CONSOLE_VIDEO=window (the default in the page). Depends on page.js.
#pragma once

#include "console/platform/platform.h"

namespace console::platform {

class CanvasDisplay : public Display {
public:
    bool open(const std::string& title, std::string& why) override;
    void update(const std::uint8_t* pixels, const Area& changed) override;
    void close() override;
    bool shoot() override;

private:
    bool open_ = false;
};

}  // namespace console::platform
