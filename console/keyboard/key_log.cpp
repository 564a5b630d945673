#include "console/keyboard/key_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/keyboard/key_tokens.h"

namespace console {

KeyLog::~KeyLog() { close(); }

bool KeyLog::open(const std::string& path, std::string_view about, std::string& why) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        why = std::strerror(errno);
        return false;
    }
    std::setvbuf(file_, nullptr, _IOLBF, 0);
    path_ = path;
    whole_ = 0;
    line("# " + std::string(about));
    line("# milliseconds after start, then the keys taken then; \"late\": the clock caught up by that much");
    return file_ != nullptr;
}

void KeyLog::line(const std::string& text) {
    if (!file_) return;
    const int n = std::fprintf(file_, "%s\n", text.c_str());
    // Line buffering writes at the newline; a flush makes sure of it on any stream.
    if (n < 0 || std::fflush(file_) != 0 || std::ferror(file_)) return fail(errno);
    whole_ += n;
}

void KeyLog::fail(int error) {
    if (lost_) lost_(path_, std::strerror(error));
    // A line cut off by the failure is taken back: every line of the file stays whole.
    std::fflush(file_);
    if (ftruncate(fileno(file_), whole_) != 0) {
        // Nothing more can be done for the file; its reader sees the last line cut.
    }
    std::fclose(file_);
    file_ = nullptr;
}

void KeyLog::keys(Clocks at, const std::vector<KeyEvent>& events) {
    if (!file_ || events.empty()) return;
    std::string text = scriptTime(at);
    for (const KeyEvent& event : events) text += " " + tokenFor(event);
    line(text);
}

void KeyLog::catchUp(const CatchUp& jump) {
    if (file_) line(scriptTime(jump.from) + " late " + scriptTime(jump.to - jump.from));
}

void KeyLog::end(Clocks at) {
    if (file_) line(scriptTime(at) + "  # the end");
}

void KeyLog::close() {
    if (!file_) return;
    if (std::fclose(file_) != 0 && lost_) lost_(path_, std::strerror(errno));
    file_ = nullptr;
}

}  // namespace console
