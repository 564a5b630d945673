// Measurements on rendered speaker samples: zero crossings, pitch, spectra.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/time/clocks.h"

namespace console::speaker_test {

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// A clock time in samples (sample k lies at k / 48000 s).
inline double samplePosition(Clocks t) { return static_cast<double>(t) * kRate / kClocksPerSecond; }

template <class T>
std::vector<double> toDouble(const std::vector<T>& v) {
    return std::vector<double>(v.begin(), v.end());
}

// The first place at or after `from` where the signal crosses `level` in the given
// direction, interpolated between the two samples around it.
inline std::optional<double> crossing(const std::vector<double>& x, std::size_t from, double level, bool rising,
                                      std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
        const double a = x[i - 1] - level, b = x[i] - level;
        if (rising ? (a < 0 && b >= 0) : (a > 0 && b <= 0)) return static_cast<double>(i - 1) + a / (a - b);
    }
    return std::nullopt;
}

// The time of an isolated band-limited edge near sample `near`: the centroid of the first
// differences within `halfWidth` samples. Exact for a symmetric step, whatever its phase,
// where a straight line between two samples is not.
inline double edgeTime(const std::vector<double>& x, double near, std::size_t halfWidth = 48) {
    const auto c = static_cast<std::size_t>(near);
    double sum = 0, moment = 0;
    for (std::size_t j = c - halfWidth; j <= c + halfWidth; ++j) {
        const double d = x[j] - x[j - 1];
        sum += d;
        moment += d * (static_cast<double>(j) - 0.5);
    }
    return moment / sum;
}

// All crossings of `level` in one direction within [from, to).
inline std::vector<double> crossings(const std::vector<double>& x, std::size_t from, std::size_t to, double level,
                                     bool rising) {
    std::vector<double> out;
    for (auto c = crossing(x, from, level, rising, to); c; c = crossing(x, static_cast<std::size_t>(*c) + 2, level, rising, to))
        out.push_back(*c);
    return out;
}

// Frequency from the rising zero crossings within [from, to).
inline double pitch(const std::vector<double>& x, std::size_t from, std::size_t to) {
    const auto up = crossings(x, from, to, 0.0, true);
    if (up.size() < 2) return 0.0;
    return static_cast<double>(up.size() - 1) / (up.back() - up.front()) * kRate;
}

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * kPi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Power per bin (0 .. n/2) of x[from .. from + n) under a 4-term Blackman-Harris window,
// whose side lobes lie below -92 dB.
inline std::vector<double> powerSpectrum(const std::vector<double>& x, std::size_t from, std::size_t n) {
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double p = 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        a[i] = x[from + i] * w;
    }
    fft(a);
    std::vector<double> power(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) power[k] = std::norm(a[k]);
    return power;
}

// Power outside the harmonics of f0 (and outside DC) relative to the fundamental, in dB:
// the total, and the strongest single bin.
struct Aliasing {
    double totalDb;
    double peakDb;
};

inline Aliasing aliasing(const std::vector<double>& power, std::size_t n, double f0) {
    constexpr std::size_t kGuard = 8;  // bins kept around each harmonic (the window's main lobe is 4)
    const double binHz = kRate / static_cast<double>(n);
    std::vector<bool> harmonic(power.size(), false);
    auto mark = [&](double f) {
        const auto c = static_cast<std::size_t>(std::llround(f / binHz));
        for (std::size_t k = c > kGuard ? c - kGuard : 0; k <= c + kGuard && k < power.size(); ++k) harmonic[k] = true;
    };
    mark(0.0);
    for (double f = f0; f < kRate / 2 + kGuard * binHz; f += f0) mark(f);
    const auto c0 = static_cast<std::size_t>(std::llround(f0 / binHz));
    double fundamental = 0, rest = 0, peak = 0;
    for (std::size_t k = c0 - kGuard; k <= c0 + kGuard; ++k) fundamental += power[k];
    for (std::size_t k = 0; k < power.size(); ++k)
        if (!harmonic[k]) {
            rest += power[k];
            peak = std::max(peak, power[k]);
        }
    return {10 * std::log10(rest / fundamental), 10 * std::log10(peak / fundamental)};
}

}  // namespace console::speaker_test
