// The SDL backend's rows: the window and the audio device.
#pragma once

#include "console/platform/backend.h"

namespace console::platform {

extern const VideoBackend windowVideoBackend;
extern const AudioBackend deviceAudioBackend;

}  // namespace console::platform
