/*
 * Drains the page's queue of key presses into console key events. Each press is named as a PC key
 * from its position and its typed text, then goes with its modifiers and that text to pcKeys,
 * which gives the events. The naming tests run in a fixed order and fall back to PcKey::Other, so
 * a press with no PC key of its own still hands on its text. Nothing is kept between presses.
 */
#include "console/platform/web/page_keys.h"

#include <optional>
#include <utility>

#include "console/platform/web/page.h"

namespace console::platform {

namespace {

using CodeKey = std::pair<std::string_view, PcKey>;

// KeyboardEvent.code values that name a PC key whatever the layout.
constexpr CodeKey kPositionKeys[] = {
    {"Pause", PcKey::Pause},         {"ScrollLock", PcKey::ScrollLock}, {"NumLock", PcKey::NumLock},
    {"Enter", PcKey::Enter},         {"NumpadEnter", PcKey::Enter},     {"Escape", PcKey::Escape},
    {"Backspace", PcKey::Backspace}, {"Tab", PcKey::Tab},               {"Home", PcKey::Home},
    {"ArrowUp", PcKey::Up},          {"PageUp", PcKey::PgUp},           {"ArrowLeft", PcKey::Left},
    {"ArrowRight", PcKey::Right},    {"End", PcKey::End},               {"ArrowDown", PcKey::Down},
    {"PageDown", PcKey::PgDn},       {"Insert", PcKey::Ins},            {"Delete", PcKey::Del},
};
// With Num Lock off the keypad's digits and point are its cursor and editing keys.
constexpr CodeKey kNumpadCursorKeys[] = {
    {"Numpad7", PcKey::Home},  {"Numpad8", PcKey::Up},  {"Numpad9", PcKey::PgUp}, {"Numpad4", PcKey::Left},
    {"Numpad6", PcKey::Right}, {"Numpad1", PcKey::End}, {"Numpad2", PcKey::Down}, {"Numpad3", PcKey::PgDn},
    {"Numpad0", PcKey::Ins},   {"NumpadDecimal", PcKey::Del},
};

template <std::size_t N>
std::optional<PcKey> lookUp(const CodeKey (&table)[N], std::string_view code) {
    for (const auto& [name, key] : table)
        if (name == code) return key;
    return std::nullopt;
}

// "F7" as 7, anything else as 0.
int functionNumber(std::string_view code) {
    // The length limit holds n to two digits: "F12" runs through 1 to 12, while "F13", "F0" and a
    // bare "F" give 0, which pageKey takes as no function key.
    if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return 0;
    int n = 0;
    for (char c : code.substr(1)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n <= 12 ? n : 0;
}

// The letter a key types on the current layout, 0 for 'a'; on a non-Latin layout the
// letter of the key's position.
std::optional<int> letterOf(const PageKeyPress& press) {
    if (press.key.size() == 1) {
        const char c = press.key[0];
        if (c >= 'a' && c <= 'z') return c - 'a';
        if (c >= 'A' && c <= 'Z') return c - 'A';
    }
    // A first byte of 0x80 or more means the typed character is outside ASCII: "ф" with code
    // "KeyA" gives 0. On a Latin layout the text has already decided, so "a" with code "KeyQ"
    // gives 0 too.
    const bool nonLatin = !press.key.empty() && static_cast<unsigned char>(press.key[0]) >= 0x80;
    if (nonLatin && press.code.size() == 4 && press.code.substr(0, 3) == "Key" && press.code[3] >= 'A' &&
        press.code[3] <= 'Z')
        return press.code[3] - 'A';
    return std::nullopt;
}

PcKey pageKey(const PageKeyPress& press) {
    const std::string_view c = press.code;
    if (auto key = lookUp(kPositionKeys, c)) return *key;
    if (const int f = functionNumber(c)) return functionKey(f);
    // With Num Lock on, "Numpad7" typing "7" matches no test here and ends as Other, its digit
    // passed on as text.
    if (auto key = press.numLock ? std::nullopt : lookUp(kNumpadCursorKeys, c)) return *key;
    if (auto letter = letterOf(press)) return letterKey(*letter);
    // The index follows the row from the key 1: "Digit1" gives 0, "Digit9" gives 8, and "Digit0",
    // at the row's end, gives 9.
    if (c.size() == 6 && c.substr(0, 5) == "Digit" && c[5] >= '0' && c[5] <= '9')
        return digitRowKey(c[5] == '0' ? 9 : c[5] - '1');
    if (c == "Minus") return PcKey::Minus;
    if (c == "Equal") return PcKey::Equals;
    return PcKey::Other;
}

// One character of text: a single UTF-8 sequence (names such as "Shift" are longer).
bool isOneCharacter(std::string_view key) {
    if (key.empty()) return false;
    const auto lead = static_cast<unsigned char>(key[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return key.size() == length;
}

}  // namespace

std::vector<KeyEvent> mapPageKey(const PageKeyPress& press) {
    const PcKeyPress pc{pageKey(press), press.ctrl, press.alt, press.shift};
    return pcKeys(pc, isOneCharacter(press.key) ? press.key : std::string_view{});
}

void PageKeys::poll(Clocks, std::vector<KeyEvent>& out) {
    page::PageKey key;
    while (page::takeKey(key)) {
        // The press only views the strings in key, so it is mapped before the next takeKey refills
        // them.
        const auto events = mapPageKey({key.code, key.key, key.ctrl, key.alt, key.shift, key.numLock});
        out.insert(out.end(), events.begin(), events.end());
    }
}

}  // namespace console::platform
