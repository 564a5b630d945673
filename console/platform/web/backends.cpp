#include "console/platform/web/backends.h"

#include "console/platform/web/canvas_display.h"
#include "console/platform/web/page.h"
#include "console/platform/web/page_clock.h"
#include "console/platform/web/page_keys.h"
#include "console/platform/web/page_speaker.h"
#include "console/platform/web/page_virtual_clock.h"
#include "console/platform/web/text_screen.h"

namespace console::platform {

const ClockBackend pageClockBackend{
    "real", nullptr, "the page's clock, its waits yielding to the browser", true,
    [](const std::string&, std::string&) -> std::unique_ptr<Clock> { return std::make_unique<PageClock>(); }};

const ClockBackend pageVirtualClockBackend{
    "virtual", nullptr, "virtual time: nothing waits for real, runs repeat to the clock", false,
    [](const std::string&, std::string&) -> std::unique_ptr<Clock> { return std::make_unique<PageVirtualClock>(); }};

// A page without sound (WebAudio refused, or the virtual clock) stays silent, its timing kept.
const AudioBackend pageAudioBackend{
    "device", nullptr, "the speaker through WebAudio", true,
    [](const SpeakerRequest& request, std::string& why) -> std::unique_ptr<Speaker> {
        Yields* clock = request.realTime ? request.clock->yields() : nullptr;
        if (!clock) {
            why = "WebAudio needs the real clock";
            return nullptr;
        }
        if (!page::audioRunning()) {
            why = "the page's WebAudio did not start";
            return nullptr;
        }
        auto speaker = std::make_unique<PageSpeaker>(PageSpeaker::Sink::WebAudio);
        clock->beforeYield([s = speaker.get()](Clocks now) { s->flush(now); });
        return speaker;
    }};

// The page writes no files: asked for, the WAV says so and where the samples can be had.
const AudioBackend noWavFileBackend{"wav", "FILE", "the page writes no files (CONSOLE_AUDIO=capture keeps the samples in the page)",
                                    false, nullptr};

const AudioBackend captureAudioBackend{
    "capture", nullptr, "the speaker's samples kept in the page, not played (for tests)", false,
    [](const SpeakerRequest&, std::string&) -> std::unique_ptr<Speaker> {
        return std::make_unique<PageSpeaker>(PageSpeaker::Sink::Capture);
    }};

// Silence that still tells the page its notes, so that its keys light on time.
const AudioBackend pageSilentAudioBackend{
    "none", nullptr, "no sound, the timing kept", false,
    [](const SpeakerRequest&, std::string&) -> std::unique_ptr<Speaker> {
        return std::make_unique<PageSpeaker>(PageSpeaker::Sink::Silent);
    }};

const VideoBackend canvasVideoBackend{
    "window", nullptr, "the page's canvas, scaled in whole steps",
    [](const std::string&, std::string&) -> std::function<std::unique_ptr<Display>()> {
        return [] { return std::make_unique<CanvasDisplay>(); };
    }};

// The page's text screen and keys; no signal reaches a page.
const HostBackend pageHostBackend{
    "page",
    nullptr,
    page::ended,
    nullptr,
    nullptr,
    []() -> std::unique_ptr<TextConsole> { return std::make_unique<TextScreen>(); },
    [](std::function<void()>) -> std::unique_ptr<KeySource> { return std::make_unique<PageKeys>(); },
    nullptr};

const FilesBackend pageFilesBackend{"page", []() -> std::unique_ptr<Files> {
    return openPageFiles([](std::string_view line) { page::keyLogLine(std::string(line)); });
}};

}  // namespace console::platform
