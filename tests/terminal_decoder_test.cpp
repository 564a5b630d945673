// The terminal escape decoder: bytes as terminals send them in, PC key texts out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/keyboard/scan_codes.h"
#include "console/platform/terminal/escape_decoder.h"
#include "terminal_show_keys.h"

namespace console::platform {
namespace {

using Kind = KeyEvent::Kind;

// Builds the one-byte text explicitly, so a byte above 127, such as the code page 866 letter
// '\x80', goes in unchanged.
KeyEvent ch(char c) { return KeyEvent::key(std::string(1, c)); }
// A key without a character, known by its scan code. The failure text shows it as a pair, so
// sc(72), cursor up, reads <0,72>.
KeyEvent sc(unsigned char code) { return KeyEvent::scan(code); }
// Takes lower case only: 'a' is index 0 and 'z' is 25, while 'Q' would index 16 places before the
// table. Alt gives one code for both cases, so the row that feeds ESC Q expects alt('q').
KeyEvent alt(char letter) { return KeyEvent::scan(scancode::altLetter[letter - 'a']); }

// The table tests compare these texts instead of the events, so a failed row prints both key lists
// in readable form.
std::string show(const std::vector<KeyEvent>& events) { return terminal_test::showKeys(events); }

struct Case {
    const char* name;
    // A string rather than a char pointer, because the ctrl+space row is a single zero byte, which
    // would read as an empty C string.
    std::string bytes;
    // An empty list is a real expectation: the bytes must be used up without giving a key.
    std::vector<KeyEvent> expected;
};

// Everything is fed at one instant and then settled well after the Esc timeout, so a
// trailing lone ESC counts as the Esc key.
const std::vector<Case> kCases = {
    {"printable", "a Z2~", {ch('a'), ch(' '), ch('Z'), ch('2'), ch('~')}},
    {"enter is 13, ctrl+j is 10", "\r\n", {ch(13), ch(10)}},
    {"backspace 127 and 8 are 8", "\x7f\x08", {ch(8), ch(8)}},
    {"tab", "\t", {ch(9)}},
    {"ctrl+c is an ordinary key", "\x03", {ch(3)}},
    {"ctrl letters are 1..26", std::string("\x01\x1a\x11", 3), {ch(1), ch(26), ch(17)}},
    {"ctrl+space is code 0 and 3", std::string(1, '\0'), {sc(3)}},
    {"control characters without a key are themselves", "\x1d\x1e\x1f", {ch(29), ch(30), ch(31)}},
    {"break chord", "\x1c", {KeyEvent::of(Kind::Break)}},
    {"pause chord", "\x13", {KeyEvent::of(Kind::Pause)}},
    {"cursor keys, normal mode", "\x1b[A\x1b[B\x1b[D\x1b[C", {sc(72), sc(80), sc(75), sc(77)}},
    {"cursor keys, application mode", "\x1bOA\x1bOB\x1bOD\x1bOC", {sc(72), sc(80), sc(75), sc(77)}},
    {"home end as letters", "\x1b[H\x1b[F\x1bOH\x1bOF", {sc(71), sc(79), sc(71), sc(79)}},
    {"editing keys as numbers", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
     {sc(71), sc(82), sc(83), sc(79), sc(73), sc(81), sc(71), sc(79)}},
    {"F1-F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {sc(59), sc(60), sc(61), sc(62)}},
    {"F1-F10 as numbers", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {sc(59), sc(60), sc(61), sc(62), sc(63), sc(64), sc(65), sc(66), sc(67), sc(68)}},
    {"F1-F5 of the linux console", "\x1b[[A\x1b[[B\x1b[[E", {sc(59), sc(60), sc(63)}},
    {"F11 and F12", "\x1b[23~\x1b[24~\x1b[23;2~\x1b[24;3~", {sc(133), sc(134), sc(135), sc(140)}},
    {"ctrl with cursor keys", "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
     {sc(115), sc(116), sc(119), sc(117), sc(132), sc(118)}},
    {"ctrl with up, down, ins and del", "\x1b[1;5A\x1b[1;5B\x1b[2;5~\x1b[3;5~", {sc(141), sc(145), sc(146), sc(147)}},
    {"shift and alt leave arrows plain", "\x1b[1;2A\x1b[1;3C\x1b[3;2~", {sc(72), sc(77), sc(83)}},
    {"shift ctrl alt with F keys", "\x1b[1;2P\x1b[15;5~\x1b[21;3~\x1b[1;7S", {sc(84), sc(98), sc(113), sc(107)}},
    {"SS3 with a modifier", "\x1bO5P\x1bO2Q", {sc(94), sc(85)}},
    {"rxvt ctrl and shift forms", "\x1b[5^\x1b[11$", {sc(132), sc(84)}},
    {"shift+tab", "\x1b[Z", {sc(15)}},
    {"keypad in application mode", "\x1bOp\x1bOy\x1bOM\x1bOk", {ch('0'), ch('9'), ch(13), ch('+')}},
    {"alt with letters", "\x1b" "a\x1bz\x1bQ", {alt('a'), alt('z'), alt('q')}},
    {"esc then a digit", "\x1b" "1", {ch(27), ch('1')}},
    {"esc esc", "\x1b\x1b", {ch(27), ch(27)}},
    {"lone esc at the end", "x\x1b", {ch('x'), ch(27)}},
    {"esc O alone is alt+o", "\x1bO", {alt('o')}},
    {"unknown sequences are swallowed", "\x1b[99~a\x1b[?1;2cb\x1b[<0;10;20Mc\x1b[200~d\x1bO5zQ",
     {ch('a'), ch('b'), ch('c'), ch('d'), ch('Q')}},
    {"a control byte cuts a sequence off", "\x1b[1;\x03" "A", {ch(3), ch('A')}},
    {"an overlong sequence is swallowed", "\x1b[" + std::string(40, '1') + "~x", {ch('x')}},
    {"an ESC inside a sequence starts a new one", "\x1b[1\x1b[B", {sc(80)}},
    {"unfinished CSI at the end is dropped", "\x1b[1;5", {}},
    {"cyrillic capitals", "\xd0\x90\xd0\xaf\xd0\x81", {ch('\x80'), ch('\x9f'), ch('\xf0')}},
    {"cyrillic small letters", "\xd0\xb0\xd0\xbf\xd1\x80\xd1\x8f\xd1\x91", {ch('\xa0'), ch('\xaf'), ch('\xe0'), ch('\xef'), ch('\xf1')}},
    {"other multibyte characters are dropped", "\xc3\xa9" "a\xe2\x82\xac" "b\xf0\x9f\x98\x80" "c", {ch('a'), ch('b'), ch('c')}},
    {"broken utf-8 is dropped", "\xd0" "a\x90\xff" "b\xe0\x90\x90" "c", {ch('a'), ch('b'), ch('c')}},
};

TEST(TerminalDecoder, TableOfSequences) {
    for (const auto& c : kCases) {
        // Each row gets a new decoder, so a sequence left unfinished by one row can't run into the
        // next.
        EscapeDecoder decoder;
        std::vector<KeyEvent> out;
        decoder.feed(c.bytes, 1000, out);
        // The first instant at which a waiting ESC is due. In the row "x\x1b" the x comes out of
        // feed, and the 27 only from this call.
        decoder.expire(1000 + EscapeDecoder::kEscTimeout, out);
        EXPECT_EQ(show(out), show(c.expected)) << c.name;
        // Nothing may stay pending after the settling, not even in the row that stops inside a CSI
        // sequence.
        EXPECT_FALSE(decoder.deadline()) << c.name;
    }
}

// The same table again, now with feed returning in the middle of sequences and UTF-8 characters,
// so the decoder has to carry its state from one call to the next.
TEST(TerminalDecoder, SplitByteByByteGivesTheSameKeys) {
    for (const auto& c : kCases) {
        EscapeDecoder decoder;
        std::vector<KeyEvent> out;
        // Time moves on by one per byte, which keeps neighbouring bytes well inside the timeout.
        // substr keeps a zero byte as a piece of length one.
        for (std::size_t i = 0; i < c.bytes.size(); ++i) decoder.feed(c.bytes.substr(i, 1), 1000 + static_cast<long>(i), out);
        // For five bytes the last arrives at 1004 and this expires at 1005 plus the timeout, so a
        // final ESC is past due.
        decoder.expire(1000 + static_cast<long>(c.bytes.size()) + EscapeDecoder::kEscTimeout, out);
        EXPECT_EQ(show(out), show(c.expected)) << c.name;
    }
}

TEST(TerminalDecoder, LoneEscWaitsForItsTimeout) {
    EscapeDecoder decoder;
    std::vector<KeyEvent> out;
    decoder.feed("\x1b", 500, out);
    EXPECT_TRUE(out.empty());
    // Fatal on failure, because the next line dereferences the optional.
    ASSERT_TRUE(decoder.deadline());
    EXPECT_EQ(*decoder.deadline(), 500 + EscapeDecoder::kEscTimeout);
    // With the next call this pins the boundary: one unit before the deadline gives nothing, the
    // deadline itself gives the key.
    decoder.expire(500 + EscapeDecoder::kEscTimeout - 1, out);
    EXPECT_TRUE(out.empty()) << "settled too early";
    decoder.expire(500 + EscapeDecoder::kEscTimeout, out);
    EXPECT_EQ(out, std::vector{ch(27)});
    EXPECT_FALSE(decoder.deadline());
}

TEST(TerminalDecoder, ArrivalTimeSeparatesEscFromWhatFollows) {
    // The rest of a sequence in time continues it; a letter after the timeout is its own key.
    EscapeDecoder decoder;
    std::vector<KeyEvent> out;
    // Three feeds, 20 units apart, make one cursor up: the first expected key, sc(72).
    decoder.feed("\x1b", 0, out);
    decoder.feed("[", 20, out);
    decoder.feed("A", 40, out);
    decoder.feed("\x1b", 100, out);
    // No expire call comes between these two feeds, so feed itself must settle the overdue ESC
    // before it looks at the new byte. Otherwise ESC and a would join into alt+a.
    decoder.feed("a", 100 + EscapeDecoder::kEscTimeout, out);
    decoder.feed("\x1b", 300, out);
    // Too late to continue the ESC from 300, so [ and A come out as two typed characters and not
    // as a second cursor up.
    decoder.feed("[A", 300 + EscapeDecoder::kEscTimeout + 10, out);
    EXPECT_EQ(show(out), show({sc(72), ch(27), ch('a'), ch(27), ch('['), ch('A')}));
}

TEST(TerminalDecoder, UnfinishedCharacterTimesOutWithoutAKey) {
    EscapeDecoder decoder;
    std::vector<KeyEvent> out;
    // The first byte of a two-byte Cyrillic letter. It sets a deadline as a lone ESC does, but
    // running out must not produce a key.
    decoder.feed("\xd0", 0, out);
    ASSERT_TRUE(decoder.deadline());
    decoder.expire(EscapeDecoder::kEscTimeout, out);
    // Had the first byte been kept, \x90 would complete the capital letter U+0410 and give key
    // 0x80. Since out is never cleared, the check below also covers the expire call.
    decoder.feed("\x90z", 200, out);  // a stray continuation byte later on
    EXPECT_EQ(out, std::vector{ch('z')});
}

// Every two-byte character of the Cyrillic block typed on the terminal: the 66 letters of
// the alphabet become code page 866 keys, the other characters of the block none.
TEST(TerminalDecoder, TypedCyrillicCoversTheWholeAlphabet) {
    EscapeDecoder decoder;
    std::vector<KeyEvent> out;
    std::map<char32_t, unsigned char> bytes;
    for (char32_t cp = 0x400; cp < 0x460; ++cp) {
        // Two-byte UTF-8: the upper bits go into the lead byte, the low six into the second. For
        // 0x41F that is 0xC0 | 0x10 = 0xD0 and 0x80 | 0x1F = 0x9F.
        const char utf8[] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.clear();
        // The length is given because the array has no terminating zero.
        decoder.feed(std::string_view(utf8, 2), 0, out);
        ASSERT_LE(out.size(), 1u);
        // Characters that give no key stay out of the map, so its size counts the letters. The
        // cast keeps bytes above 127 from turning negative where char is signed.
        if (!out.empty()) bytes[cp] = static_cast<unsigned char>(out[0].text.at(0));
    }
    // 64 letters from 0x410 to 0x44F, plus the two forms of Ё. This check must precede the lookups
    // below, since operator[] inserts an entry for a missing key.
    EXPECT_EQ(bytes.size(), 66u);
    EXPECT_EQ(bytes[0x41F], 0x8F);  // П
    EXPECT_EQ(bytes[0x430], 0xA0);  // а
    // This letter and the next are neighbours in Unicode, but code page 866 splits the small
    // letters here, from 0xAF to 0xE0, so one fixed offset can't map them all.
    EXPECT_EQ(bytes[0x43F], 0xAF);  // п
    EXPECT_EQ(bytes[0x440], 0xE0);  // р
    EXPECT_EQ(bytes[0x42F], 0x9F);  // Я
    EXPECT_EQ(bytes[0x401], 0xF0);  // Ё
    EXPECT_EQ(bytes[0x451], 0xF1);  // ё
}

}  // namespace
}  // namespace console::platform
