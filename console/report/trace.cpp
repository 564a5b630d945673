#include "console/report/trace.h"

namespace console {

Trace::~Trace() { close(); }

bool Trace::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    // Line by line: the trace can be watched while the program runs, and a program that
    // dies of a signal leaves every event up to its death.
    if (file_) std::setvbuf(file_, nullptr, _IOLBF, 0);
    return file_ != nullptr;
}

void Trace::close() {
    std::lock_guard hold(lock_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void Trace::event(Clocks t, std::string_view ev, std::string_view fields) {
    std::lock_guard hold(lock_);
    if (!file_) return;
    std::fprintf(file_, "{\"t\":%llu,\"ev\":\"%.*s\"%s%.*s}\n", static_cast<unsigned long long>(t),
                 static_cast<int>(ev.size()), ev.data(), fields.empty() ? "" : ",", static_cast<int>(fields.size()),
                 fields.data());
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
