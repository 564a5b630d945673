// The PC keyboard as every key source names it: a key and the modifiers held, and what
// that press means to the console. A backend only names the keys of its native events
// (SDL's scancodes, the DOM's KeyboardEvent.code, a terminal's escape sequences); the
// control codes, scan codes and chords are decided here, once for all of them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "console/keyboard/key_event.h"

namespace console {

// The keys whose press means something beyond the character they type. Every other key
// (punctuation, the space bar, Shift and the other modifiers alone, Caps Lock, the keypad's
// digits with Num Lock on) is Other: it types its text, if any, and means nothing else.
// Letters and digits are named by the letter a key types on the current layout, or by
// its position where the layout types no Latin letter; the digits by their position.
enum class PcKey : unsigned char {
    Other,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
    Minus, Equals,
    Enter, Escape, Backspace, Tab,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del,
    Pause, ScrollLock, NumLock,
};

// The letter key of `index` 0..25 ('a'..'z'); the key of the digit row at `index` 0..9 ('1'
// to '9', then '0'); F1..F12 of `number` 1..12.
constexpr PcKey letterKey(int index) { return static_cast<PcKey>(static_cast<int>(PcKey::A) + index); }
constexpr PcKey digitRowKey(int index) { return static_cast<PcKey>(static_cast<int>(PcKey::Digit1) + index); }
constexpr PcKey functionKey(int number) { return static_cast<PcKey>(static_cast<int>(PcKey::F1) + number - 1); }

// A key pressed with the modifiers held. Alt is the Alt that is no AltGr: a backend that
// can tell the right Alt (AltGr on many layouts) from the left leaves the right one out.
struct PcKeyPress {
    PcKey key = PcKey::Other;
    bool ctrl = false, alt = false, shift = false;
    friend bool operator==(const PcKeyPress&, const PcKeyPress&) = default;
};

// What a press means: a control code (Enter, Esc, Backspace, Tab, Ctrl with a letter), code
// 0 with a scan code (function, cursor and editing keys, Shift+Tab, Ctrl+2, Alt with a
// letter, a digit, '-' or '='), or a key the console acts on itself (Ctrl+Pause and
// Ctrl+Scroll Lock break, Pause and Ctrl+Num Lock pause). Nothing for a press that types its
// character, or no character and nothing else (Num Lock alone, Ctrl+Alt with a letter).
std::optional<KeyEvent> pcKeyEvent(const PcKeyPress& press);

// One key per character of typed text (UTF-8), in code page 866; characters outside it and
// control characters are dropped.
std::vector<KeyEvent> textKeys(std::string_view utf8);

// The keys of a press whose backend has its text at hand: its meaning, else the keys of its
// text when it is a key that types (a letter, a key of the digit row or Other) and Ctrl and
// Alt are either both up or both down (AltGr as browsers report it), else nothing. `text` is
// what the key typed, empty when it typed nothing.
std::vector<KeyEvent> pcKeys(const PcKeyPress& press, std::string_view text);

}  // namespace console
