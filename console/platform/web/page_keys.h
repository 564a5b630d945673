// The page's keyboard: keydown events (and the page's Ctrl+Break and Pause buttons) named as
// PC keys, which pc_keyboard.h turns into scan codes, code page 866 texts and chords, as it
// does for the window: Ctrl+Pause or Ctrl+Scroll Lock is Ctrl+Break, Pause or Ctrl+Num Lock
// pauses.
//
// Supports: every key the window knows, read from the DOM's `code` (the key's position) and
// `key` (the text it types on the current layout); Ctrl and Alt together type text, since
// the browser reports AltGr so.
// Lacks: keys the browser keeps for itself (F5, F11, F12, Ctrl+W and the like).
// Configured by nothing: the page's keys serve every program without a key script.
// Depends on page.js.
#pragma once

#include <string_view>
#include <vector>

#include "console/keyboard/pc_keyboard.h"
#include "console/platform/platform.h"

namespace console::platform {

struct PageKeyPress {
    std::string_view code;  // the DOM's KeyboardEvent.code, e.g. "KeyA", "Pause", "Numpad7"
    std::string_view key;   // KeyboardEvent.key: the text typed, or a name such as "Shift"
    bool ctrl = false, alt = false, shift = false, numLock = false;
};

// What one key press gives: nothing, a key the console acts on, or the keys of its text.
std::vector<KeyEvent> mapPageKey(const PageKeyPress& press);

class PageKeys : public KeySource {
public:
    void poll(Clocks now, std::vector<KeyEvent>& out) override;
};

}  // namespace console::platform
