#include "console/report/line_file.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace console {

bool LineFile::open(const std::string& path, std::string& why) {
    close();
#ifdef __EMSCRIPTEN__
    // The page's module has no file system: its standard output, the page's console, is
    // the C stream it already has, which the file then only borrows.
    borrowed_ = path == "/dev/stdout";
    file_ = borrowed_ ? stdout : std::fopen(path.c_str(), "w");
#else
    file_ = std::fopen(path.c_str(), "w");
#endif
    if (!file_) {
        why = std::strerror(errno);
        return false;
    }
    std::setvbuf(file_, nullptr, _IOLBF, 0);
    path_ = path;
    whole_ = 0;
    return true;
}

void LineFile::open(Sink sink) {
    close();
    sink_ = std::move(sink);
}

void LineFile::line(std::string_view text) {
    if (sink_) return sink_(text);
    if (!file_) return;
    const int n = std::fprintf(file_, "%.*s\n", static_cast<int>(text.size()), text.data());
    // Line buffering writes at the line break; a flush makes sure of it on any stream.
    if (n < 0 || std::fflush(file_) != 0 || std::ferror(file_)) return fail(errno);
    whole_ += n;
}

void LineFile::fail(int error) {
    if (lost_) lost_(path_, std::strerror(error));
    // A line cut off by the failure is taken back: every line of the file stays whole. What
    // the stream still holds is dropped, not written again: into a full pipe that would
    // wait once more.
    __fpurge(file_);
    if (borrowed_) {
        file_ = nullptr;
        return;
    }
    if (ftruncate(fileno(file_), whole_) != 0) {
        // Nothing more can be done for the file; its reader sees the last line cut.
    }
    std::fclose(file_);
    file_ = nullptr;
}

void LineFile::close() {
    sink_ = nullptr;
    if (!file_) return;
    if (borrowed_) {
        file_ = nullptr;
        return;
    }
    if (std::fclose(file_) != 0 && lost_) lost_(path_, std::strerror(errno));
    file_ = nullptr;
}

}  // namespace console
