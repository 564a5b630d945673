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
        DisplayLost, // the connection to the display broke: end the program without waiting
    };
    Kind kind = Kind::Key;
    KeyText text;

    static KeyEvent key(KeyText t) { return {Kind::Key, std::move(t)}; }
    static KeyEvent scan(unsigned char code) { return {Kind::Key, std::string{'\0', static_cast<char>(code)}}; }
    static KeyEvent of(Kind k) { return {k, {}}; }
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace console
