#include "console/platform/offscreen/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "console/keyboard/scan_codes.h"

namespace console {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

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

std::optional<KeyEvent> keyFromToken(std::string_view token) {
    if (token.size() == 1) {
        unsigned char c = static_cast<unsigned char>(token[0]);
        if (c > 32 && c < 127) return KeyEvent::key(std::string(1, static_cast<char>(c)));
        return std::nullopt;
    }
    const std::string t = lower(token);
    struct Named {
        const char* name;
        KeyEvent event;
    };
    static const Named named[] = {
        {"space", KeyEvent::key(" ")},
        {"enter", KeyEvent::key("\r")},
        {"esc", KeyEvent::key("\x1b")},
        {"tab", KeyEvent::key("\t")},
        {"backspace", KeyEvent::key("\b")},
        {"hash", KeyEvent::key("#")},
        {"up", KeyEvent::scan(scancode::Up)},
        {"down", KeyEvent::scan(scancode::Down)},
        {"left", KeyEvent::scan(scancode::Left)},
        {"right", KeyEvent::scan(scancode::Right)},
        {"home", KeyEvent::scan(scancode::Home)},
        {"end", KeyEvent::scan(scancode::End)},
        {"ins", KeyEvent::scan(scancode::Ins)},
        {"del", KeyEvent::scan(scancode::Del)},
        {"pgup", KeyEvent::scan(scancode::PgUp)},
        {"pgdn", KeyEvent::scan(scancode::PgDn)},
        {"break", KeyEvent::of(KeyEvent::Kind::Break)},
        {"pause", KeyEvent::of(KeyEvent::Kind::Pause)},
        {"shot", KeyEvent::of(KeyEvent::Kind::Shot)},
    };
    for (const auto& n : named)
        if (t == n.name) return n.event;
    if (t.size() >= 2 && t[0] == 'f') {
        int n = 0;
        auto [p, ec] = std::from_chars(t.data() + 1, t.data() + t.size(), n);
        if (ec == std::errc{} && p == t.data() + t.size() && n >= 1 && n <= 10)
            return KeyEvent::scan(static_cast<unsigned char>(scancode::F1 + n - 1));
    }
    if (t.size() == 6 && std::isalpha(static_cast<unsigned char>(t[5]))) {
        const int letter = t[5] - 'a';
        if (t.compare(0, 5, "ctrl+") == 0) return KeyEvent::key(std::string(1, static_cast<char>(letter + 1)));
    }
    if (t.size() == 5 && std::isalpha(static_cast<unsigned char>(t[4])) && t.compare(0, 4, "alt+") == 0)
        return KeyEvent::scan(scancode::altLetter[t[4] - 'a']);
    return std::nullopt;
}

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
        std::uint64_t ms = 0;
        auto [p, ec] = std::from_chars(tokens[0].data(), tokens[0].data() + tokens[0].size(), ms);
        if (ec != std::errc{} || p != tokens[0].data() + tokens[0].size() || ms > 1000ull * 3600 * 24 * 365)
            fail("a line starts with the time in milliseconds");
        const Clocks at = millisecondsToClocks(ms);
        if (at < last) fail("times must not go backwards");
        last = at;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            auto event = keyFromToken(tokens[i]);
            if (!event) fail("unknown key \"" + tokens[i] + "\"");
            script.keys.push_back({at, *event});
        }
        script.end = at;
    }
    return script;
}

KeyScript loadKeyScript(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw KeyScriptError(path + ": cannot read the key script");
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw KeyScriptError(path + ": cannot read the key script");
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
