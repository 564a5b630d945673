#include "console/platform/web/page_speaker.h"

#include <algorithm>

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
            page::play(floats_.data(), static_cast<int>(n));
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
