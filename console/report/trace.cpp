/*
 * Builds each event as one JSON object and writes it as a line, under a lock shared with opening
 * and closing, so that lines from two threads never mix.
 */
#include "console/report/trace.h"

#include <cstdio>

namespace console {

Trace::~Trace() { close(); }

bool Trace::open(const std::string& path, std::string& why) {
    std::lock_guard hold(lock_);
    return file_.open(path, why);
}

void Trace::close() {
    std::lock_guard hold(lock_);
    file_.close();
}

void Trace::event(Clocks t, std::string_view ev, std::string_view fields) {
    std::lock_guard hold(lock_);
    if (!file_.isOpen()) return;
    std::string text = "{\"t\":" + std::to_string(t) + ",\"ev\":\"";
    // The name goes in unescaped, so it must hold nothing that JSON would need escaped.
    text += ev;
    text += '"';
    if (!fields.empty()) {
        text += ',';
        text += fields;
    }
    text += '}';
    file_.line(text);
    events_.fetch_add(1, std::memory_order_relaxed);
}

std::string Trace::quote(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace console
