// The backend tables of this build, in order of preference. A new backend is a folder
// under console/platform/ and a row here.
#include "console/setup/backends.h"

#include "console/platform/offscreen/backends.h"
#include "console/platform/realtime/backends.h"
#if CONSOLE_WITH_SDL
#include "console/platform/sdl/backends.h"
#endif

namespace console::setup {

namespace {

using platform::AudioBackend;
using platform::ClockBackend;
using platform::VideoBackend;

#if !CONSOLE_WITH_SDL
// Names a build with SDL has: asked for here, they say why not. They open nothing, so no
// walk takes them and no list of choices shows them.
const VideoBackend noWindow{"window", nullptr, "this build has no window (it was built without SDL)", nullptr};
const AudioBackend noDevice{"device", nullptr, "this build has no audio device (it was built without SDL)", true, nullptr};
#endif

}  // namespace

Backends builtBackends() {
    static const ClockBackend clocks[] = {platform::realClockBackend, platform::virtualClockBackend};
#if CONSOLE_WITH_SDL
    static const AudioBackend audio[] = {platform::deviceAudioBackend, platform::wavAudioBackend,
                                         platform::silentAudioBackend};
    static const VideoBackend video[] = {platform::windowVideoBackend, platform::offscreenVideoBackend};
#else
    static const AudioBackend audio[] = {noDevice, platform::wavAudioBackend, platform::silentAudioBackend};
    static const VideoBackend video[] = {noWindow, platform::offscreenVideoBackend};
#endif
    return {clocks, audio, video};
}

}  // namespace console::setup
