#include "console/platform/sdl/window_keys.h"

#include <SDL.h>

#include "console/keyboard/scan_codes.h"
#include "console/text/cp866.h"

namespace console::platform {

namespace {

KeyEvent code(int c) { return KeyEvent::key(KeyText(1, static_cast<char>(c))); }

// A grey cursor or editing key, its keypad twin (which counts only with Num Lock off), and
// its PC scan codes without and with Ctrl.
struct CursorKey {
    SDL_Scancode grey;
    SDL_Scancode keypad;
    unsigned char plain;
    unsigned char withCtrl;
};
constexpr CursorKey kCursorKeys[] = {
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, scancode::Home, scancode::CtrlHome},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, scancode::Up, scancode::CtrlUp},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, scancode::PgUp, scancode::CtrlPgUp},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, scancode::Left, scancode::CtrlLeft},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, scancode::Right, scancode::CtrlRight},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, scancode::End, scancode::CtrlEnd},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, scancode::Down, scancode::CtrlDown},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, scancode::PgDn, scancode::CtrlPgDn},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, scancode::Ins, scancode::CtrlIns},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, scancode::Del, scancode::CtrlDel},
};

// The letter a key types on the current layout, 0 for 'a'; on a non-Latin layout the
// letter of the key's position.
std::optional<int> letterOf(const SDL_Keysym& key) {
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return key.sym - SDLK_a;
    const bool nonLatin = key.sym > 0x7F && (key.sym & SDLK_SCANCODE_MASK) == 0;
    if (nonLatin && key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
        return key.scancode - SDL_SCANCODE_A;
    return std::nullopt;
}

}  // namespace

std::optional<KeyEvent> mapKey(const SDL_Keysym& key) {
    using Kind = KeyEvent::Kind;
    const bool ctrl = (key.mod & KMOD_CTRL) != 0;
    const bool alt = (key.mod & KMOD_LALT) != 0;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    const bool numLock = (key.mod & KMOD_NUM) != 0;
    const SDL_Scancode sc = key.scancode;

    switch (sc) {
    case SDL_SCANCODE_PAUSE: return KeyEvent::of(ctrl ? Kind::Break : Kind::Pause);
    case SDL_SCANCODE_SCROLLLOCK: return ctrl ? std::optional{KeyEvent::of(Kind::Break)} : std::nullopt;
    case SDL_SCANCODE_NUMLOCKCLEAR: return ctrl ? std::optional{KeyEvent::of(Kind::Pause)} : std::nullopt;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return code(ctrl ? 10 : 13);
    case SDL_SCANCODE_ESCAPE: return code(27);
    case SDL_SCANCODE_BACKSPACE: return code(ctrl ? 127 : 8);
    case SDL_SCANCODE_TAB: return shift ? KeyEvent::scan(scancode::ShiftTab) : code(9);
    default: break;
    }

    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
        const int base = alt ? scancode::AltF1 : ctrl ? scancode::CtrlF1 : shift ? scancode::ShiftF1 : scancode::F1;
        return KeyEvent::scan(static_cast<unsigned char>(base + (sc - SDL_SCANCODE_F1)));
    }
    if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12) {
        const int base = alt ? scancode::AltF11 : ctrl ? scancode::CtrlF11 : shift ? scancode::ShiftF11 : scancode::F11;
        return KeyEvent::scan(static_cast<unsigned char>(base + (sc - SDL_SCANCODE_F11)));
    }
    for (const CursorKey& k : kCursorKeys) {
        if (sc == k.grey || (sc == k.keypad && !numLock)) return KeyEvent::scan(ctrl ? k.withCtrl : k.plain);
    }

    if (ctrl != alt) {
        if (auto letter = letterOf(key)) return ctrl ? code(*letter + 1) : KeyEvent::scan(scancode::altLetter[*letter]);
    }
    if (alt && !ctrl) {
        if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return KeyEvent::scan(static_cast<unsigned char>(scancode::AltOne + (sc - SDL_SCANCODE_1)));
        if (sc == SDL_SCANCODE_MINUS) return KeyEvent::scan(scancode::AltMinus);
        if (sc == SDL_SCANCODE_EQUALS) return KeyEvent::scan(scancode::AltEquals);
    }
    return std::nullopt;
}

std::vector<KeyEvent> keysFromText(std::string_view utf8) {
    std::vector<KeyEvent> keys;
    for (char c : cp866FromUtf8(utf8)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) keys.push_back(code(byte));
    }
    return keys;
}

void WindowKeys::poll(Clocks, std::vector<KeyEvent>& out) {
    std::lock_guard hold(lock_);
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
        wake = wake_;
    }
    if (wake) wake();
}

}  // namespace console::platform
