// What a key source hands to the console: a typed key, or one of the keys the console
// acts on itself and that never reach the type-ahead buffer.
#pragma once

#include <string>

#include "console/types.h"

namespace console {

struct KeyEvent {
    enum class Kind {
        Key,         // `text` is a key text (one character, or code 0 and a scan code)
        Break,       // Ctrl+Break
        Pause,       // Ctrl+Num Lock
        Shot,        // save the screen (key scripts only)
        Close,       // the window was closed: end the program without waiting
        Hangup,      // SIGINT, SIGTERM or SIGHUP from outside: a break that does not wait
    };
    Kind kind = Kind::Key;
    KeyText text;

    static KeyEvent key(KeyText t) { return {Kind::Key, std::move(t)}; }
    static KeyEvent scan(unsigned char code) { return {Kind::Key, std::string{'\0', static_cast<char>(code)}}; }
    static KeyEvent of(Kind k) { return {k, {}}; }
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// PC scan codes of the keys that produce no character.
namespace scancode {
constexpr unsigned char F1 = 59;  // F1..F10 are 59..68
constexpr unsigned char Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77;
constexpr unsigned char End = 79, Down = 80, PgDn = 81, Ins = 82, Del = 83;
// Alt with a letter: the scan code of the letter's key, indexed by 'a'..'z'.
constexpr unsigned char altLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
}  // namespace scancode

}  // namespace console
