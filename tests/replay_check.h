// A live run and its replay from the key log, side by side: their traces must agree line
// for line, every call, queued and played sound entry and key with its time.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "launcher.h"

namespace console::testing {

// "" when the two traces hold the same lines, the folder of each run's files (the shots)
// taken out; otherwise the first lines that differ.
inline std::string traceDifference(const std::filesystem::path& live, const std::string& liveDir,
                                   const std::filesystem::path& replay, const std::string& replayDir) {
    const auto lines = [](const std::filesystem::path& path, const std::string& dir) {
        std::vector<std::string> out;
        std::istringstream in(readFile(path));
        for (std::string line; std::getline(in, line);) {
            for (std::size_t at; !dir.empty() && (at = line.find(dir)) != std::string::npos;) line.replace(at, dir.size(), "DIR");
            out.push_back(line);
        }
        return out;
    };
    const auto a = lines(live, liveDir), b = lines(replay, replayDir);
    if (a.empty()) return "the live run left no trace";
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(nothing)", y = i < b.size() ? b[i] : "(nothing)";
        if (x != y)
            return "line " + std::to_string(i + 1) + " of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
                   ":\n  live:   " + x + "\n  replay: " + y;
    }
    return "";
}

}  // namespace console::testing
