// The offscreen screen: the picture lives only in the console's memory.
//
// Supports: everything a program draws, seen through shots (CONSOLE_SHOTS) and recordings
// (CONSOLE_RECORD); no display server needed, so it runs on any machine.
// Lacks: a window, and keys of its own (a key script, the terminal or the page types them).
// Configured by CONSOLE_VIDEO=offscreen, and the default in a build without SDL.
// Depends on nothing.
#pragma once

#include "console/platform/platform.h"

namespace console::platform {

class OffscreenDisplay : public Display {
public:
    bool open(const std::string&, std::string&) override { return true; }
    void update(const std::uint8_t*, const Area&) override {}
    void close() override {}
};

}  // namespace console::platform
