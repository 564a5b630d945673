// The backend tables: for each role the rows this build has, in order of preference, and
// the one walk that picks a row from a CONSOLE_* setting.
//
// A setting names a row ("window", "wav:out.wav"); with no setting the first row that
// opens is taken, rows that need an argument left out. A named row that cannot open stops
// the run with its reason, unless it falls back (the audio device: silence takes over).
// The text for a name the table lacks is made from the table itself.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform/backend.h"

namespace console::setup {

struct Backends {
    std::span<const platform::ClockBackend> clocks;
    std::span<const platform::AudioBackend> audio;
    std::span<const platform::VideoBackend> video;
    // One of each, not picked by a setting.
    const platform::HostBackend* host;
    const platform::FilesBackend* files;
};

// The tables of this build (backends.cpp).
Backends builtBackends();

// "device, wav:FILE or none": the names of the rows that this build can open.
template <typename Row>
std::string choices(std::span<const Row> table) {
    std::vector<std::string> names;
    for (const Row& row : table) {
        if (row.open) names.push_back(row.argument ? std::string(row.name) + ":" + row.argument : row.name);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// The row `setting` names, with its argument; null when the table has none of that name.
template <typename Row>
const Row* findRow(std::span<const Row> table, std::string_view setting, std::string& argument) {
    for (const Row& row : table) {
        const std::string_view name = row.name;
        if (!row.argument && setting == name) {
            argument.clear();
            return &row;
        }
        if (row.argument && setting.size() > name.size() + 1 && setting.starts_with(name) && setting[name.size()] == ':') {
            argument = setting.substr(name.size() + 1);
            return &row;
        }
    }
    return nullptr;
}

template <typename Row>
bool fallsBack(const Row&) { return false; }
inline bool fallsBack(const platform::AudioBackend& row) { return row.fallsBack; }

// The row that `setting` of `variable` names, with its argument; null with the one-line
// `error` when the table lacks the name or this build cannot open that row.
template <typename Row>
const Row* named(std::span<const Row> table, std::string_view variable, const std::string& setting, std::string& argument,
                 std::string& error) {
    const std::string prefix = std::string(variable) + "=" + setting + ": ";
    const Row* row = findRow(table, setting, argument);
    if (!row) return error = prefix + choices(table), nullptr;
    if (!row->open) return error = prefix + row->description, nullptr;
    return row;
}

// The row a setting picks where a row always opens (the clocks, the displays): the one
// named, or with an empty setting the first this build has that needs no argument.
template <typename Row>
const Row* pick(std::span<const Row> table, std::string_view variable, const std::string& setting, std::string& argument,
                std::string& error) {
    if (!setting.empty()) return named(table, variable, setting, argument, error);
    argument.clear();
    for (const Row& row : table)
        if (row.open && !row.argument) return &row;
    return error = std::string(variable) + ": nothing in this build", nullptr;
}

// Opens the row that `setting` of `variable` names, or with an empty setting the first that
// opens. `open(row, argument, why)` gives something that tests true, or false with `why`.
// The rows passed over say why in `skipped`; a failure gives false with a one-line `error`.
template <typename Row, typename Open>
auto choose(std::span<const Row> table, std::string_view variable, const std::string& setting, Open open,
            std::vector<std::string>& skipped, std::string& error) {
    using Opened = decltype(open(table.front(), std::string(), error));
    std::size_t from = 0;
    if (!setting.empty()) {
        std::string argument, why;
        const Row* row = named(table, variable, setting, argument, error);
        if (!row) return Opened{};
        if (Opened opened = open(*row, argument, why)) return opened;
        if (!fallsBack(*row)) return error = std::string(variable) + "=" + setting + ": " + why, Opened{};
        skipped.push_back(why);
        from = static_cast<std::size_t>(row - table.data()) + 1;
    }
    for (std::size_t i = from; i < table.size(); ++i) {
        const Row& row = table[i];
        if (row.argument) continue;
        if (!row.open) {
            skipped.push_back(row.description);
            continue;
        }
        std::string why;
        if (Opened opened = open(row, std::string(), why)) return opened;
        skipped.push_back(why);
    }
    error = std::string(variable) + ": " + (skipped.empty() ? "nothing in this build" : skipped.back());
    return Opened{};
}

}  // namespace console::setup
