// Turns the bytes a terminal sends for key presses into key events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard/key_event.h"

namespace console::platform {

// Bytes in, key events out. Characters become one-character key texts, the xterm and VT
// escape sequences for function, cursor and editing keys become code 0 and the PC scan
// code, ESC with a letter is Alt with that letter, and UTF-8 Cyrillic letters become their
// code page 866 bytes. A sequence may arrive split over several feeds. Time is given in
// milliseconds on any steady scale, so that a lone ESC can be told from the start of a
// sequence: it is the Esc key once kEscTimeout has passed or a byte follows that cannot
// continue it.
class EscapeDecoder {
public:
    using Millis = std::int64_t;
    static constexpr Millis kEscTimeout = 50;

    // Bytes that arrived at `now`. Anything left pending from before that has waited
    // kEscTimeout is settled first.
    void feed(std::string_view bytes, Millis now, std::vector<KeyEvent>& out);
    // Settles what is pending if it has waited kEscTimeout by `now`: a lone ESC is the Esc
    // key, ESC O is Alt+O, an unfinished sequence or character is dropped.
    void expire(Millis now, std::vector<KeyEvent>& out);
    // When expire will next have something to settle.
    std::optional<Millis> deadline() const;

private:
    enum class State { Ground, Escape, Csi, CsiLinux, Ss3, Utf8 };

    void step(unsigned char b, Millis now, std::vector<KeyEvent>& out);
    void ground(unsigned char b, Millis now, std::vector<KeyEvent>& out);
    void finishCsi(unsigned char final, std::vector<KeyEvent>& out);
    void finishSs3(unsigned char final, std::vector<KeyEvent>& out);

    State state_ = State::Ground;
    Millis since_ = 0;       // when the pending ESC or UTF-8 lead byte arrived
    std::string params_;     // parameter and intermediate bytes of the sequence so far
    bool overlong_ = false;  // the sequence ran past any known one: it will be dropped
    char32_t codePoint_ = 0;
    int utf8Left_ = 0;
    char32_t utf8Min_ = 0;
};

}  // namespace console::platform
