// The backend tables of this build, in order of preference. A new backend is a folder
// under console/platform/ and a row here.
#include "console/setup/backends.h"

#include "console/platform/offscreen/backends.h"
#if CONSOLE_WITH_WEB
#include "console/platform/web/backends.h"
#else
#include "console/platform/disk/backends.h"
#include "console/platform/realtime/backends.h"
#include "console/platform/terminal/backends.h"
#endif
#if CONSOLE_WITH_SDL
#include "console/platform/sdl/backends.h"
#endif

namespace console::setup {

namespace {

using platform::AudioBackend;
using platform::ClockBackend;
using platform::VideoBackend;

#if !CONSOLE_WITH_WEB && !CONSOLE_WITH_SDL
// Names a build with SDL has: asked for here, they say why not. They open nothing, so no
// walk takes them and no list of choices shows them.
const VideoBackend noWindow{"window", nullptr, "this build has no window (it was built without SDL)", nullptr};
const AudioBackend noDevice{"device", nullptr, "this build has no audio device (it was built without SDL)", true, nullptr};
#endif

}  // namespace

Backends builtBackends() {
#if CONSOLE_WITH_WEB
    static const ClockBackend clocks[] = {platform::pageClockBackend, platform::pageVirtualClockBackend};
    // The capture comes after silence: it is taken only when named.
    static const AudioBackend audio[] = {platform::pageAudioBackend, platform::noWavFileBackend,
                                         platform::pageSilentAudioBackend, platform::captureAudioBackend};
    static const VideoBackend video[] = {platform::canvasVideoBackend, platform::offscreenVideoBackend};
    return {clocks, audio, video, &platform::pageHostBackend, &platform::pageFilesBackend};
#else
    static const ClockBackend clocks[] = {platform::realClockBackend, platform::virtualClockBackend};
#if CONSOLE_WITH_SDL
    static const AudioBackend audio[] = {platform::deviceAudioBackend, platform::wavAudioBackend,
                                         platform::silentAudioBackend};
    static const VideoBackend video[] = {platform::windowVideoBackend, platform::offscreenVideoBackend};
#else
    static const AudioBackend audio[] = {noDevice, platform::wavAudioBackend, platform::silentAudioBackend};
    static const VideoBackend video[] = {noWindow, platform::offscreenVideoBackend};
#endif
    return {clocks, audio, video, &platform::terminalHostBackend, &platform::diskFilesBackend};
#endif
}

}  // namespace console::setup
