// The page's rows: its clocks, WebAudio, the captured samples and silence, the canvas, its text
// screen and keys, and its files (none: the page writes no files; its key log is kept in the
// page). Each
// needs the page around the module (page.js); see the headers beside this one.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "console/platform/backend.h"

namespace console::platform {

extern const ClockBackend pageClockBackend;
extern const ClockBackend pageVirtualClockBackend;
extern const AudioBackend pageAudioBackend;
extern const AudioBackend captureAudioBackend;
extern const AudioBackend pageSilentAudioBackend;
extern const AudioBackend noWavFileBackend;
extern const VideoBackend canvasVideoBackend;
extern const HostBackend pageHostBackend;
extern const FilesBackend pageFilesBackend;
// The page's files, with the key log's lines handed to `keyLogLines` (needs nothing of the
// page, so that its rules are tested natively too).
std::unique_ptr<Files> openPageFiles(std::function<void(std::string_view line)> keyLogLines);

}  // namespace console::platform
