// PC keys from SDL keyboard events, and the queue that carries them from the window's
// thread to the program's.
//
// Supports: every key of the PC keyboard, named from SDL's scancodes (the key's position)
// and keycodes (the letter it types on the current layout); the keypad's cursor keys with
// Num Lock off; what the keys mean is pc_keyboard.h's. A key that types a character arrives
// as SDL text input and becomes that character in code page 866 (ASCII, and the Cyrillic
// letters of a Cyrillic layout).
// Lacks: the right Alt as Alt: it is AltGr on many layouts and types characters.
// Configured by nothing. Depends on SDL's key names only (no display): callers that build
// SDL_Keysym values include SDL's headers.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "console/keyboard/key_event.h"
#include "console/keyboard/pc_keyboard.h"
#include "console/platform/platform.h"

struct SDL_Keysym;

namespace console::platform {

// The PC key an SDL key press names, with Ctrl (either), the left Alt and Shift (either).
PcKeyPress windowKeyPress(const SDL_Keysym& key);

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
