#include "console/platform/offscreen/key_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace console {

namespace {

// The blank-separated words of a line. Plain string handling, not streams: the page's build
// would carry the whole of the stream and locale library for this one parser.
std::vector<std::string> wordsOf(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

}  // namespace

KeyScript parseKeyScript(std::string_view text, const std::string& name) {
    KeyScript script;
    int number = 0;
    Clocks last = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t newline = std::min(text.find('\n', from), text.size());
        const std::string line(text.substr(from, newline - from));
        from = newline + 1;
        ++number;
        auto fail = [&](const std::string& why) {
            throw KeyScriptError(name + ":" + std::to_string(number) + ": " + why + ": " + line);
        };
        // A '#' that begins a token starts a comment.
        std::vector<std::string> tokens;
        for (const std::string& w : wordsOf(line)) {
            if (w[0] == '#') break;
            tokens.push_back(w);
        }
        if (tokens.empty()) continue;
        Clocks at = 0;
        if (!readScriptTime(tokens[0], at)) fail("a line starts with the time in milliseconds");
        if (at < last) fail("times must not go backwards");
        last = at;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            if (tokens[i] == "late") {
                Clocks behind = 0;
                if (i + 1 == tokens.size() || !readScriptTime(tokens[i + 1], behind))
                    fail("\"late\" is followed by the milliseconds the run fell behind");
                script.catchUps.push_back({at, at + behind});
                ++i;
                continue;
            }
            auto event = keyFromToken(tokens[i]);
            if (!event) fail("unknown key \"" + tokens[i] + "\"");
            script.keys.push_back({at, *event});
        }
        script.end = at;
    }
    return script;
}

KeyScript loadKeyScript(const std::string& path) {
    auto cannot = [&](int error) { return KeyScriptError(path + ": cannot read the key script: " + std::strerror(error)); };
    const KeyScriptError tooLong(path + ": a key script is at most " + std::to_string(kLongestKeyScript >> 20) + " MiB");
    // A FIFO waits here for its writer; a signal ends the wait (EINTR).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw cannot(errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > static_cast<off_t>(kLongestKeyScript)) {
        ::close(fd);
        throw tooLong;
    }
    // A stream (a FIFO, a device) is read up to the bound and no further.
    std::string text;
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) error = errno;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kLongestKeyScript) break;
    }
    ::close(fd);
    if (error) throw cannot(error);
    if (text.size() > kLongestKeyScript) throw tooLong;
    return parseKeyScript(text, path);
}

void ScriptKeys::poll(Clocks now, std::vector<KeyEvent>& out) {
    while (next_ < script_.keys.size() && script_.keys[next_].at <= now) out.push_back(script_.keys[next_++].event);
    if (now >= script_.end) endPassed_ = true;
}

std::optional<Clocks> ScriptKeys::nextArrival() {
    if (next_ < script_.keys.size()) return script_.keys[next_].at;
    if (!endPassed_) return script_.end;
    return std::nullopt;
}

}  // namespace console
