// The PC keyboard every key source names its keys on: what a key pressed with Ctrl, Alt and
// Shift means to the console, and the code page 866 keys of typed text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/keyboard/pc_keyboard.h"
#include "terminal_show_keys.h"

namespace console {
namespace {

using Kind = KeyEvent::Kind;
using terminal_test::showKeys;

// Names for the true arguments of press(), so that a table row can be read. All three are the same
// value, so position alone decides which modifier is held: kAlt in the second place would compile
// and mean Ctrl.
constexpr bool kCtrl = true, kAlt = true, kShift = true;

// Modifiers left out are not held. Shift is the last argument, so a row with Shift alone has to
// spell out false for Ctrl and Alt before it.
PcKeyPress press(PcKey key, bool ctrl = false, bool alt = false, bool shift = false) {
    return {key, ctrl, alt, shift};
}
// Takes an int so that codes from 128 up can be written as they are, such as 0xA0; the cast keeps
// the low byte. The text is built with a count of one, so it holds exactly one byte whatever the
// code is.
KeyEvent ch(int c) { return KeyEvent::key(std::string(1, static_cast<char>(c))); }
KeyEvent sc(unsigned char code) { return KeyEvent::scan(code); }
// Both sides of a comparison go through text, so a failed check prints keys by description, and a
// press without a meaning compares like any other result instead of needing a branch of its own.
std::string show(const std::optional<KeyEvent>& e) { return e ? showKeys({*e}) : "nothing"; }

// One row of the table: an empty `expected` is a result to be checked, not a row to be skipped.
struct MeaningCase {
    const char* name;
    PcKeyPress press;
    std::optional<KeyEvent> expected;
};

// Checks pcKeyEvent() on the press alone, without the text it typed. That is why plain letters,
// digits and punctuation are expected to give nothing here: their characters come from the text,
// which pcKeys() combines with the press in the last test.
TEST(PcKeyboard, EveryPressMeansAControlCodeAScanCodeAChordOrNothing) {
    // F1 to F10 count up from a base chosen by the modifier: 59 plain, 84 with Shift, 94 with
    // Ctrl, 104 with Alt. So Ctrl+F2 is 94 + 1 = 95 and Alt+F10 is 104 + 9 = 113. F11 and F12 are
    // a separate series of pairs from 133: plain, Shift, Ctrl, Alt. With Alt the digits follow
    // their places on the keyboard, so 0 comes after 9: 120 for 1, 128 for 9, 129 for 0.
    const MeaningCase cases[] = {
        // Keys that type their character mean nothing else.
        {"a", press(PcKey::A), std::nullopt},
        {"Shift+a", press(PcKey::A, false, false, kShift), std::nullopt},
        {"2", press(PcKey::Digit2), std::nullopt},
        {"Shift+2", press(PcKey::Digit2, false, false, kShift), std::nullopt},
        {"-", press(PcKey::Minus), std::nullopt},
        {"another key", press(PcKey::Other), std::nullopt},
        {"Ctrl with another key", press(PcKey::Other, kCtrl), std::nullopt},
        {"Alt with another key", press(PcKey::Other, false, kAlt), std::nullopt},
        // Control codes.
        {"Enter", press(PcKey::Enter), ch(13)},
        {"Shift+Enter", press(PcKey::Enter, false, false, kShift), ch(13)},
        {"Ctrl+Enter", press(PcKey::Enter, kCtrl), ch(10)},
        {"Esc", press(PcKey::Escape), ch(27)},
        {"Ctrl+Esc", press(PcKey::Escape, kCtrl), ch(27)},
        {"Backspace", press(PcKey::Backspace), ch(8)},
        {"Ctrl+Backspace", press(PcKey::Backspace, kCtrl), ch(127)},
        {"Tab", press(PcKey::Tab), ch(9)},
        {"Ctrl+Tab", press(PcKey::Tab, kCtrl), ch(9)},
        {"Ctrl+a", press(PcKey::A, kCtrl), ch(1)},
        {"Ctrl+c", press(PcKey::C, kCtrl), ch(3)},
        {"Ctrl+Shift+z", press(PcKey::Z, kCtrl, false, kShift), ch(26)},
        // Code 0 and a scan code.
        {"Shift+Tab", press(PcKey::Tab, false, false, kShift), sc(15)},
        {"Ctrl+Shift+Tab", press(PcKey::Tab, kCtrl, false, kShift), sc(15)},
        {"Ctrl+2", press(PcKey::Digit2, kCtrl), sc(3)},
        {"Ctrl+Shift+2", press(PcKey::Digit2, kCtrl, false, kShift), sc(3)},
        {"F1", press(PcKey::F1), sc(59)},
        {"F10", press(PcKey::F10), sc(68)},
        {"Shift+F1", press(PcKey::F1, false, false, kShift), sc(84)},
        {"Shift+F10", press(PcKey::F10, false, false, kShift), sc(93)},
        {"Ctrl+F2", press(PcKey::F2, kCtrl), sc(95)},
        {"Ctrl+Shift+F2: Ctrl before Shift", press(PcKey::F2, kCtrl, false, kShift), sc(95)},
        {"Alt+F10", press(PcKey::F10, false, kAlt), sc(113)},
        {"Ctrl+Alt+F3: Alt before Ctrl", press(PcKey::F3, kCtrl, kAlt), sc(106)},
        {"F11", press(PcKey::F11), sc(133)},
        {"F12", press(PcKey::F12), sc(134)},
        {"Shift+F12", press(PcKey::F12, false, false, kShift), sc(136)},
        {"Ctrl+F11", press(PcKey::F11, kCtrl), sc(137)},
        {"Alt+F12", press(PcKey::F12, false, kAlt), sc(140)},
        {"Home", press(PcKey::Home), sc(71)},
        {"Up", press(PcKey::Up), sc(72)},
        {"PgUp", press(PcKey::PgUp), sc(73)},
        {"Left", press(PcKey::Left), sc(75)},
        {"Right", press(PcKey::Right), sc(77)},
        {"End", press(PcKey::End), sc(79)},
        {"Down", press(PcKey::Down), sc(80)},
        {"PgDn", press(PcKey::PgDn), sc(81)},
        {"Ins", press(PcKey::Ins), sc(82)},
        {"Del", press(PcKey::Del), sc(83)},
        {"Ctrl+Home", press(PcKey::Home, kCtrl), sc(119)},
        {"Ctrl+Up", press(PcKey::Up, kCtrl), sc(141)},
        {"Ctrl+PgUp", press(PcKey::PgUp, kCtrl), sc(132)},
        {"Ctrl+Left", press(PcKey::Left, kCtrl), sc(115)},
        {"Ctrl+Right", press(PcKey::Right, kCtrl), sc(116)},
        {"Ctrl+End", press(PcKey::End, kCtrl), sc(117)},
        {"Ctrl+Down", press(PcKey::Down, kCtrl), sc(145)},
        {"Ctrl+PgDn", press(PcKey::PgDn, kCtrl), sc(118)},
        {"Ctrl+Ins", press(PcKey::Ins, kCtrl), sc(146)},
        {"Ctrl+Del", press(PcKey::Del, kCtrl), sc(147)},
        {"Shift and Alt leave a cursor key plain", press(PcKey::Left, false, kAlt, kShift), sc(75)},
        {"Ctrl+Alt+Del: Ctrl counts", press(PcKey::Del, kCtrl, kAlt), sc(147)},
        {"Alt+Shift+z", press(PcKey::Z, false, kAlt, kShift), sc(44)},
        {"Alt+1", press(PcKey::Digit1, false, kAlt), sc(120)},
        {"Alt+9", press(PcKey::Digit9, false, kAlt), sc(128)},
        {"Alt+0", press(PcKey::Digit0, false, kAlt), sc(129)},
        {"Alt+-", press(PcKey::Minus, false, kAlt), sc(130)},
        {"Alt+=", press(PcKey::Equals, false, kAlt), sc(131)},
        // The keys the console acts on itself.
        {"Ctrl+Pause", press(PcKey::Pause, kCtrl), KeyEvent::of(Kind::Break)},
        {"Ctrl+Scroll Lock", press(PcKey::ScrollLock, kCtrl), KeyEvent::of(Kind::Break)},
        {"Pause", press(PcKey::Pause), KeyEvent::of(Kind::Pause)},
        {"Shift+Pause", press(PcKey::Pause, false, false, kShift), KeyEvent::of(Kind::Pause)},
        {"Ctrl+Num Lock", press(PcKey::NumLock, kCtrl), KeyEvent::of(Kind::Pause)},
        // Nothing at all.
        {"Num Lock", press(PcKey::NumLock), std::nullopt},
        {"Scroll Lock", press(PcKey::ScrollLock), std::nullopt},
        {"Alt+Num Lock", press(PcKey::NumLock, false, kAlt), std::nullopt},
        {"Ctrl+Alt+a", press(PcKey::A, kCtrl, kAlt), std::nullopt},
        {"Ctrl+Alt+1", press(PcKey::Digit1, kCtrl, kAlt), std::nullopt},
        {"Ctrl+Alt+2", press(PcKey::Digit2, kCtrl, kAlt), std::nullopt},
        {"Ctrl+1", press(PcKey::Digit1, kCtrl), std::nullopt},
        {"Ctrl+-", press(PcKey::Minus, kCtrl), std::nullopt},
        {"Ctrl+Alt+=", press(PcKey::Equals, kCtrl, kAlt), std::nullopt},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which press failed.
    for (const MeaningCase& c : cases) {
        EXPECT_EQ(show(pcKeyEvent(c.press)), show(c.expected)) << c.name;
    }
}

// Every letter with Ctrl is its place in the alphabet, and with Alt the scan code of its
// key on the PC keyboard, row by row.
TEST(PcKeyboard, EveryLetterWithCtrlOrAlt) {
    const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    // Scan code of the first letter in each row; the letters after it count up by one. The rows do
    // not join: the top one ends at 16 + 9 = 25 and the next starts at 30, so each needs its own
    // start.
    const int firstScan[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r) {
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            const char letter = rows[r][i];
            // letterKey() is given the place in the alphabet from 0, while the control code counts
            // from 1. For 'c' that is letterKey(2) and code 3.
            const PcKey key = letterKey(letter - 'a');
            EXPECT_EQ(show(pcKeyEvent(press(key, kCtrl))), show(ch(letter - 'a' + 1))) << letter;
            // The sum has the type of `i`, hence the cast. The largest is 'm' at 44 + 6 = 50, so
            // nothing is lost. For 's', second in the middle row, it is 30 + 1 = 31.
            EXPECT_EQ(show(pcKeyEvent(press(key, false, kAlt))), show(sc(static_cast<unsigned char>(firstScan[r] + i))))
                << letter;
        }
    }
}

TEST(PcKeyboard, TypedTextBecomesCodePage866Keys) {
    // An empty `bytes` means that the text must give no key at all. The bytes are ints so that
    // values from 0x80 up compare as positive numbers.
    struct TextCase {
        const char* utf8;
        std::vector<int> bytes;
    };
    // Lowercase Cyrillic is split in code page 866: а to п are 0xA0 to 0xAF, р to я are 0xE0 to
    // 0xEF. The rows take both sides of the gap, where the first UTF-8 byte changes as well. The
    // literal with € is in two pieces because 'b' is a hex digit and would otherwise be read as
    // part of the escape before it.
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
        {"", {}},
    };
    for (const TextCase& c : cases) {
        std::vector<int> got;
        for (const KeyEvent& e : textKeys(c.utf8)) {
            // These two checks stop the whole test, because reading e.text[0] below makes sense
            // only for a character key with one byte of text.
            ASSERT_EQ(e.kind, Kind::Key) << c.utf8;
            ASSERT_EQ(e.text.size(), 1u) << c.utf8;
            // Where char is signed, 0x80 would arrive as -128 and never equal the table's 128
            // without this cast.
            got.push_back(static_cast<unsigned char>(e.text[0]));
        }
        // Comparing the whole list checks number and order too: a dropped character must leave no
        // placeholder, and a text without keys leaves `got` empty.
        EXPECT_EQ(got, c.bytes) << c.utf8;
    }
}

// A press with its text: the meaning wins; the text counts with neither Ctrl nor Alt, or with
// both (AltGr as browsers report it), and not with one of them alone nor for a lock key.
TEST(PcKeyboard, APressWithItsTextGivesItsMeaningOrItsText) {
    // `expected` is a list because pcKeys() may return no key, and a press that has both a meaning
    // and a text must return one key, not two.
    struct TextPressCase {
        const char* name;
        PcKeyPress press;
        const char* text;
        std::vector<KeyEvent> expected;
    };
    // Enter comes with "\r" and still gives a single 13. Ctrl+Alt+q has no meaning of its own, so
    // its text '@' is used, while Ctrl+; has none either but loses its text. The Cyrillic row
    // shows that the character comes from the text and not from the key, which is F there.
    const TextPressCase cases[] = {
        {"a", press(PcKey::A), "a", {ch('a')}},
        {"Shift+a", press(PcKey::A, false, false, kShift), "A", {ch('A')}},
        {"a Cyrillic letter", press(PcKey::F), "\xD0\xB0", {ch(0xA0)}},
        {"punctuation", press(PcKey::Other), ";", {ch(';')}},
        {"AltGr+q", press(PcKey::Q, kCtrl, kAlt), "@", {ch('@')}},
        {"AltGr+e with no byte", press(PcKey::E, kCtrl, kAlt), "\xE2\x82\xAC", {}},
        {"Ctrl+a", press(PcKey::A, kCtrl), "a", {ch(1)}},
        {"Alt+a", press(PcKey::A, false, kAlt), "a", {sc(30)}},
        {"Ctrl+;", press(PcKey::Other, kCtrl), ";", {}},
        {"Alt+;", press(PcKey::Other, false, kAlt), ";", {}},
        {"Enter", press(PcKey::Enter), "\r", {ch(13)}},
        {"Tab", press(PcKey::Tab), "\t", {ch(9)}},
        {"Pause", press(PcKey::Pause), "", {KeyEvent::of(Kind::Pause)}},
        {"Shift alone", press(PcKey::Other, false, false, kShift), "", {}},
        {"Num Lock with a text", press(PcKey::NumLock), "n", {}},
        {"Scroll Lock with a text", press(PcKey::ScrollLock), "s", {}},
    };
    for (const TextPressCase& c : cases) {
        // The lists are compared as text, so a failure shows the keys themselves, and two empty
        // lists compare equal.
        EXPECT_EQ(showKeys(pcKeys(c.press, c.text)), showKeys(c.expected)) << c.name;
    }
}

}  // namespace
}  // namespace console
