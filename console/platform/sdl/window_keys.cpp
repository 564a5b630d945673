/*
 * Turns an SDL key press into a PC key with its modifiers, and passes finished key events from one
 * thread to another. The translation keeps no state: it tries fixed positions first, then the
 * letter on the current layout, then the digit row, and falls back to PcKey::Other. The queue and
 * its wake hook share one mutex; deliver() appends, poll() drains in the order of arrival.
 */
#include "console/platform/sdl/window_keys.h"

#include <SDL.h>

#include <optional>

namespace console::platform {

namespace {

// The keys SDL names by their position alone.
struct NamedKey {
    SDL_Scancode scancode;
    PcKey key;
};
constexpr NamedKey kNamedKeys[] = {
    {SDL_SCANCODE_PAUSE, PcKey::Pause},         {SDL_SCANCODE_SCROLLLOCK, PcKey::ScrollLock},
    {SDL_SCANCODE_NUMLOCKCLEAR, PcKey::NumLock}, {SDL_SCANCODE_RETURN, PcKey::Enter},
    {SDL_SCANCODE_KP_ENTER, PcKey::Enter},      {SDL_SCANCODE_ESCAPE, PcKey::Escape},
    {SDL_SCANCODE_BACKSPACE, PcKey::Backspace}, {SDL_SCANCODE_TAB, PcKey::Tab},
    {SDL_SCANCODE_HOME, PcKey::Home},           {SDL_SCANCODE_UP, PcKey::Up},
    {SDL_SCANCODE_PAGEUP, PcKey::PgUp},         {SDL_SCANCODE_LEFT, PcKey::Left},
    {SDL_SCANCODE_RIGHT, PcKey::Right},         {SDL_SCANCODE_END, PcKey::End},
    {SDL_SCANCODE_DOWN, PcKey::Down},           {SDL_SCANCODE_PAGEDOWN, PcKey::PgDn},
    {SDL_SCANCODE_INSERT, PcKey::Ins},          {SDL_SCANCODE_DELETE, PcKey::Del},
};
// The keypad's twins of the cursor and editing keys, which count only with Num Lock off.
constexpr NamedKey kKeypadKeys[] = {
    {SDL_SCANCODE_KP_7, PcKey::Home}, {SDL_SCANCODE_KP_8, PcKey::Up},    {SDL_SCANCODE_KP_9, PcKey::PgUp},
    {SDL_SCANCODE_KP_4, PcKey::Left}, {SDL_SCANCODE_KP_6, PcKey::Right}, {SDL_SCANCODE_KP_1, PcKey::End},
    {SDL_SCANCODE_KP_2, PcKey::Down}, {SDL_SCANCODE_KP_3, PcKey::PgDn},  {SDL_SCANCODE_KP_0, PcKey::Ins},
    {SDL_SCANCODE_KP_PERIOD, PcKey::Del},
};

// The letter a key types on the current layout, 0 for 'a'; on a non-Latin layout the
// letter of the key's position.
std::optional<int> letterOf(const SDL_Keysym& key) {
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return key.sym - SDLK_a;
    // Keycodes with the mask bit stand for keys without a character, such as the arrows, and are
    // also above 0x7F, so they must be excluded. Cyrillic ф (0x444) on the A position passes and
    // gives 0; a comma typed by a letter position is ASCII and gives no letter.
    const bool nonLatin = key.sym > 0x7F && (key.sym & SDLK_SCANCODE_MASK) == 0;
    if (nonLatin && key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
        return key.scancode - SDL_SCANCODE_A;
    return std::nullopt;
}

PcKey windowKey(const SDL_Keysym& key) {
    const SDL_Scancode sc = key.scancode;
    for (const NamedKey& k : kNamedKeys)
        if (sc == k.scancode) return k.key;
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return functionKey(sc - SDL_SCANCODE_F1 + 1);
    // With Num Lock on, the keypad digits match nothing further down either and end as Other.
    if ((key.mod & KMOD_NUM) == 0)
        for (const NamedKey& k : kKeypadKeys)
            if (sc == k.scancode) return k.key;
    if (auto letter = letterOf(key)) return letterKey(*letter);
    // SDL orders these scancodes 1 to 9 and then 0, so key 1 gives index 0 and key 0 gives index
    // 9.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return digitRowKey(sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_MINUS) return PcKey::Minus;
    if (sc == SDL_SCANCODE_EQUALS) return PcKey::Equals;
    return PcKey::Other;
}

}  // namespace

PcKeyPress windowKeyPress(const SDL_Keysym& key) {
    return {windowKey(key), (key.mod & KMOD_CTRL) != 0, (key.mod & KMOD_LALT) != 0, (key.mod & KMOD_SHIFT) != 0};
}

void WindowKeys::poll(Clocks, std::vector<KeyEvent>& out) {
    std::lock_guard hold(lock_);
    // Appends, so events already in `out` from another source stay ahead of these.
    out.insert(out.end(), waiting_.begin(), waiting_.end());
    waiting_.clear();
}

void WindowKeys::setWakeHook(std::function<void()> hook) {
    std::lock_guard hold(lock_);
    wake_ = std::move(hook);
}

void WindowKeys::deliver(KeyEvent event) {
    std::function<void()> wake;
    {
        std::lock_guard hold(lock_);
        waiting_.push_back(std::move(event));
        // The hook is copied under the lock but run after its release: a hook that calls poll() or
        // setWakeHook() would otherwise deadlock on this non-recursive mutex.
        wake = wake_;
    }
    if (wake) wake();
}

}  // namespace console::platform
