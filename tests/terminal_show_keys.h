// Key events as readable text for the terminal tests' failure messages.
#pragma once

#include <string>
#include <vector>

#include "console/keyboard/key_event.h"

namespace console::terminal_test {

// <0,72> for a scan code, <13> for a character, <break>, <pause>, <hangup> for the rest.
inline std::string showKeys(const std::vector<KeyEvent>& events) {
    std::string s;
    for (const auto& e : events) {
        switch (e.kind) {
        case KeyEvent::Kind::Break: s += "<break>"; continue;
        case KeyEvent::Kind::Pause: s += "<pause>"; continue;
        case KeyEvent::Kind::Hangup: s += "<hangup>"; continue;
        case KeyEvent::Kind::Shot: s += "<shot>"; continue;
        case KeyEvent::Kind::Close: s += "<close>"; continue;
        case KeyEvent::Kind::DisplayLost: s += "<lost>"; continue;
        case KeyEvent::Kind::Key: break;
        }
        if (e.text.size() == 2 && e.text[0] == '\0') {
            s += "<0," + std::to_string(static_cast<unsigned char>(e.text[1])) + ">";
        } else {
            // Appended piece by piece: "<" + ... + ">" makes g++ 12 warn of a memcpy overlap
            // that cannot happen (-Wrestrict, at -O2).
            for (unsigned char c : e.text) {
                s += '<';
                s += std::to_string(c);
                s += '>';
            }
        }
    }
    return s;
}

}  // namespace console::terminal_test
