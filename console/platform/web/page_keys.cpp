#include "console/platform/web/page_keys.h"

#include "console/keyboard/scan_codes.h"
#include "console/platform/web/page.h"
#include "console/text/cp866.h"

namespace console::platform {

namespace {

KeyEvent code(int c) { return KeyEvent::key(KeyText(1, static_cast<char>(c))); }

// A grey cursor or editing key, its keypad twin (which counts only with Num Lock off), and
// its PC scan codes without and with Ctrl.
struct CursorKey {
    std::string_view grey;
    std::string_view keypad;
    unsigned char plain;
    unsigned char withCtrl;
};
constexpr CursorKey kCursorKeys[] = {
    {"Home", "Numpad7", scancode::Home, scancode::CtrlHome},
    {"ArrowUp", "Numpad8", scancode::Up, scancode::CtrlUp},
    {"PageUp", "Numpad9", scancode::PgUp, scancode::CtrlPgUp},
    {"ArrowLeft", "Numpad4", scancode::Left, scancode::CtrlLeft},
    {"ArrowRight", "Numpad6", scancode::Right, scancode::CtrlRight},
    {"End", "Numpad1", scancode::End, scancode::CtrlEnd},
    {"ArrowDown", "Numpad2", scancode::Down, scancode::CtrlDown},
    {"PageDown", "Numpad3", scancode::PgDn, scancode::CtrlPgDn},
    {"Insert", "Numpad0", scancode::Ins, scancode::CtrlIns},
    {"Delete", "NumpadDecimal", scancode::Del, scancode::CtrlDel},
};

// "F7" as 7, anything else as 0.
int functionKey(std::string_view code) {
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
    const bool nonLatin = !press.key.empty() && static_cast<unsigned char>(press.key[0]) >= 0x80;
    if (nonLatin && press.code.size() == 4 && press.code.substr(0, 3) == "Key" && press.code[3] >= 'A' &&
        press.code[3] <= 'Z')
        return press.code[3] - 'A';
    return std::nullopt;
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
    using Kind = KeyEvent::Kind;
    const bool ctrl = press.ctrl, alt = press.alt, shift = press.shift;
    const std::string_view c = press.code;

    if (c == "Pause") return {KeyEvent::of(ctrl ? Kind::Break : Kind::Pause)};
    if (c == "ScrollLock") return ctrl ? std::vector{KeyEvent::of(Kind::Break)} : std::vector<KeyEvent>{};
    if (c == "NumLock") return ctrl ? std::vector{KeyEvent::of(Kind::Pause)} : std::vector<KeyEvent>{};
    if (c == "Enter" || c == "NumpadEnter") return {code(ctrl ? 10 : 13)};
    if (c == "Escape") return {code(27)};
    if (c == "Backspace") return {code(ctrl ? 127 : 8)};
    if (c == "Tab") return {shift ? KeyEvent::scan(scancode::ShiftTab) : code(9)};

    if (const int f = functionKey(c); f >= 1 && f <= 10) {
        const int base = alt ? scancode::AltF1 : ctrl ? scancode::CtrlF1 : shift ? scancode::ShiftF1 : scancode::F1;
        return {KeyEvent::scan(static_cast<unsigned char>(base + f - 1))};
    } else if (f == 11 || f == 12) {
        const int base = alt ? scancode::AltF11 : ctrl ? scancode::CtrlF11 : shift ? scancode::ShiftF11 : scancode::F11;
        return {KeyEvent::scan(static_cast<unsigned char>(base + f - 11))};
    }
    for (const CursorKey& k : kCursorKeys) {
        if (c == k.grey || (c == k.keypad && !press.numLock)) return {KeyEvent::scan(ctrl ? k.withCtrl : k.plain)};
    }

    if (ctrl != alt) {
        if (auto letter = letterOf(press))
            return {ctrl ? code(*letter + 1) : KeyEvent::scan(scancode::altLetter[*letter])};
    }
    if (alt && !ctrl) {
        if (c.size() == 6 && c.substr(0, 5) == "Digit" && c[5] >= '0' && c[5] <= '9')
            return {KeyEvent::scan(static_cast<unsigned char>(scancode::AltOne + (c[5] == '0' ? 9 : c[5] - '1')))};
        if (c == "Minus") return {KeyEvent::scan(scancode::AltMinus)};
        if (c == "Equal") return {KeyEvent::scan(scancode::AltEquals)};
    }
    // Text: a plain or shifted key, or one typed with AltGr (which the browser reports as
    // Ctrl and Alt together).
    if (ctrl != alt || !isOneCharacter(press.key)) return {};
    std::vector<KeyEvent> keys;
    for (char ch : cp866FromUtf8(press.key)) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 32 && byte != 127) keys.push_back(code(byte));
    }
    return keys;
}

void PageKeys::poll(Clocks, std::vector<KeyEvent>& out) {
    page::PageKey key;
    while (page::takeKey(key)) {
        const auto events = mapPageKey({key.code, key.key, key.ctrl, key.alt, key.shift, key.numLock});
        out.insert(out.end(), events.begin(), events.end());
    }
}

}  // namespace console::platform
