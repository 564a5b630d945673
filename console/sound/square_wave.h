// The speaker's sound as samples: a band-limited square wave at 48000 samples a second.
//
// The wave follows the timer's square-wave mode: a divisor d gives 1193180 / d Hz, the high
// half lasting ceil(d/2) clocks and the low half floor(d/2). The two levels are set so that
// each period averages to exactly zero. Every edge, including the steps to and from silence,
// is placed at its exact clock time with a windowed-sinc step (a band-limited step table,
// interpolated between its sub-sample phases), so edges keep sub-sample timing and the wave
// stays free of audible aliasing up to the highest notes.
//
// Timer semantics: a new divisor while a tone sounds takes over when the current half-cycle
// ends (the timer reloads its count there), and so does silence given as an ultrasonic
// divisor; off() cuts at once. Divisors 1..59 (20 kHz and more) are silence; 0 counts 65536.
//
// Events must come in time order; one earlier than the previous, or earlier than what the
// renderer has already committed to (committed()), is moved forward to that time. Rendering
// looks kLookahead clocks ahead of the last sample it produces: a caller that wants every
// event at its exact time renders only up to kLookahead before the next event's time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/time/clocks.h"

namespace console {

class SquareWave {
public:
    static constexpr std::uint32_t kSampleRate = 48000;
    static constexpr float kAmplitude = 0.25f;  // half the peak-to-peak swing, of full scale
    static constexpr int kHalfTaps = 32;        // the band-limited step spans 2 * kHalfTaps samples
    // How far past its last sample the renderer needs to know the wave, in clocks.
    static constexpr Clocks kLookahead =
        (static_cast<Clocks>(kHalfTaps) * kClocksPerSecond + kSampleRate - 1) / kSampleRate;
    static constexpr std::size_t kMaxPendingEvents = 1024;

    SquareWave();

    // Square wave of 1193180/divisor Hz from `at` (at the current half-cycle's end if a tone
    // sounds). False if kMaxPendingEvents events already wait to be rendered; the event is lost.
    bool sound(Clocks at, std::uint16_t divisor);
    // Silence from `at`.
    bool off(Clocks at);

    // The next n samples. Never allocates.
    void render(float* out, std::size_t n);
    void render(std::int16_t* out, std::size_t n);

    // Samples rendered so far; sample k lies at time k / 48000 s.
    std::uint64_t position() const { return position_; }
    // Events earlier than this are moved to it: the wave before it is fixed.
    Clocks committed() const { return horizon_; }
    // Silent from committed() on, with no event waiting: a sound given now starts a tone
    // from silence.
    bool silent() const { return !toneOn_ && pendingCount_ == 0; }
    // kMaxPendingEvents events wait: sound() and off() would lose the next.
    bool full() const { return pendingCount_ == kMaxPendingEvents; }
    // The number of samples whose time lies before t.
    static std::uint64_t samplesBefore(Clocks t);

    static bool audible(std::uint16_t divisor) { return divisor == 0 || divisor > 59; }

private:
    struct Event {
        Clocks at;
        std::uint16_t divisor;
        bool off;
    };
    static constexpr std::size_t kRing = 4096;  // samples of band-limited steps in flight
    static constexpr std::size_t kMaxChunk = kRing - 2 * kHalfTaps - 2;

    bool push(Event e);
    void apply(const Event& e);
    void edge();
    void setTone(std::uint32_t divisor);
    void step(Clocks at, float newLevel);
    void advanceTo(Clocks horizon);
    void renderChunk(float* out, std::size_t n);

    // Steps that have not fully passed: acc_ holds their band-limited part (zero from
    // sample accEnd_ on), the settle ring the level that takes over once a step's tail has
    // passed, by sample, in time order. Steps come in time order, so the ring stays sorted
    // and holds at most one level a sample.
    std::array<float, kRing> acc_{};
    std::uint64_t accEnd_ = 0;
    std::array<std::uint64_t, kRing> settleAt_{};
    std::array<float, kRing> settleLevel_{};
    std::size_t settleHead_ = 0;
    std::size_t settleCount_ = 0;
    float dc_ = 0.0f;
    const float* table_;  // the band-limited step, by phase
    const float* rises_;  // from each phase's row to the next
    std::uint64_t position_ = 0;
    Clocks horizon_ = 0;   // every edge before this time is in acc_
    Clocks lastEvent_ = 0;

    std::array<Event, kMaxPendingEvents> pending_{};
    std::size_t pendingHead_ = 0;
    std::size_t pendingCount_ = 0;

    // The tone now sounding.
    bool toneOn_ = false;
    bool high_ = false;
    std::uint32_t highClocks_ = 0, lowClocks_ = 0;
    float highLevel_ = 0.0f, lowLevel_ = 0.0f;
    float level_ = 0.0f;       // the wave's level after the last edge
    Clocks nextEdge_ = 0;      // end of the current half-cycle
    std::int32_t reload_ = -1; // divisor taking over at nextEdge_, or -1

    std::array<float, 512> scratch_{};  // float staging for the int16 render
};

}  // namespace console
