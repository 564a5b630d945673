// How often a running process's threads wake: the voluntary and involuntary context
// switches that /proc counts for each of them, between two looks, per thread name.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "figures.h"

namespace bench {

// The switches of each thread of `pid` so far, by thread id, with the thread's name (the
// process's first thread is "main", whatever it is called).
struct ThreadSwitches {
    std::map<std::string, std::string> name;  // by thread id
    std::map<std::string, long> count;        // by thread id
};

inline ThreadSwitches threadSwitches(pid_t pid) {
    ThreadSwitches out;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
        const std::string id = task.path().filename().string();
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name)) continue;  // ended meanwhile
        std::ifstream status(task.path() / "status");
        long switches = 0;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                switches += std::stol(line.substr(line.find(':') + 1));
        out.name[id] = id == std::to_string(pid) ? "main" : name;
        out.count[id] = switches;
    }
    return out;
}

// Wake-ups a second between two looks, per thread name and in all; a thread that started
// in between counts from nothing, one that ended in between is not counted.
struct WakeRates {
    std::map<std::string, double> byName;
    double total = 0;
};

inline WakeRates wakeRates(const ThreadSwitches& before, const ThreadSwitches& after, double seconds) {
    WakeRates rates;
    for (const auto& [id, count] : after.count) {
        const auto was = before.count.find(id);
        const double rate = static_cast<double>(count - (was == before.count.end() ? 0 : was->second)) / seconds;
        rates.byName[after.name.at(id)] += rate;
        rates.total += rate;
    }
    return rates;
}

// The medians of several runs' rates: the total, and "name N" for each thread name.
inline std::string medianRatesText(const std::vector<WakeRates>& runs, double* total = nullptr) {
    std::vector<double> totals;
    std::map<std::string, std::vector<double>> byName;
    for (const auto& r : runs) {
        totals.push_back(r.total);
        for (const auto& [name, rate] : r.byName) byName[name].push_back(rate);
    }
    if (total) *total = median(totals);
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.0f", median(totals));
    std::string text = figure;
    std::string parts;
    for (auto& [name, rates] : byName) {
        rates.resize(runs.size(), 0.0);  // a run where the thread was not there: none
        std::snprintf(figure, sizeof figure, "%s%s %.0f", parts.empty() ? "" : ", ", name.c_str(), median(rates));
        parts += figure;
    }
    return text + " (" + parts + ")";
}

}  // namespace bench
