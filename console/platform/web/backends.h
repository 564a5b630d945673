// The page's rows: its clocks, WebAudio and the captured samples, and the canvas. Each
// needs the page around the module (page.js); see the headers beside this one.
#pragma once

#include "console/platform/backend.h"

namespace console::platform {

extern const ClockBackend pageClockBackend;
extern const ClockBackend pageVirtualClockBackend;
extern const AudioBackend pageAudioBackend;
extern const AudioBackend captureAudioBackend;
extern const VideoBackend canvasVideoBackend;

}  // namespace console::platform
