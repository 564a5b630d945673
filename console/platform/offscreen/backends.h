// The offscreen backend's rows: virtual time, the WAV file and the silent speaker, and the
// screen in memory. Each needs nothing outside the process.
#pragma once

#include "console/platform/backend.h"

namespace console::platform {

extern const ClockBackend virtualClockBackend;
extern const AudioBackend wavAudioBackend;
extern const AudioBackend silentAudioBackend;
extern const VideoBackend offscreenVideoBackend;

}  // namespace console::platform
