// The lines of a trace: one JSON object per line, read with nlohmann-json. A line keeps its
// text and its parsed value; strings hold bytes (code page 866 in the texts), which the
// trace writes as \u0000 to \u00ff escapes and which come back here as those bytes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "console/time/clocks.h"

namespace console::testing {

using Json = nlohmann::ordered_json;

// The bytes of a JSON string whose characters are all below U+0100, as the trace writes them.
inline std::string bytesOf(const Json& value) {
    if (!value.is_string()) return "";
    const std::string utf8 = value.get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80 || i + 1 >= utf8.size()) {
            bytes += static_cast<char>(c);
        } else {  // two-byte UTF-8: U+0080 to U+07FF, of which the trace uses up to U+00FF
            bytes += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        }
    }
    return bytes;
}

// A JSON value as the trace writes it: compact, strings with \" \\ and \u00XX escapes only.
inline std::string traceText(const Json& value) {
    const std::string dumped = value.dump(-1, ' ', true);
    std::string out;
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        const char c = dumped[i];
        if (c != '\\' || i + 1 >= dumped.size()) {
            out += c;
            continue;
        }
        const char e = dumped[++i];
        const char* shortForm = "bfnrt";
        const char* code = "\b\f\n\r\t";
        if (const char* at = std::char_traits<char>::find(shortForm, 5, e)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(code[at - shortForm]));
            out += buf;
        } else {
            out += '\\';
            out += e;
        }
    }
    return out;
}

// The bytes of a JSON string given as text, quotes included.
inline std::string unquote(const std::string& json) { return bytesOf(Json::parse(json, nullptr, false)); }

struct TraceLine {
    TraceLine(std::string line) : text(std::move(line)), json(Json::parse(text, nullptr, false)) {}

    std::string text;
    Json json;  // discarded (is_discarded()) when the line is not JSON

    bool has(const std::string& name) const { return json.is_object() && json.contains(name); }
    const Json& value(const std::string& name) const {
        static const Json none;
        return has(name) ? json.at(name) : none;
    }
    // A field's value as the trace writes it, or "" when the line has none.
    std::string field(const std::string& name) const { return has(name) ? traceText(json.at(name)) : ""; }
    // A string field's bytes.
    std::string string(const std::string& name) const { return bytesOf(value(name)); }
    Clocks t() const { return value("t").get<Clocks>(); }
    std::string ev() const { return field("ev"); }
    bool is(const std::string& ev) const { return value("ev") == ev; }
    long number(const std::string& name) const { return value(name).get<long>(); }
};

}  // namespace console::testing
