/*
 * Four constant rows, each pairing a name and a help text with a lambda that builds the matching
 * clock, speaker or display. The lambdas capture nothing, so a row holds no state and every call
 * makes a new object owned by the caller.
 */
#include "console/platform/offscreen/backends.h"

#include <exception>

#include "console/platform/offscreen/null_speaker.h"
#include "console/platform/offscreen/offscreen_display.h"
#include "console/platform/offscreen/virtual_clock.h"
#include "console/platform/offscreen/wav_speaker.h"

namespace console::platform {

const ClockBackend virtualClockBackend{
    "virtual", nullptr, "virtual time: nothing waits for real, runs repeat to the clock", false,
    [](const std::string&, std::string&) -> std::unique_ptr<Clock> { return std::make_unique<VirtualClock>(); }};

const AudioBackend wavAudioBackend{
    "wav", "FILE", "the speaker into a WAV file, 48 kHz mono", false,
    [](const SpeakerRequest& request, std::string& why) -> std::unique_ptr<Speaker> {
        // The constructor opens the file and throws if it cannot. The row's own way to fail is a
        // null pointer with the reason in `why`, so the exception is turned into that here.
        try {
            return std::make_unique<WavSpeaker>(request.argument);
        } catch (const std::exception& e) {
            why = e.what();
            return nullptr;
        }
    }};

const AudioBackend silentAudioBackend{
    "none", nullptr, "no sound, the timing kept", false,
    [](const SpeakerRequest&, std::string&) -> std::unique_ptr<Speaker> { return std::make_unique<NullSpeaker>(); }};

const VideoBackend offscreenVideoBackend{
    "offscreen", nullptr, "the screen only in memory, seen through shots and recordings",
    [](const std::string&, std::string&) -> std::function<std::unique_ptr<Display>()> {
        // Choosing this row only hands back a maker; no display exists until the maker is called.
        return [] { return std::make_unique<OffscreenDisplay>(); };
    }};

}  // namespace console::platform
