// The offscreen screen: the picture lives only in the console's memory.
//
// Supports: everything a program draws, seen through shots (CONSOLE_SHOTS) and the trace.
// Lacks: a window, and keys of its own. Configured by CONSOLE_VIDEO=offscreen.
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
