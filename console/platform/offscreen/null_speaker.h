// The silent speaker (CONSOLE_AUDIO=none): takes every speaker event and does nothing.
// Depends on nothing.
#pragma once

#include "console/platform/platform.h"

namespace console::platform {

class NullSpeaker : public Speaker {
public:
    void sound(Clocks, std::uint16_t) override {}
    void off(Clocks) override {}
    void close(Clocks) override {}
};

}  // namespace console::platform
