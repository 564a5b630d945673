#include "console/sound/square_wave.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace console {

namespace {

// Sample k lies at clock k * kClocksPerSample exactly: 1193180 / 48000 = 59659 / 2400.
constexpr std::uint64_t kClockNum = 59659;  // clocks ...
constexpr std::uint64_t kClockDen = 2400;   // ... per this many samples
static_assert(kClockNum * SquareWave::kSampleRate == kClocksPerSecond * kClockDen);

constexpr int kTaps = 2 * SquareWave::kHalfTaps;
constexpr int kPhases = 256;  // sub-sample phases of the step table

// The band-limited unit step, S(x) for x from -kHalfTaps to +kHalfTaps samples, as the
// running integral of a Kaiser-windowed sinc. Cut-off 21.5 kHz; the window's beta of 8.6
// gives about 86 dB of stop band from about 23.5 kHz up. Stored by phase: row p holds
// S(m - kHalfTaps - p / kPhases) for m = 1..kTaps, so one edge reads two neighbouring rows;
// rises holds the difference of each row to the next, as an edge would take it.
struct StepTable {
    std::vector<float> rows;   // (kPhases + 1) * kTaps
    std::vector<float> rises;  // kPhases * kTaps

    StepTable() {
        constexpr double cutoff = 21500.0 / SquareWave::kSampleRate;  // cycles per sample
        constexpr double beta = 8.6;
        constexpr double pi = 3.14159265358979323846;
        auto besselI0 = [](double x) {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 50; ++k) {
                term *= (x / (2 * k)) * (x / (2 * k));
                sum += term;
            }
            return sum;
        };
        const double i0beta = besselI0(beta);
        auto kernel = [&](double x) {
            const double u = x / SquareWave::kHalfTaps;
            if (u <= -1.0 || u >= 1.0) return 0.0;
            const double a = 2 * pi * cutoff * x;
            const double sinc = x == 0.0 ? 2 * cutoff : std::sin(a) / (pi * x);
            return sinc * besselI0(beta * std::sqrt(1 - u * u)) / i0beta;
        };
        // Simpson's rule on each 1/kPhases step.
        const int points = kTaps * kPhases + 1;
        std::vector<double> s(points, 0.0);
        const double dx = 1.0 / kPhases;
        for (int i = 1; i < points; ++i) {
            const double x0 = -SquareWave::kHalfTaps + (i - 1) * dx;
            s[i] = s[i - 1] + dx / 6 * (kernel(x0) + 4 * kernel(x0 + dx / 2) + kernel(x0 + dx));
        }
        const double total = s.back();
        rows.resize(static_cast<std::size_t>(kPhases + 1) * kTaps);
        for (int p = 0; p <= kPhases; ++p)
            for (int m = 1; m <= kTaps; ++m)
                rows[static_cast<std::size_t>(p) * kTaps + (m - 1)] =
                    static_cast<float>(s[static_cast<std::size_t>(m * kPhases - p)] / total);
        rises.resize(static_cast<std::size_t>(kPhases) * kTaps);
        for (std::size_t i = 0; i < rises.size(); ++i) rises[i] = rows[i + kTaps] - rows[i];
    }
};

const StepTable& stepTable() {
    static const StepTable table;
    return table;
}

}  // namespace

SquareWave::SquareWave() : table_(stepTable().rows.data()), rises_(stepTable().rises.data()) {}

std::uint64_t SquareWave::samplesBefore(Clocks t) {
    // Sample k lies before t when k * 59659 / 2400 < t, that is k < t * 2400 / 59659.
    return (t * kClockDen + kClockNum - 1) / kClockNum;
}

bool SquareWave::sound(Clocks at, std::uint16_t divisor) { return push({at, divisor, false}); }

bool SquareWave::off(Clocks at) { return push({at, 0, true}); }

bool SquareWave::push(Event e) {
    if (pendingCount_ == kMaxPendingEvents) return false;
    e.at = std::max({e.at, lastEvent_, horizon_});
    lastEvent_ = e.at;
    pending_[(pendingHead_ + pendingCount_) % kMaxPendingEvents] = e;
    ++pendingCount_;
    return true;
}

void SquareWave::setTone(std::uint32_t divisor) {
    highClocks_ = (divisor + 1) / 2;
    lowClocks_ = divisor / 2;
    // Levels 2A apart whose weighted mean over a period is zero.
    const float swing = 2 * kAmplitude / static_cast<float>(divisor);
    highLevel_ = swing * static_cast<float>(lowClocks_);
    lowLevel_ = -swing * static_cast<float>(highClocks_);
}

void SquareWave::apply(const Event& e) {
    if (e.off) {
        if (toneOn_) step(e.at, 0.0f);
        toneOn_ = false;
        reload_ = -1;
        return;
    }
    if (toneOn_) {
        reload_ = e.divisor;  // taken when the current half-cycle ends
        return;
    }
    if (!audible(e.divisor)) return;
    setTone(e.divisor == 0 ? 65536u : e.divisor);
    toneOn_ = true;
    high_ = true;
    step(e.at, highLevel_);
    nextEdge_ = e.at + highClocks_;
}

void SquareWave::edge() {
    const Clocks at = nextEdge_;
    if (reload_ >= 0) {
        const auto divisor = static_cast<std::uint16_t>(reload_);
        reload_ = -1;
        if (!audible(divisor)) {
            step(at, 0.0f);
            toneOn_ = false;
            return;
        }
        setTone(divisor == 0 ? 65536u : divisor);
    }
    high_ = !high_;
    step(at, high_ ? highLevel_ : lowLevel_);
    nextEdge_ = at + (high_ ? highClocks_ : lowClocks_);
}

// Adds a band-limited step from the current level to newLevel, centred on clock `at`.
void SquareWave::step(Clocks at, float newLevel) {
    const float delta = newLevel - level_;
    level_ = newLevel;
    if (delta == 0.0f) return;
    const std::uint64_t scaled = at * kClockDen;
    const std::uint64_t n = scaled / kClockNum;  // the sample at or before the edge
    const std::uint64_t phase = (scaled % kClockNum) * kPhases;
    const auto p = static_cast<std::size_t>(phase / kClockNum);
    const float frac = static_cast<float>(phase % kClockNum) / static_cast<float>(kClockNum);
    const float* lo = table_ + p * kTaps;
    const float* rise = rises_ + p * kTaps;
    // Sample n - kHalfTaps + m for m = 1..kTaps; only the very first edges of a stream can
    // reach before sample 0. The ring is walked in runs without a wrap, so the sum vectorises.
    const std::uint64_t first = n + 1 >= static_cast<std::uint64_t>(kHalfTaps) ? n + 1 - kHalfTaps : 0;
    int m = std::max(static_cast<int>(first + kHalfTaps - n), 1);
    std::size_t slot = static_cast<std::size_t>((n + m - kHalfTaps) % kRing);
    while (m <= kTaps) {
        const int run = static_cast<int>(std::min<std::size_t>(kTaps + 1 - m, kRing - slot));
        float* __restrict acc = acc_.data() + slot;
        const float* __restrict l = lo + (m - 1);
        const float* __restrict r = rise + (m - 1);
        for (int i = 0; i < run; ++i) acc[i] += delta * (l[i] + r[i] * frac);
        m += run;
        slot = 0;
    }
    accEnd_ = std::max(accEnd_, n + kHalfTaps + 1);
    const std::uint64_t settle = n + kHalfTaps + 1;
    if (settleCount_ > 0 && settleAt_[(settleHead_ + settleCount_ - 1) % kRing] == settle) {
        settleLevel_[(settleHead_ + settleCount_ - 1) % kRing] = newLevel;
    } else {
        const std::size_t tail = (settleHead_ + settleCount_) % kRing;
        settleAt_[tail] = settle;
        settleLevel_[tail] = newLevel;
        ++settleCount_;
    }
}

// Puts every edge and event before `horizon` into the step buffers, in time order.
void SquareWave::advanceTo(Clocks horizon) {
    while (true) {
        const bool edgeDue = toneOn_ && nextEdge_ < horizon;
        const bool eventDue = pendingCount_ > 0 && pending_[pendingHead_].at < horizon;
        if (!edgeDue && !eventDue) break;
        if (eventDue && (!edgeDue || pending_[pendingHead_].at <= nextEdge_)) {
            const Event e = pending_[pendingHead_];
            pendingHead_ = (pendingHead_ + 1) % kMaxPendingEvents;
            --pendingCount_;
            apply(e);
        } else {
            edge();
        }
    }
    horizon_ = std::max(horizon_, horizon);
}

void SquareWave::renderChunk(float* out, std::size_t n) {
    const std::uint64_t end = position_ + n;
    // Sample j takes steps centred before j + kHalfTaps - 1.
    advanceTo(((end + kHalfTaps - 1) * kClockNum + kClockDen - 1) / kClockDen);
    std::uint64_t k = position_;
    while (k < end) {
        if (settleCount_ > 0 && settleAt_[settleHead_] <= k) {
            dc_ = settleLevel_[settleHead_];
            settleHead_ = (settleHead_ + 1) % kRing;
            --settleCount_;
            continue;
        }
        // Up to the next settling level dc_ holds; past accEnd_ no step is in flight, as
        // in silence and between far-apart edges, and the samples are dc_ alone.
        const std::uint64_t stop = settleCount_ > 0 ? std::min(end, settleAt_[settleHead_]) : end;
        const std::uint64_t busy = std::min(stop, std::max(k, accEnd_));
        while (k < busy) {
            const std::size_t at = static_cast<std::size_t>(k % kRing);
            const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(busy - k, kRing - at));
            float* __restrict o = out + (k - position_);
            float* __restrict acc = acc_.data() + at;
            for (std::size_t i = 0; i < run; ++i) {
                o[i] = dc_ + acc[i];
                acc[i] = 0.0f;
            }
            k += run;
        }
        std::fill(out + (k - position_), out + (stop - position_), dc_ + 0.0f);
        k = stop;
    }
    position_ = end;
}

void SquareWave::render(float* out, std::size_t n) {
    while (n > 0) {
        const std::size_t chunk = std::min(n, kMaxChunk);
        renderChunk(out, chunk);
        out += chunk;
        n -= chunk;
    }
}

void SquareWave::render(std::int16_t* out, std::size_t n) {
    while (n > 0) {
        const std::size_t chunk = std::min(n, scratch_.size());
        renderChunk(scratch_.data(), chunk);
        // To the nearest whole number, halves to even as lrint rounds: adding and taking
        // away 1.5 * 2^23 leaves no fraction in a float, and it vectorises.
        constexpr float kRound = 12582912.0f;
        for (std::size_t i = 0; i < chunk; ++i) {
            float v = scratch_[i] * 32767.0f;
            v = v < -32768.0f ? -32768.0f : v;
            v = v > 32767.0f ? 32767.0f : v;
            out[i] = static_cast<std::int16_t>(static_cast<std::int32_t>((v + kRound) - kRound));
        }
        out += chunk;
        n -= chunk;
    }
}

}  // namespace console
