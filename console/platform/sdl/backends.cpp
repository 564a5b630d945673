#include "console/platform/sdl/backends.h"

#include "console/platform/sdl/audio_speaker.h"
#include "console/platform/sdl/window.h"

namespace console::platform {

const VideoBackend windowVideoBackend{
    "window", nullptr, "an SDL window, scaled in whole steps",
    [](const std::string&, std::string&) -> std::function<std::unique_ptr<Display>()> {
        return [] { return std::make_unique<Window>(); };
    },
    Window::canShow};

// No sound device (as on a build server) is no reason to stop: the next row, silence,
// takes over and the program keeps its timing.
const AudioBackend deviceAudioBackend{
    "device", nullptr, "the speaker on the sound card", true,
    [](const SpeakerRequest& request, std::string& why) -> std::unique_ptr<Speaker> {
        if (!request.realTime) {
            why = "the audio device needs the real clock";
            return nullptr;
        }
        Clock* clock = request.clock;
        return AudioSpeaker::open([clock] { return clock->now(); }, why);
    }};

}  // namespace console::platform
