// The window's keyboard: SDL key presses named as PC keys, and the queue between the
// window's thread and the program's.
#include <gtest/gtest.h>

#include <SDL_keyboard.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "console/platform/sdl/window_keys.h"

namespace console::platform {
namespace {

using Kind = KeyEvent::Kind;

// Builds the key press by hand, so the cases need no window, no keyboard and no SDL start-up. The
// scancode is the key's position and the keycode is what the layout types there; passing them
// separately lets a case make the two disagree.
SDL_Keysym press(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    // The empty braces zero the whole struct, so the field not set below has a fixed value too.
    SDL_Keysym key{};
    key.scancode = scancode;
    key.sym = sym;
    key.mod = mod;
    return key;
}

// The press as one line of text, modifiers always in the order ctrl, alt, shift. Two presses give
// the same text only if the key and all three flags agree, and a failed comparison prints both in
// readable form. The key appears as its enum number, so Ctrl+Shift on key N reads "key N ctrl
// shift".
std::string describe(const PcKeyPress& p) {
    std::string out = "key " + std::to_string(static_cast<int>(p.key));
    if (p.ctrl) out += " ctrl";
    if (p.alt) out += " alt";
    if (p.shift) out += " shift";
    return out;
}

// One row of the table below. In `expected` the flags follow the key in the order ctrl, alt,
// shift, and those left out stand for modifiers not held.
struct KeyCase {
    const char* name;
    SDL_Keysym key;
    PcKeyPress expected;
};

// Names for `true` in the rows' positional flags: {PcKey::Z, kCtrl, false, kShift} shows which
// modifier each place means.
constexpr bool kCtrl = true, kAlt = true, kShift = true;

// A typed character as a key event with a one-byte text. It takes an int because sums such as '0'
// + i % 10 are ints.
KeyEvent ch(int c) { return KeyEvent::key(std::string(1, static_cast<char>(c))); }

// What the key presses mean is pc_keyboard_test's; here only which PC key SDL's scancode and
// keycode name, and which modifiers count.
TEST(WindowKeys, KeyPressesNameTheirPcKeyAndModifiers) {
    const KeyCase cases[] = {
        // Letters by the layout's letter, or by position where the layout types no Latin one.
        {"a", press(SDL_SCANCODE_A, SDLK_a), {PcKey::A}},
        {"Shift+a", press(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), {PcKey::A, false, false, kShift}},
        {"Ctrl+c", press(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL), {PcKey::C, kCtrl}},
        {"Ctrl+Shift+z", press(SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT), {PcKey::Z, kCtrl, false, kShift}},
        {"c on a Dvorak layout", press(SDL_SCANCODE_I, SDLK_c, KMOD_LCTRL), {PcKey::C, kCtrl}},
        {"a on a Cyrillic layout", press(SDL_SCANCODE_A, 0x0444, KMOD_LCTRL), {PcKey::A, kCtrl}},
        {"q on a Cyrillic layout", press(SDL_SCANCODE_Q, 0x0439, KMOD_LALT), {PcKey::Q, false, kAlt}},
        {"a Cyrillic letter off the Latin letters", press(SDL_SCANCODE_SEMICOLON, 0x0436), {PcKey::Other}},
        {"Ctrl+Alt+a", press(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL | KMOD_LALT), {PcKey::A, kCtrl, kAlt}},
        // Only the left Alt is Alt: the right one is AltGr on many layouts.
        {"AltGr+q", press(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT), {PcKey::Q}},
        // The digit row by position.
        {"2", press(SDL_SCANCODE_2, SDLK_2), {PcKey::Digit2}},
        {"Alt+1", press(SDL_SCANCODE_1, SDLK_1, KMOD_LALT), {PcKey::Digit1, false, kAlt}},
        {"Alt+0", press(SDL_SCANCODE_0, SDLK_0, KMOD_LALT), {PcKey::Digit0, false, kAlt}},
        {"1 on a layout that types & there", press(SDL_SCANCODE_1, SDLK_AMPERSAND), {PcKey::Digit1}},
        {"-", press(SDL_SCANCODE_MINUS, SDLK_MINUS), {PcKey::Minus}},
        {"=", press(SDL_SCANCODE_EQUALS, SDLK_EQUALS), {PcKey::Equals}},
        // Keys named by their position alone, with the modifiers held.
        {"Enter", press(SDL_SCANCODE_RETURN, SDLK_RETURN), {PcKey::Enter}},
        {"Ctrl+keypad Enter", press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RCTRL), {PcKey::Enter, kCtrl}},
        {"Esc", press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), {PcKey::Escape}},
        {"Shift+Backspace", press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LSHIFT), {PcKey::Backspace, false, false, kShift}},
        {"Tab", press(SDL_SCANCODE_TAB, SDLK_TAB), {PcKey::Tab}},
        {"Alt+F1", press(SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT), {PcKey::F1, false, kAlt}},
        {"F10", press(SDL_SCANCODE_F10, SDLK_F10), {PcKey::F10}},
        {"Shift+F11", press(SDL_SCANCODE_F11, SDLK_F11, KMOD_RSHIFT), {PcKey::F11, false, false, kShift}},
        {"F12", press(SDL_SCANCODE_F12, SDLK_F12), {PcKey::F12}},
        {"Ctrl+Up", press(SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL), {PcKey::Up, kCtrl}},
        {"Down", press(SDL_SCANCODE_DOWN, SDLK_DOWN), {PcKey::Down}},
        {"Right", press(SDL_SCANCODE_RIGHT, SDLK_RIGHT), {PcKey::Right}},
        {"Alt+Left", press(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LALT), {PcKey::Left, false, kAlt}},
        {"Ctrl+Ins", press(SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_RCTRL), {PcKey::Ins, kCtrl}},
        {"Shift+Home", press(SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LSHIFT), {PcKey::Home, false, false, kShift}},
        {"End", press(SDL_SCANCODE_END, SDLK_END), {PcKey::End}},
        {"Del", press(SDL_SCANCODE_DELETE, SDLK_DELETE), {PcKey::Del}},
        {"Ctrl+Alt+PgUp", press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LCTRL | KMOD_LALT), {PcKey::PgUp, kCtrl, kAlt}},
        {"PgDn", press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), {PcKey::PgDn}},
        {"Ctrl+Pause", press(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), {PcKey::Pause, kCtrl}},
        {"Scroll Lock", press(SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK), {PcKey::ScrollLock}},
        {"Ctrl+Num Lock", press(SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_LCTRL), {PcKey::NumLock, kCtrl}},
        // The keypad's cursor keys count only with Num Lock off; with it on they type digits.
        {"keypad 8 without Num Lock", press(SDL_SCANCODE_KP_8, SDLK_KP_8), {PcKey::Up}},
        {"keypad 7 without Num Lock", press(SDL_SCANCODE_KP_7, SDLK_KP_7), {PcKey::Home}},
        {"keypad 0 without Num Lock", press(SDL_SCANCODE_KP_0, SDLK_KP_0), {PcKey::Ins}},
        {"keypad . without Num Lock", press(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), {PcKey::Del}},
        {"Ctrl+keypad 3 without Num Lock", press(SDL_SCANCODE_KP_3, SDLK_KP_3, KMOD_LCTRL), {PcKey::PgDn, kCtrl}},
        {"keypad 8 with Num Lock", press(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), {PcKey::Other}},
        {"keypad . with Num Lock", press(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM), {PcKey::Other}},
        // Keys that only type their character, or nothing.
        {"space", press(SDL_SCANCODE_SPACE, SDLK_SPACE), {PcKey::Other}},
        {"Caps Lock", press(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_CAPS), {PcKey::Other}},
        {"Shift", press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), {PcKey::Other, false, false, kShift}},
        {"Ctrl", press(SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL), {PcKey::Other, kCtrl}},
        {"Alt", press(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), {PcKey::Other, false, kAlt}},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rest; the name tells which row
    // failed.
    for (const KeyCase& c : cases) {
        EXPECT_EQ(describe(windowKeyPress(c.key)), describe(c.expected)) << c.name;
    }
}

// A second thread plays the window and delivers while this one polls, so the queue is used from
// both sides at once. Close goes last and serves as the end mark for the polling loop.
TEST(WindowKeys, DeliveredKeysArePolledInOrderAndEachWakesTheProgram) {
    WindowKeys keys;
    // Atomic because the hook may run on the delivering thread, while the count is read on this
    // one.
    std::atomic<int> wakes{0};
    // Set before the thread starts; a key delivered earlier would go uncounted and the total below
    // would fall short.
    keys.setWakeHook([&] { ++wakes; });
    std::thread window([&] {
        // The digits repeat every ten keys: i = 12 delivers '2'.
        for (int i = 0; i < 100; ++i) keys.deliver(ch('0' + i % 10));
        keys.deliver(KeyEvent::of(Kind::Close));
    });
    // Collects across all the polls, since one poll may find only part of the keys. The loop
    // checks for empty before it looks at the last element, which must exist for back().
    std::vector<KeyEvent> got;
    while (got.empty() || got.back().kind != Kind::Close) keys.poll(0, got);
    // Joined before the first ASSERT, which returns from the test when it fails: destroying a
    // thread that is still joinable ends the whole process. It also makes sure that every deliver
    // call, the one for Close included, has finished before the wakes are counted.
    window.join();
    // 100 characters and the Close. It has to stop the test, because the loop below indexes `got`
    // up to 99.
    ASSERT_EQ(got.size(), 101u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], ch('0' + i % 10)) << i;
    // One wake for each delivery, Close included: wakes are not merged when keys arrive faster
    // than they are polled.
    EXPECT_EQ(wakes.load(), 101);
    // A fresh vector, as `got` still holds the earlier keys; it stays empty only if polling
    // removed what it handed out.
    std::vector<KeyEvent> more;
    keys.poll(0, more);
    EXPECT_TRUE(more.empty());
}

}  // namespace
}  // namespace console::platform
