#include "console/sound/square_wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "speaker_measure.h"

namespace console {
namespace {

using namespace speaker_test;

std::vector<double> render(SquareWave& wave, std::size_t n) {
    std::vector<float> out(n);
    wave.render(out.data(), n);
    return toDouble(out);
}

// High and low levels of the wave for a divisor: zero mean, 2A apart.
double highLevel(int d) { return 2 * SquareWave::kAmplitude * (d / 2) / d; }
double lowLevel(int d) { return -2 * SquareWave::kAmplitude * ((d + 1) / 2) / d; }

TEST(SquareWavePitch, ToneHasTheTimersFrequencyAndLevel) {
    for (int divisor : {18356, 2711, 150, 61, 60, 0}) {
        SCOPED_TRACE(divisor);
        SquareWave wave;
        wave.sound(0, static_cast<std::uint16_t>(divisor));
        const auto x = render(wave, 24000);
        const double expected = static_cast<double>(kClocksPerSecond) / (divisor == 0 ? 65536 : divisor);
        // 0.5 s holds only nine periods of the 18 Hz tone; that is enough for its count.
        EXPECT_NEAR(pitch(x, 100, x.size()), expected, expected * 2e-5);
        double peak = 0;
        for (double v : x) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.2);   // audible up to 19886 Hz (divisor 60)
        EXPECT_LT(peak, 0.33);  // headroom: 0.25, its overshoot, or the 4/pi of a lone sine
    }
}

TEST(SquareWavePitch, OddDivisorsHoldTheHighHalfOneClockLonger) {
    for (int divisor : {2711, 2710}) {
        SCOPED_TRACE(divisor);
        SquareWave wave;
        wave.sound(0, static_cast<std::uint16_t>(divisor));
        const auto x = render(wave, 48000);
        const double mid = (highLevel(divisor) + lowLevel(divisor)) / 2;
        const auto up = crossings(x, 100, x.size(), mid, true);
        const auto down = crossings(x, static_cast<std::size_t>(up.front()) + 1, x.size(), mid, false);
        double excess = 0;  // high time minus low time, summed over the periods
        std::size_t periods = 0;
        for (; periods + 1 < up.size() && periods < down.size(); ++periods)
            excess += (down[periods] - up[periods]) - (up[periods + 1] - down[periods]);
        const double clocks = excess / static_cast<double>(periods) * kClocksPerSecond / kRate;
        EXPECT_NEAR(clocks, divisor % 2, 0.2);
    }
}

TEST(SquareWavePitch, WholePeriodsAverageToZero) {
    // Symmetric levels would leave A/2711 of offset here; the levels balance the longer half.
    const int divisor = 2711, periods = 300;
    SquareWave wave;
    const Clocks start = 5000;
    wave.sound(start, divisor);
    wave.off(start + static_cast<Clocks>(periods) * divisor);
    const auto x = render(wave, SquareWave::samplesBefore(start + periods * divisor) + 200);
    const double tone = periods * divisor * kRate / kClocksPerSecond;
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / tone;
    EXPECT_LT(std::abs(mean), 2e-5 * SquareWave::kAmplitude);
}

TEST(SquareWaveAliasing, HighestNoteStaysBelowMinus60dB) {
    constexpr std::size_t n = 65536;
    SquareWave wave;
    wave.sound(0, 150);
    const auto x = render(wave, n + 1000);
    const double f0 = static_cast<double>(kClocksPerSecond) / 150;
    const Aliasing a = aliasing(powerSpectrum(x, 1000, n), n, f0);
    RecordProperty("aliasing_total_db", std::to_string(a.totalDb));
    RecordProperty("aliasing_peak_db", std::to_string(a.peakDb));
    EXPECT_LT(a.totalDb, -60.0);

    // The measurement itself sees aliasing: a square wave sampled without band limit.
    std::vector<double> naive(n + 1000);
    for (std::size_t i = 0; i < naive.size(); ++i) {
        const auto clock = static_cast<std::uint64_t>(static_cast<double>(i) * kClocksPerSecond / kRate);
        naive[i] = clock % 150 < 75 ? 0.25 : -0.25;
    }
    EXPECT_GT(aliasing(powerSpectrum(naive, 1000, n), n, f0).totalDb, -40.0);
}

TEST(SquareWaveSilence, UltrasonicDivisorsAndOffAreExactlySilent) {
    for (int divisor : {18, 39, 59, 1}) {
        SCOPED_TRACE(divisor);
        SquareWave wave;
        wave.sound(1000, static_cast<std::uint16_t>(divisor));
        for (double v : render(wave, 9600)) ASSERT_EQ(v, 0.0);
    }
    SquareWave wave;
    wave.sound(0, 2711);
    wave.off(20000);
    const auto x = render(wave, 9600);
    const auto quiet = static_cast<std::size_t>(samplePosition(20000)) + SquareWave::kHalfTaps + 1;
    EXPECT_GT(std::abs(x[quiet - 2 * SquareWave::kHalfTaps]), 0.1);
    for (std::size_t i = quiet; i < x.size(); ++i) ASSERT_EQ(x[i], 0.0) << i;
}

// The band-limited step is symmetric about its centre, so its halfway point marks the edge.
TEST(SquareWaveTiming, OnsetAndOffsetLieAtTheirExactClockTimes) {
    const int divisor = 18356;  // first high half: 9178 clocks
    const double h = highLevel(divisor);
    for (Clocks start = 100000; start < 100000 + 25 * 3; start += 3) {  // a sweep over one sample
        SCOPED_TRACE(start);
        SquareWave wave;
        wave.sound(start, divisor);
        wave.off(start + 5001);
        const auto x = render(wave, 5000);
        const auto on = crossing(x, 0, h / 2, true);
        const auto off = crossing(x, 0, h / 2, false);
        ASSERT_TRUE(on && off);
        EXPECT_NEAR(edgeTime(x, *on), samplePosition(start), 0.005);
        EXPECT_NEAR(edgeTime(x, *off), samplePosition(start + 5001), 0.005);
        EXPECT_NEAR(*on, samplePosition(start), 0.1);  // the halfway point, roughly
    }
}

// A new divisor, or silence by divisor, takes over where the current half-cycle ends, as the
// timer reloads its count there; off() cuts at once.
TEST(SquareWaveTiming, ChangesTakeEffectAtTheHalfCycleEnd) {
    struct Case {
        const char* name;
        bool off;
        int divisor;
        Clocks fallsAt;  // end of the first high half, or the cut
        double fallsTo;  // level after it
        Clocks risesAt;  // next rising edge; 0: silence after the fall
    };
    const Clocks start = 200000, change = start + 2500;  // the first high half ends at +4000
    const Case cases[] = {
        {"silence by divisor", false, 18, start + 4000, 0.0, 0},
        {"off", true, 0, change, 0.0, 0},
        {"new divisor", false, 6000, start + 4000, lowLevel(6000), start + 7000},
        {"same divisor", false, 8000, start + 4000, lowLevel(8000), start + 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SquareWave wave;
        wave.sound(start, 8000);
        c.off ? wave.off(change) : wave.sound(change, static_cast<std::uint16_t>(c.divisor));
        const auto x = render(wave, 9000);
        const auto from = static_cast<std::size_t>(samplePosition(start)) + 5;
        const auto fall = crossing(x, from, (highLevel(8000) + c.fallsTo) / 2, false);
        ASSERT_TRUE(fall);
        EXPECT_NEAR(edgeTime(x, *fall), samplePosition(c.fallsAt), 0.005);
        if (c.risesAt) {
            const double mid = (highLevel(c.divisor) + c.fallsTo) / 2;
            const auto rise = crossing(x, static_cast<std::size_t>(*fall) + 1, mid, true);
            ASSERT_TRUE(rise);
            EXPECT_NEAR(edgeTime(x, *rise), samplePosition(c.risesAt), 0.005);
        } else {
            for (std::size_t i = static_cast<std::size_t>(*fall) + SquareWave::kHalfTaps + 1; i < x.size(); ++i)
                ASSERT_EQ(x[i], 0.0) << i;
        }
    }
}

// A stream of tick-time events as music produces them: notes, gaps, and cuts between ticks.
struct Event {
    Clocks at;
    int divisor;  // -1: off
};

std::vector<Event> tune(Clocks from, int notes) {
    std::vector<Event> events;
    Clocks t = from;
    for (int i = 0; i < notes; ++i) {
        events.push_back({t, 150 + 97 * i});
        t += 2048 * static_cast<Clocks>(10 + i % 7);
        events.push_back({t, 18});
        if (i % 5 == 4) events.push_back({t + 611, -1});
        t += 2048 * 3;
    }
    events.push_back({t, -1});
    return events;
}

void give(SquareWave& wave, const Event& e) {
    e.divisor < 0 ? wave.off(e.at) : wave.sound(e.at, static_cast<std::uint16_t>(e.divisor));
}

TEST(SquareWaveStreaming, ChunkSizesAndLateEventsGiveTheSameSamples) {
    const auto events = tune(4096, 40);
    const std::size_t total = SquareWave::samplesBefore(events.back().at) + 100;
    SquareWave whole;
    for (const Event& e : events) give(whole, e);
    const auto reference = render(whole, total);

    for (std::size_t chunk : {1u, 7u, 480u, 5000u}) {
        SCOPED_TRACE(chunk);
        SquareWave wave;
        for (const Event& e : events) give(wave, e);
        std::vector<double> x;
        while (x.size() < total) {
            const auto part = render(wave, std::min(chunk, total - x.size()));
            x.insert(x.end(), part.begin(), part.end());
        }
        ASSERT_EQ(x, reference);
    }

    // Events handed in only as time passes, each after rendering up to kLookahead before it.
    SquareWave live;
    std::vector<double> x;
    auto renderTo = [&](std::uint64_t n) {
        if (n <= live.position()) return;
        const auto part = render(live, n - live.position());
        x.insert(x.end(), part.begin(), part.end());
    };
    for (const Event& e : events) {
        renderTo(SquareWave::samplesBefore(e.at - SquareWave::kLookahead));
        ASSERT_LE(live.committed(), e.at);
        give(live, e);
    }
    renderTo(total);
    EXPECT_EQ(x, reference);
}

TEST(SquareWaveStreaming, EarlyEventsMoveForward) {
    // Earlier than the event before it: the off lands with the sound, nothing plays.
    SquareWave wave;
    wave.sound(10000, 2711);
    wave.off(5000);
    for (double v : render(wave, 4800)) ASSERT_EQ(v, 0.0);

    // Earlier than what is committed: the tone starts at the committed time.
    SquareWave late;
    auto x = render(late, 1000);
    const Clocks committed = late.committed();
    EXPECT_GE(committed, 1000 * kClocksPerSecond / 48000);
    late.sound(0, 18356);
    const auto rest = render(late, 1000);
    x.insert(x.end(), rest.begin(), rest.end());
    const auto on = crossing(x, 0, highLevel(18356) / 2, true);
    ASSERT_TRUE(on);
    EXPECT_NEAR(edgeTime(x, *on), samplePosition(committed), 0.005);
}

TEST(SquareWaveStreaming, FullEventQueueRefusesMore) {
    SquareWave wave;
    for (std::size_t i = 0; i < SquareWave::kMaxPendingEvents; ++i) ASSERT_TRUE(wave.sound(1000 + i, 2711));
    EXPECT_FALSE(wave.off(5000));
    render(wave, 100);  // takes the due events
    EXPECT_TRUE(wave.off(5000));
}

TEST(SquareWaveStreaming, SamplesBeforeCountsSampleTimesStrictlyBefore) {
    // Sample 1 lies at 1193180 / 48000 = 24.857 clocks; sample 48000 at 1193180.
    EXPECT_EQ(SquareWave::samplesBefore(0), 0u);
    EXPECT_EQ(SquareWave::samplesBefore(1), 1u);
    EXPECT_EQ(SquareWave::samplesBefore(24), 1u);
    EXPECT_EQ(SquareWave::samplesBefore(25), 2u);
    EXPECT_EQ(SquareWave::samplesBefore(kClocksPerSecond), 48000u);
    EXPECT_EQ(SquareWave::samplesBefore(kClocksPerSecond + 1), 48001u);
}

}  // namespace
}  // namespace console
