// The figures the benchmarks print: the median and the spread of a series of rounds.
#pragma once

#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The processor time of the children waited for so far, user and system.
inline double childrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Spread {
    double min, median, max;
};

inline Spread spread(const std::vector<double>& v) {
    if (v.empty()) return {0, 0, 0};
    return {*std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end())};
}

// min/median/max in `format`, which takes three doubles ("%.1f/%.1f/%.1f").
inline std::string spreadText(const std::vector<double>& v, const char* format) {
    const Spread s = spread(v);
    char out[128];
    std::snprintf(out, sizeof out, format, s.min, s.median, s.max);
    return out;
}

// a / b to one decimal, or what b was when it was nothing.
inline std::string ratioText(double a, double b) {
    char out[64];
    if (b > 0) std::snprintf(out, sizeof out, "%.1f", a / b);
    else std::snprintf(out, sizeof out, "(%.1f over none)", a);
    return out;
}

}  // namespace bench
