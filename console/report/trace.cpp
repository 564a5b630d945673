#include "console/report/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace console {

Trace::~Trace() { close(); }

bool Trace::open(const std::string& path, std::string& why) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        why = std::strerror(errno);
        return false;
    }
    // Line by line: the trace can be watched while the program runs, and a program that
    // dies of a signal leaves every event up to its death.
    std::setvbuf(file_, nullptr, _IOLBF, 0);
    path_ = path;
    whole_ = 0;
    return true;
}

void Trace::fail(int error) {
    if (lost_) lost_(path_, std::strerror(error));
    // A line cut off by the failure is taken back: every line of the file stays whole.
    std::fflush(file_);
    if (ftruncate(fileno(file_), whole_) != 0) {
        // Nothing more can be done for the file; its reader sees the last line cut.
    }
    std::fclose(file_);
    file_ = nullptr;
}

void Trace::close() {
    std::lock_guard hold(lock_);
    if (!file_) return;
    if (std::fclose(file_) != 0 && lost_) lost_(path_, std::strerror(errno));
    file_ = nullptr;
}

void Trace::event(Clocks t, std::string_view ev, std::string_view fields) {
    std::lock_guard hold(lock_);
    if (!file_) return;
    const int n = std::fprintf(file_, "{\"t\":%llu,\"ev\":\"%.*s\"%s%.*s}\n", static_cast<unsigned long long>(t),
                               static_cast<int>(ev.size()), ev.data(), fields.empty() ? "" : ",",
                               static_cast<int>(fields.size()), fields.data());
    if (n < 0 || std::ferror(file_)) return fail(errno);
    whole_ += n;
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
