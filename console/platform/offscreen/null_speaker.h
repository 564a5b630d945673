// The silent speaker: takes every speaker event and does nothing.
//
// Supports: a run that keeps its timing without sound (the clock, not the speaker, keeps it).
// Lacks: any output, and so any check of what would have sounded.
// Configured by CONSOLE_AUDIO=none; also what plays when the sound device cannot open (no
// sound card, or a clock that is not real time). Depends on nothing.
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
