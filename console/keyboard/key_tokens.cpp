/*
 * Translates key events to script words and back, and clock counts to millisecond text and back.
 * One name table serves both directions and is searched before the computed forms such as ctrl+,
 * alt+ and scan+. Times are written by trial: each candidate text is converted back with the
 * reader's arithmetic, and the shortest that gives the same clock is kept, up to four decimals.
 */
#include "console/keyboard/key_tokens.h"

#include <cctype>
#include <charconv>

#include "console/keyboard/scan_codes.h"

namespace console {

namespace {

// "scan+59": a name and a number, built by appending (g++ 12 sees a false overlap in
// "literal" + std::string at -O2).
std::string numbered(const char* name, int number) {
    std::string text = name;
    text += std::to_string(number);
    return text;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct Named {
    const char* name;
    KeyEvent event;
};

// Looked up in order both ways: where two names give one event, the first is written.
const Named named[] = {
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
    {"close", KeyEvent::of(KeyEvent::Kind::Close)},
    {"hangup", KeyEvent::of(KeyEvent::Kind::Hangup)},
    {"lost", KeyEvent::of(KeyEvent::Kind::DisplayLost)},
};

// The number after "code+" or "scan+", 0..255.
std::optional<unsigned char> byteAfter(std::string_view t, std::string_view prefix) {
    // The number must fill the rest of the token: "scan+", "scan+5x" and "scan+256" all give
    // nothing.
    if (t.size() <= prefix.size() || t.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    unsigned n = 0;
    auto [p, ec] = std::from_chars(t.data() + prefix.size(), t.data() + t.size(), n);
    if (ec != std::errc{} || p != t.data() + t.size() || n > 255) return std::nullopt;
    return static_cast<unsigned char>(n);
}

// Entry decimals + 3 is the number of units in one second: 10000000 with 4 decimals. Six decimals
// reach the last entry, so raising kMostDecimals needs a longer table.
constexpr std::uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
// Bounds the product in readScriptTime: 31536000000 ms times 1000000 is about 3.2e16, well inside
// 64 bits.
constexpr std::uint64_t kLongestScript = 1000ull * 3600 * 24 * 365;  // a year, in milliseconds
constexpr int kMostDecimals = 6;

// Milliseconds given as `value` / 10^decimals, to the nearest clock.
// Split at whole seconds so that no product can overflow.
Clocks clocksOf(std::uint64_t value, int decimals) {
    const std::uint64_t scale = kPowers[decimals + 3];
    // Whole seconds convert exactly; only the rest is rounded, by adding half of scale before
    // dividing. For 1250.5 ms, value 12505 and scale 10000 give one second's clocks plus
    // 2505/10000 of a second's.
    return value / scale * kClocksPerSecond + (value % scale * kClocksPerSecond + scale / 2) / scale;
}

}  // namespace

std::optional<KeyEvent> keyFromToken(std::string_view token) {
    if (token.size() == 1) {
        unsigned char c = static_cast<unsigned char>(token[0]);
        // A single character keeps its case, so "A" and "a" are different keys, while longer
        // tokens are lowered first.
        if (c > 32 && c < 127) return KeyEvent::key(std::string(1, static_cast<char>(c)));
        return std::nullopt;
    }
    const std::string t = lower(token);
    for (const auto& n : named)
        if (t == n.name) return n.event;
    if (t.size() >= 2 && t[0] == 'f') {
        int n = 0;
        auto [p, ec] = std::from_chars(t.data() + 1, t.data() + t.size(), n);
        // "f10" gives 59 + 9 = 68. "f11" falls through to nothing, since F11's code 133 does not
        // follow F10's; that key is written scan+133.
        if (ec == std::errc{} && p == t.data() + t.size() && n >= 1 && n <= 10)
            return KeyEvent::scan(static_cast<unsigned char>(scancode::F1 + n - 1));
    }
    if (t.size() == 6 && std::isalpha(static_cast<unsigned char>(t[5]))) {
        const int letter = t[5] - 'a';
        // "ctrl+c" has letter 2 and gives code 3.
        if (t.compare(0, 5, "ctrl+") == 0) return KeyEvent::key(std::string(1, static_cast<char>(letter + 1)));
    }
    if (t.size() == 5 && std::isalpha(static_cast<unsigned char>(t[4])) && t.compare(0, 4, "alt+") == 0)
        return KeyEvent::scan(scancode::altLetter[t[4] - 'a']);
    if (auto code = byteAfter(t, "code+")) return KeyEvent::key(std::string(1, static_cast<char>(*code)));
    if (auto code = byteAfter(t, "scan+")) return KeyEvent::scan(*code);
    return std::nullopt;
}

bool isWord(std::string_view token, std::string_view word) { return token.size() == word.size() && lower(token) == word; }

std::string tokenFor(const KeyEvent& event) {
    // Searched first so that codes 8, 9 and 13 are written backspace, tab and enter, not ctrl+h,
    // ctrl+i and ctrl+m, and "#", which starts a comment in the log, is written hash. It also
    // settles the events made by KeyEvent::of, whose text is empty.
    for (const auto& n : named)
        if (n.event == event) return n.name;
    const std::string& text = event.text;
    if (text.size() == 1) {
        const auto c = static_cast<unsigned char>(text[0]);
        if (c > 32 && c < 127) return text;
        if (c >= 1 && c <= 26) return std::string("ctrl+") + static_cast<char>('a' + c - 1);
        return numbered("code+", c);
    }
    if (text.size() == 2 && text[0] == '\0') {
        const auto code = static_cast<unsigned char>(text[1]);
        if (code >= scancode::F1 && code < scancode::F1 + 10) return numbered("f", code - scancode::F1 + 1);
        for (int letter = 0; letter < 26; ++letter)
            if (scancode::altLetter[letter] == code) return std::string("alt+") + static_cast<char>('a' + letter);
        return numbered("scan+", code);
    }
    // A key text of another shape has no token; no key source makes one.
    return "code+0";
}

std::string scriptTime(Clocks at) {
    // Rounded down, so the whole millisecond that reads back as `at` may be the next one up. Both
    // are tried with millisecondsToClocks, the conversion readScriptTime uses when there is no
    // point.
    const std::uint64_t whole = at * 1000 / kClocksPerSecond;
    for (std::uint64_t ms : {whole, whole + 1})
        if (millisecondsToClocks(ms) == at) return std::to_string(ms);
    for (int decimals = 1;; ++decimals) {
        const std::uint64_t scale = kPowers[decimals + 3];
        const std::uint64_t value =
            at / kClocksPerSecond * scale + (at % kClocksPerSecond * scale + kClocksPerSecond / 2) / kClocksPerSecond;
        // Four decimals are taken even if they do not read back, which ends the loop and keeps the
        // index into kPowers in range.
        if (clocksOf(value, decimals) != at && decimals < 4) continue;
        std::string digits = std::to_string(value);
        // Pads so that a digit stands before the point: value 5 with 1 decimal becomes "05", then
        // "0.5".
        if (digits.size() <= static_cast<std::size_t>(decimals)) digits.insert(0, decimals + 1 - digits.size(), '0');
        const std::size_t point = digits.size() - static_cast<std::size_t>(decimals);
        std::string text = digits.substr(0, point);
        text += '.';
        text += digits.substr(point);
        return text;
    }
}

bool readScriptTime(std::string_view text, Clocks& at) {
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::uint64_t ms = 0;
    auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), ms);
    if (whole.empty() || ec != std::errc{} || p != whole.data() + whole.size() || ms > kLongestScript) return false;
    if (point == std::string_view::npos) {
        at = millisecondsToClocks(ms);
        return true;
    }
    std::string_view fraction = text.substr(point + 1);
    if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string_view::npos) return false;
    // Digits past the sixth are cut, not rounded, once all have been checked; this keeps the
    // kPowers index and the product below in range.
    if (fraction.size() > static_cast<std::size_t>(kMostDecimals)) fraction = fraction.substr(0, kMostDecimals);
    std::uint64_t part = 0;
    std::from_chars(fraction.data(), fraction.data() + fraction.size(), part);
    const int decimals = static_cast<int>(fraction.size());
    at = clocksOf(ms * kPowers[decimals] + part, decimals);
    return true;
}

}  // namespace console
