// PC keys from SDL keyboard events, and the queue that carries them from the window's
// thread to the program's.
//
// A key that types a character arrives as SDL text input and becomes that character in
// code page 866 (ASCII, and the Cyrillic letters of a Cyrillic layout). mapKey covers the
// keys that type nothing: control codes (Enter, Esc, Backspace, Tab, Ctrl+letter), code 0
// with a PC scan code (function, cursor and editing keys, Alt+letter, Alt+digit), and the
// break and pause keys the console acts on itself. Only the left Alt counts as Alt: the
// right one is AltGr on many layouts and types characters. The mapping is plain data work,
// testable without a display; callers that build SDL_Keysym values include SDL's headers.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "console/keyboard/key_event.h"
#include "console/platform/platform.h"

struct SDL_Keysym;

namespace console::platform {

// The event a key press gives, or nothing when the key types a character (its text input
// follows) or produces nothing at all (Shift, Ctrl, Alt and the lock keys alone).
std::optional<KeyEvent> mapKey(const SDL_Keysym& key);

// One key per character of an SDL text input; characters outside code page 866 and
// control characters are dropped.
std::vector<KeyEvent> keysFromText(std::string_view utf8);

// Keys typed into the window: the window's thread delivers, the program's thread polls.
class WindowKeys : public KeySource {
public:
    void poll(Clocks now, std::vector<KeyEvent>& out) override;

    // Called on the delivering thread after each delivery, so that a program sleeping
    // until the next key wakes at once.
    void setWakeHook(std::function<void()> hook);

    void deliver(KeyEvent event);

private:
    std::mutex lock_;
    std::deque<KeyEvent> waiting_;
    std::function<void()> wake_;
};

}  // namespace console::platform
