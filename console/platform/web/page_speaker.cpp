#include "console/platform/web/page_speaker.h"

#include <algorithm>
#include <cstddef>

#include "console/platform/web/page.h"

namespace console::platform {

void PageSpeaker::renderUpTo(std::uint64_t samples) {
    if (sink_ == Sink::Silent) return;
    while (wave_.position() < samples) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(samples - wave_.position(), floats_.size()));
        if (sink_ == Sink::Capture) {
            wave_.render(ints_.data(), n);
            page::capture(ints_.data(), static_cast<int>(n));
        } else {
            wave_.render(floats_.data(), n);
            // Silence that is late already (the stretch a page slept through, handed over at
            // once) is not posted but for its last kLateSilence samples, which the worklet
            // keeps ahead of the next sound anyway; nor is silence after a second of it: the
            // worklet plays silence when it has nothing, and a page that waits for a key then
            // wakes nobody to play it. Rests between notes are posted, so that the notes keep
            // their spacing.
            const bool silent = std::all_of(floats_.begin(), floats_.begin() + static_cast<std::ptrdiff_t>(n),
                                            [](float v) { return v == 0.0f; });
            silentRun_ = silent ? silentRun_ + n : 0;
            const std::uint64_t end = wave_.position();
            const std::uint64_t keep = !silent ? n : silentRun_ > kLongSilence || samples - end >= kLateSilence ? 0
                                                   : std::min<std::uint64_t>(n, kLateSilence - (samples - end));
            if (keep > 0) page::play(floats_.data() + (n - keep), static_cast<int>(keep), static_cast<double>(end - keep));
        }
    }
}

// The note from the last event's time on, and the sample the renderer puts it at.
void PageSpeaker::tell(std::uint16_t divisor) {
    page::note(clocksToSeconds(last_) * 1000.0, static_cast<double>(SquareWave::samplesBefore(last_)), divisor);
}

void PageSpeaker::flush(Clocks now) {
    if (closed_) return;
    last_ = std::max(last_, now);
    if (last_ > SquareWave::kLookahead) renderUpTo(SquareWave::samplesBefore(last_ - SquareWave::kLookahead));
}

void PageSpeaker::sound(Clocks at, std::uint16_t divisor) {
    if (closed_) return;
    flush(at);
    wave_.sound(last_, divisor);
    tell(divisor);
}

void PageSpeaker::off(Clocks at) {
    if (closed_) return;
    flush(at);
    wave_.off(last_);
    tell(0);
}

void PageSpeaker::close(Clocks at) {
    if (closed_) return;
    last_ = std::max(last_, at);
    wave_.off(last_);
    renderUpTo(SquareWave::samplesBefore(last_));
    tell(0);
    closed_ = true;
}

}  // namespace console::platform
