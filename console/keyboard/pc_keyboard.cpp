/*
 * Decides what a key press gives the console: a fixed meaning first, from the key and its
 * modifiers, and only without one the characters it typed. The meaning is sought by key group in
 * turn (special keys, function keys, cursor keys, then Ctrl or Alt chords), and the first match
 * returns. Range tests and offsets rest on the order of PcKey, so its runs must stay contiguous.
 */
#include "console/keyboard/pc_keyboard.h"

#include "console/keyboard/scan_codes.h"
#include "console/text/cp866.h"

namespace console {

namespace {

KeyEvent code(int c) { return KeyEvent::key(KeyText(1, static_cast<char>(c))); }

int offset(PcKey key, PcKey first) { return static_cast<int>(key) - static_cast<int>(first); }
bool within(PcKey key, PcKey first, PcKey last) { return key >= first && key <= last; }

// A cursor or editing key's PC scan codes without and with Ctrl (Shift and Alt change nothing).
struct CursorKey {
    PcKey key;
    unsigned char plain;
    unsigned char withCtrl;
};
constexpr CursorKey kCursorKeys[] = {
    {PcKey::Home, scancode::Home, scancode::CtrlHome}, {PcKey::Up, scancode::Up, scancode::CtrlUp},
    {PcKey::PgUp, scancode::PgUp, scancode::CtrlPgUp}, {PcKey::Left, scancode::Left, scancode::CtrlLeft},
    {PcKey::Right, scancode::Right, scancode::CtrlRight}, {PcKey::End, scancode::End, scancode::CtrlEnd},
    {PcKey::Down, scancode::Down, scancode::CtrlDown}, {PcKey::PgDn, scancode::PgDn, scancode::CtrlPgDn},
    {PcKey::Ins, scancode::Ins, scancode::CtrlIns}, {PcKey::Del, scancode::Del, scancode::CtrlDel},
};

// A function key's scan code: Alt before Ctrl before Shift, as the PC ranks them.
KeyEvent functionScan(const PcKeyPress& p, int plain, int shift, int ctrl, int alt, int index) {
    // Only the highest-ranked modifier counts: Ctrl+Shift+F3 is 94 + 2 = 96.
    const int base = p.alt ? alt : p.ctrl ? ctrl : p.shift ? shift : plain;
    return KeyEvent::scan(static_cast<unsigned char>(base + index));
}

}  // namespace

std::optional<KeyEvent> pcKeyEvent(const PcKeyPress& p) {
    using Kind = KeyEvent::Kind;
    const PcKey k = p.key;
    switch (k) {
    case PcKey::Pause: return KeyEvent::of(p.ctrl ? Kind::Break : Kind::Pause);
    case PcKey::ScrollLock: return p.ctrl ? std::optional{KeyEvent::of(Kind::Break)} : std::nullopt;
    case PcKey::NumLock: return p.ctrl ? std::optional{KeyEvent::of(Kind::Pause)} : std::nullopt;
    case PcKey::Enter: return code(p.ctrl ? 10 : 13);
    case PcKey::Escape: return code(27);
    case PcKey::Backspace: return code(p.ctrl ? 127 : 8);
    case PcKey::Tab: return p.shift ? KeyEvent::scan(scancode::ShiftTab) : code(9);
    default: break;
    }

    if (within(k, PcKey::F1, PcKey::F10))
        return functionScan(p, scancode::F1, scancode::ShiftF1, scancode::CtrlF1, scancode::AltF1, offset(k, PcKey::F1));
    if (within(k, PcKey::F11, PcKey::F12))
        return functionScan(p, scancode::F11, scancode::ShiftF11, scancode::CtrlF11, scancode::AltF11, offset(k, PcKey::F11));
    for (const CursorKey& c : kCursorKeys) {
        if (k == c.key) return KeyEvent::scan(p.ctrl ? c.withCtrl : c.plain);
    }

    // Ctrl or Alt, one without the other, with a letter or a key of the digit row.
    if (within(k, PcKey::A, PcKey::Z) && p.ctrl != p.alt) {
        const int letter = offset(k, PcKey::A);
        // Ctrl+C is 2 + 1 = 3; Alt+C is altLetter[2] = 46. With both held the press has no meaning
        // here, which lets pcKeys take it as AltGr text.
        return p.ctrl ? code(letter + 1) : KeyEvent::scan(scancode::altLetter[letter]);
    }
    if (k == PcKey::Digit2 && p.ctrl && !p.alt) return KeyEvent::scan(scancode::CtrlTwo);
    if (p.alt && !p.ctrl) {
        // Digit0 ends the run, so Alt+1 is 120 and Alt+0 is 120 + 9 = 129.
        if (within(k, PcKey::Digit1, PcKey::Digit0))
            return KeyEvent::scan(static_cast<unsigned char>(scancode::AltOne + offset(k, PcKey::Digit1)));
        if (k == PcKey::Minus) return KeyEvent::scan(scancode::AltMinus);
        if (k == PcKey::Equals) return KeyEvent::scan(scancode::AltEquals);
    }
    return std::nullopt;
}

std::vector<KeyEvent> textKeys(std::string_view utf8) {
    std::vector<KeyEvent> keys;
    for (char c : cp866FromUtf8(utf8)) {
        // Unsigned, since where char is signed the upper half of the code page would compare below
        // 32 and be dropped with the control codes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) keys.push_back(code(byte));
    }
    return keys;
}

std::vector<KeyEvent> pcKeys(const PcKeyPress& press, std::string_view text) {
    // A press with a meaning does not also type its text: Enter gives code 13 once, even if the
    // backend supplies a carriage return as well.
    if (auto event = pcKeyEvent(press)) return {*event};
    // Only the keys that type characters on a PC have text: the lock keys alone type none.
    const PcKey k = press.key;
    const bool typing = k == PcKey::Other || within(k, PcKey::A, PcKey::Equals);
    // Ctrl or Alt held alone suppresses the text, so Ctrl+5 types no "5"; Num Lock alone gives
    // nothing, whatever text comes with it.
    if (!typing || press.ctrl != press.alt) return {};
    return textKeys(text);
}

}  // namespace console
