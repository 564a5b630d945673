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

// The longest time a script may name, and the most a "late" may say that a run fell behind:
// a day. A WAV file holds about 12.4 hours of sound, and a key log of a day's play is far
// beyond any real use; a larger figure is a mistake, or a line that would have a run write
// its outputs for years.
constexpr std::uint64_t kLongestMs = 24ull * 3600 * 1000;
constexpr Clocks kLongest = millisecondsToClocks(kLongestMs);

// How much of a bad line or token an error message shows.
constexpr std::size_t kShownLength = 60;

// The next blank-separated word of `line` from `pos`; empty at the end of the line. Plain
// string handling, not streams: the page's build would carry the whole of the stream and
// locale library for this one parser.
std::string_view nextWord(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    return line.substr(start, pos - start);
}

// Script text as an error message shows it: printable ASCII as it is, a backslash doubled,
// every other byte as an escape (\0, \t, \x1b), cut with "..." after kShownLength
// characters, so that a line of any bytes or length gives one short plain line that
// neither drives the terminal nor floods it.
std::string shown(std::string_view text) {
    std::string out;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        char piece[8];
        if (c == '\\')
            std::snprintf(piece, sizeof piece, "\\\\");
        else if (c >= 0x20 && c < 0x7f)
            std::snprintf(piece, sizeof piece, "%c", c);
        else if (c == 0)
            std::snprintf(piece, sizeof piece, "\\0");
        else if (c == '\t')
            std::snprintf(piece, sizeof piece, "\\t");
        else if (c == '\r')
            std::snprintf(piece, sizeof piece, "\\r");
        else
            std::snprintf(piece, sizeof piece, "\\x%02x", c);
        if (out.size() + std::strlen(piece) > kShownLength) return out + "...";
        out += piece;
    }
    return out;
}

}  // namespace

void ScriptedKeys::reserve(std::size_t keys, std::size_t runs) {
    keys_.reserve(keys);
    runAt_.reserve(runs);
    runFirst_.reserve(runs);
}

void ScriptedKeys::add(Clocks at, const KeyEvent& event) {
    Packed packed;
    packed.kind = static_cast<std::uint8_t>(event.kind);
    packed.size = static_cast<std::uint8_t>(std::min<std::size_t>(event.text.size(), sizeof packed.text));
    std::memcpy(packed.text, event.text.data(), packed.size);
    if (runAt_.empty() || runAt_.back() != at) {
        runAt_.push_back(at);
        runFirst_.push_back(static_cast<std::uint32_t>(keys_.size()));
    }
    keys_.push_back(packed);
}

KeyEvent ScriptedKeys::event(std::size_t i) const {
    const Packed& packed = keys_[i];
    return {static_cast<KeyEvent::Kind>(packed.kind), KeyText(packed.text, packed.size)};
}

ScriptedKey ScriptedKeys::operator[](std::size_t i) const {
    const auto run = std::upper_bound(runFirst_.begin(), runFirst_.end(), i) - runFirst_.begin() - 1;
    return {runAt_[static_cast<std::size_t>(run)], event(i)};
}

KeyScript parseKeyScript(std::string_view text, const std::string& name) {
    KeyScript script;
    // A key is a word and a blank at least; a time a line at most.
    script.keys.reserve(text.size() / 2 + 1, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    int number = 0;
    Clocks last = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t newline = std::min(text.find('\n', from), text.size());
        const std::string_view line = text.substr(from, newline - from);
        from = newline + 1;
        ++number;
        auto fail = [&](const std::string& why) {
            throw KeyScriptError(name + ":" + std::to_string(number) + ": " + why + ": " + shown(line));
        };
        // A '#' that begins a word starts a comment.
        std::size_t pos = 0;
        auto word = [&] {
            const std::string_view w = nextWord(line, pos);
            return !w.empty() && w[0] == '#' ? std::string_view{} : w;
        };
        const std::string_view time = word();
        if (time.empty()) continue;
        Clocks at = 0;
        if (!readScriptTime(time, at)) fail("a line starts with the time in milliseconds");
        if (at > kLongest) fail("a time is at most " + std::to_string(kLongestMs) + " milliseconds (24 hours)");
        if (at < last) fail("times must not go backwards");
        last = at;
        for (std::string_view token = word(); !token.empty(); token = word()) {
            if (isWord(token, "late")) {
                Clocks behind = 0;
                if (!readScriptTime(word(), behind)) fail("\"late\" is followed by the milliseconds the run fell behind");
                if (behind > kLongest)
                    fail("\"late\" is at most " + std::to_string(kLongestMs) + " milliseconds (24 hours)");
                script.catchUps.push_back({at, at + behind});
                continue;
            }
            auto event = keyFromToken(token);
            if (!event) fail("unknown key \"" + shown(token) + "\"");
            if (script.keys.size() == UINT32_MAX) fail("a script holds at most 4294967295 keys");
            script.keys.add(at, *event);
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
    const ScriptedKeys& keys = script_.keys;
    for (std::size_t given = 0; run_ < keys.runs() && keys.runAt(run_) <= now; ++run_) {
        const std::size_t last = keys.runFirst(run_ + 1);
        for (; next_ < last; ++next_, ++given) {
            if (given == kMostAtOnce) return;
            out.push_back(script_.keys.event(next_));
        }
    }
    if (now >= script_.end) endPassed_ = true;
}

std::optional<Clocks> ScriptKeys::nextArrival() {
    if (run_ < script_.keys.runs()) return script_.keys.runAt(run_);
    if (!endPassed_) return script_.end;
    return std::nullopt;
}

}  // namespace console
