// The window's keyboard: SDL key presses and text input to PC key texts, and the queue
// between the window's thread and the program's.
#include <gtest/gtest.h>

#include <SDL_keyboard.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/platform/sdl/window_keys.h"

namespace console::platform {
namespace {

using Kind = KeyEvent::Kind;

SDL_Keysym press(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Keysym key{};
    key.scancode = scancode;
    key.sym = sym;
    key.mod = mod;
    return key;
}

std::string describe(const std::optional<KeyEvent>& e) {
    if (!e) return "nothing";
    if (e->kind != Kind::Key) return "kind " + std::to_string(static_cast<int>(e->kind));
    std::string out = "key";
    for (unsigned char c : e->text) {
        out += ' ';  // piece by piece, as in showKeys: g++ 12 -O2 warns wrongly of " " + ...
        out += std::to_string(c);
    }
    return out;
}

struct KeyCase {
    const char* name;
    SDL_Keysym key;
    std::optional<KeyEvent> expected;
};

KeyEvent ch(int c) { return KeyEvent::key(std::string(1, static_cast<char>(c))); }

TEST(WindowKeys, KeyPressesGiveControlCodesScanCodesOrNothing) {
    const KeyCase cases[] = {
        // Keys that type a character leave it to the text input that follows.
        {"a", press(SDL_SCANCODE_A, SDLK_a), std::nullopt},
        {"Shift+a", press(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), std::nullopt},
        {"space", press(SDL_SCANCODE_SPACE, SDLK_SPACE), std::nullopt},
        {"2", press(SDL_SCANCODE_2, SDLK_2), std::nullopt},
        {"keypad 8 with Num Lock", press(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), std::nullopt},
        {"AltGr+q", press(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT), std::nullopt},
        // Control codes.
        {"Enter", press(SDL_SCANCODE_RETURN, SDLK_RETURN), ch(13)},
        {"keypad Enter", press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), ch(13)},
        {"Ctrl+Enter", press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL), ch(10)},
        {"Esc", press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), ch(27)},
        {"Backspace", press(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), ch(8)},
        {"Tab", press(SDL_SCANCODE_TAB, SDLK_TAB), ch(9)},
        {"Ctrl+a", press(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), ch(1)},
        {"Ctrl+c", press(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL), ch(3)},
        {"Ctrl+Shift+z", press(SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT), ch(26)},
        {"Ctrl+c on a Dvorak layout", press(SDL_SCANCODE_I, SDLK_c, KMOD_LCTRL), ch(3)},
        {"Ctrl+a on a Cyrillic layout", press(SDL_SCANCODE_A, 0x0444, KMOD_LCTRL), ch(1)},
        // Code 0 and a scan code.
        {"Shift+Tab", press(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), KeyEvent::scan(15)},
        {"F1", press(SDL_SCANCODE_F1, SDLK_F1), KeyEvent::scan(59)},
        {"F10", press(SDL_SCANCODE_F10, SDLK_F10), KeyEvent::scan(68)},
        {"Shift+F1", press(SDL_SCANCODE_F1, SDLK_F1, KMOD_RSHIFT), KeyEvent::scan(84)},
        {"Ctrl+F2", press(SDL_SCANCODE_F2, SDLK_F2, KMOD_LCTRL), KeyEvent::scan(95)},
        {"Alt+F10", press(SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT), KeyEvent::scan(113)},
        {"F12", press(SDL_SCANCODE_F12, SDLK_F12), KeyEvent::scan(134)},
        {"Up", press(SDL_SCANCODE_UP, SDLK_UP), KeyEvent::scan(72)},
        {"Down", press(SDL_SCANCODE_DOWN, SDLK_DOWN), KeyEvent::scan(80)},
        {"Left", press(SDL_SCANCODE_LEFT, SDLK_LEFT), KeyEvent::scan(75)},
        {"Right", press(SDL_SCANCODE_RIGHT, SDLK_RIGHT), KeyEvent::scan(77)},
        {"Home", press(SDL_SCANCODE_HOME, SDLK_HOME), KeyEvent::scan(71)},
        {"End", press(SDL_SCANCODE_END, SDLK_END), KeyEvent::scan(79)},
        {"Ins", press(SDL_SCANCODE_INSERT, SDLK_INSERT), KeyEvent::scan(82)},
        {"Del", press(SDL_SCANCODE_DELETE, SDLK_DELETE), KeyEvent::scan(83)},
        {"PgUp", press(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), KeyEvent::scan(73)},
        {"PgDn", press(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), KeyEvent::scan(81)},
        {"Ctrl+Left", press(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL), KeyEvent::scan(115)},
        {"keypad 8 without Num Lock", press(SDL_SCANCODE_KP_8, SDLK_KP_8), KeyEvent::scan(72)},
        {"keypad . without Num Lock", press(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), KeyEvent::scan(83)},
        {"Alt+a", press(SDL_SCANCODE_A, SDLK_a, KMOD_LALT), KeyEvent::scan(30)},
        {"Alt+x", press(SDL_SCANCODE_X, SDLK_x, KMOD_LALT), KeyEvent::scan(45)},
        {"Alt+q on a Cyrillic layout", press(SDL_SCANCODE_Q, 0x0439, KMOD_LALT), KeyEvent::scan(16)},
        {"Alt+1", press(SDL_SCANCODE_1, SDLK_1, KMOD_LALT), KeyEvent::scan(120)},
        {"Alt+0", press(SDL_SCANCODE_0, SDLK_0, KMOD_LALT), KeyEvent::scan(129)},
        // The keys the console acts on itself.
        {"Ctrl+Pause", press(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), KeyEvent::of(Kind::Break)},
        {"Ctrl+Scroll Lock", press(SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, KMOD_RCTRL), KeyEvent::of(Kind::Break)},
        {"Pause", press(SDL_SCANCODE_PAUSE, SDLK_PAUSE), KeyEvent::of(Kind::Pause)},
        {"Ctrl+Num Lock", press(SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_LCTRL), KeyEvent::of(Kind::Pause)},
        // Nothing at all.
        {"Num Lock", press(SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR), std::nullopt},
        {"Scroll Lock", press(SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK), std::nullopt},
        {"Caps Lock", press(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK), std::nullopt},
        {"Shift", press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), std::nullopt},
        {"Ctrl", press(SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL), std::nullopt},
        {"Alt", press(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), std::nullopt},
        {"Ctrl+Alt+a", press(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL | KMOD_LALT), std::nullopt},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(describe(mapKey(c.key)), describe(c.expected)) << c.name;
    }
}

TEST(WindowKeys, TextInputBecomesCodePage866Keys) {
    struct TextCase {
        const char* utf8;
        std::vector<int> bytes;
    };
    const TextCase cases[] = {
        {"a", {'a'}},
        {" ", {32}},
        {"~", {'~'}},
        {"\xD0\x90", {0x80}},                // А
        {"\xD0\xAF", {0x9F}},                // Я
        {"\xD0\xB0", {0xA0}},                // а
        {"\xD0\xBF", {0xAF}},                // п
        {"\xD1\x80", {0xE0}},                // р
        {"\xD1\x8F", {0xEF}},                // я
        {"\xD0\x81\xD1\x91", {0xF0, 0xF1}},  // Ёё
        {"\xD0\x9F\xD1\x80\xD0\xB8", {0x8F, 0xE0, 0xA8}},  // При: one key per letter
        {"\xC3\xA9", {}},                    // é has no byte
        {"A\xE2\x82\xAC" "b", {'A', 'b'}},   // € dropped between two letters
        {"\t", {}},
        {"\x7F", {}},
    };
    for (const TextCase& c : cases) {
        std::vector<int> got;
        for (const KeyEvent& e : keysFromText(c.utf8)) {
            ASSERT_EQ(e.kind, Kind::Key) << c.utf8;
            ASSERT_EQ(e.text.size(), 1u) << c.utf8;
            got.push_back(static_cast<unsigned char>(e.text[0]));
        }
        EXPECT_EQ(got, c.bytes) << c.utf8;
    }
}

TEST(WindowKeys, DeliveredKeysArePolledInOrderAndEachWakesTheProgram) {
    WindowKeys keys;
    std::atomic<int> wakes{0};
    keys.setWakeHook([&] { ++wakes; });
    std::thread window([&] {
        for (int i = 0; i < 100; ++i) keys.deliver(ch('0' + i % 10));
        keys.deliver(KeyEvent::of(Kind::Close));
    });
    std::vector<KeyEvent> got;
    while (got.empty() || got.back().kind != Kind::Close) keys.poll(0, got);
    window.join();
    ASSERT_EQ(got.size(), 101u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], ch('0' + i % 10)) << i;
    EXPECT_EQ(wakes.load(), 101);
    std::vector<KeyEvent> more;
    keys.poll(0, more);
    EXPECT_TRUE(more.empty());
}

}  // namespace
}  // namespace console::platform
