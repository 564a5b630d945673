// Decoding of terminal key bytes into PC key texts.
//
// Supports: printable ASCII and control characters as themselves (Backspace 127 and 8 as 8,
// NUL as Ctrl+2's code 0 and 3); CSI and SS3 sequences for F1..F10, the cursor keys,
// Home, End, Ins, Del, PgUp, PgDn and Shift+Tab, with xterm modifier parameters, the rxvt
// '^' and '$' forms and the Linux console's F1..F5; the keypad in application mode; ESC
// with a letter as Alt; the break and pause chords; UTF-8 Cyrillic letters as code page 866.
// Lacks: other non-ASCII characters (dropped), mouse reports and pasted-text brackets (their
// sequences are dropped like any unknown one), keys without a classic PC code (F11, F12).
// Modified keys get the PC's combined code where there is one (Shift/Ctrl/Alt+F1..F10,
// Ctrl with Left, Right, Home, End, PgUp, PgDn), else the plain key's code.
// Configured by: nothing. Depends on: nothing outside the console.
#include "console/platform/terminal/escape_decoder.h"

#include "console/keyboard/scan_codes.h"
#include "console/platform/terminal/chords.h"
#include "console/text/cp866.h"

namespace console::platform {

namespace {

enum class Key { None, Up, Down, Left, Right, Home, End, Ins, Del, PgUp, PgDn, BackTab, F1 };
// F1..F10 are Key::F1 with `function` 1..10.

constexpr unsigned kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;
constexpr std::size_t kLongestSequence = 16;

// The PC scan code of a key under the modifier bits of an xterm parameter (its value - 1).
unsigned char pcCode(Key key, int function, unsigned mods) {
    bool alt = mods & (kAlt | kMeta), ctrl = mods & kCtrl, shift = mods & kShift;
    switch (key) {
    case Key::F1:
        if (alt) return static_cast<unsigned char>(scancode::AltF1 - 1 + function);
        if (ctrl) return static_cast<unsigned char>(scancode::CtrlF1 - 1 + function);
        if (shift) return static_cast<unsigned char>(scancode::ShiftF1 - 1 + function);
        return static_cast<unsigned char>(scancode::F1 - 1 + function);
    case Key::Left: return ctrl ? scancode::CtrlLeft : scancode::Left;
    case Key::Right: return ctrl ? scancode::CtrlRight : scancode::Right;
    case Key::Home: return ctrl ? scancode::CtrlHome : scancode::Home;
    case Key::End: return ctrl ? scancode::CtrlEnd : scancode::End;
    case Key::PgUp: return ctrl ? scancode::CtrlPgUp : scancode::PgUp;
    case Key::PgDn: return ctrl ? scancode::CtrlPgDn : scancode::PgDn;
    case Key::Up: return scancode::Up;
    case Key::Down: return scancode::Down;
    case Key::Ins: return scancode::Ins;
    case Key::Del: return scancode::Del;
    case Key::BackTab: return scancode::ShiftTab;
    case Key::None: break;
    }
    return 0;
}

// The key of a final letter shared by CSI and SS3 (ESC [ A, ESC O A, ESC [ 1;5P ...).
Key letterKey(unsigned char final, int& function) {
    switch (final) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': case 'Q': case 'R': case 'S': function = final - 'P' + 1; return Key::F1;
    default: return Key::None;
    }
}

// The key of ESC [ n ~ (and of rxvt's ESC [ n ^ and ESC [ n $).
Key tildeKey(int n, int& function) {
    switch (n) {
    case 1: case 7: return Key::Home;
    case 2: return Key::Ins;
    case 3: return Key::Del;
    case 4: case 8: return Key::End;
    case 5: return Key::PgUp;
    case 6: return Key::PgDn;
    default: break;
    }
    if (n >= 11 && n <= 15) { function = n - 10; return Key::F1; }
    if (n >= 17 && n <= 21) { function = n - 11; return Key::F1; }
    return Key::None;
}

// Numbers of a parameter string "1;5"; false if it holds anything but digits and ';'
// (private forms such as '<' or '?', intermediates, absurd values).
bool parseParams(const std::string& params, int numbers[2], int& count) {
    count = 0;
    int value = -1;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999) return false;
        } else if (c == ';') {
            if (count < 2) numbers[count] = value;
            ++count;
            value = -1;
        } else {
            return false;
        }
    }
    if (!params.empty()) {
        if (count < 2) numbers[count] = value;
        ++count;
    }
    return count <= 2;
}

void emitKey(Key key, int function, unsigned mods, std::vector<KeyEvent>& out) {
    if (key != Key::None) out.push_back(KeyEvent::scan(pcCode(key, function, mods)));
}

unsigned modifierBits(int param) { return param > 1 ? static_cast<unsigned>(param - 1) : 0; }

KeyEvent escKey() { return KeyEvent::key(std::string(1, '\x1b')); }

}  // namespace

void EscapeDecoder::feed(std::string_view bytes, Millis now, std::vector<KeyEvent>& out) {
    expire(now, out);
    for (char c : bytes) step(static_cast<unsigned char>(c), now, out);
}

void EscapeDecoder::expire(Millis now, std::vector<KeyEvent>& out) {
    if (state_ == State::Ground || now - since_ < kEscTimeout) return;
    if (state_ == State::Escape) out.push_back(escKey());
    if (state_ == State::Ss3 && params_.empty()) out.push_back(KeyEvent::scan(scancode::altLetter['o' - 'a']));
    state_ = State::Ground;
}

std::optional<EscapeDecoder::Millis> EscapeDecoder::deadline() const {
    if (state_ == State::Ground) return std::nullopt;
    return since_ + kEscTimeout;
}

void EscapeDecoder::ground(unsigned char b, Millis now, std::vector<KeyEvent>& out) {
    state_ = State::Ground;
    if (b == 0x1B) {
        state_ = State::Escape;
        since_ = now;
    } else if (b == kBreakChordByte) {
        out.push_back(KeyEvent::of(KeyEvent::Kind::Break));
    } else if (b == kPauseChordByte) {
        out.push_back(KeyEvent::of(KeyEvent::Kind::Pause));
    } else if (b == 0x00) {
        out.push_back(KeyEvent::scan(scancode::CtrlTwo));
    } else if (b == 0x7F || b == 0x08) {
        out.push_back(KeyEvent::key("\b"));
    } else if (b < 0x80) {
        out.push_back(KeyEvent::key(std::string(1, static_cast<char>(b))));
    } else if (b >= 0xC2 && b <= 0xF4) {
        state_ = State::Utf8;
        since_ = now;
        utf8Left_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        utf8Min_ = b < 0xE0 ? 0x80 : b < 0xF0 ? 0x800 : 0x10000;
        codePoint_ = b & (b < 0xE0 ? 0x1F : b < 0xF0 ? 0x0F : 0x07);
    }
    // Other bytes of 0x80 and above are not the start of a UTF-8 character: dropped.
}

void EscapeDecoder::step(unsigned char b, Millis now, std::vector<KeyEvent>& out) {
    switch (state_) {
    case State::Ground:
        ground(b, now, out);
        return;
    case State::Utf8:
        if ((b & 0xC0) != 0x80) return ground(b, now, out);  // broken character: dropped
        codePoint_ = (codePoint_ << 6) | (b & 0x3F);
        if (--utf8Left_ == 0) {
            state_ = State::Ground;
            // Overlong forms are dropped; of the rest only the Cyrillic letters have a byte.
            const auto cp866 = codePoint_ >= utf8Min_ ? cp866FromCodePoint(codePoint_) : std::nullopt;
            if (cp866) out.push_back(KeyEvent::key(std::string(1, static_cast<char>(*cp866))));
        }
        return;
    case State::Escape:
        if (b == '[' || b == 'O') {
            state_ = b == '[' ? State::Csi : State::Ss3;
            params_.clear();
            overlong_ = false;
        } else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
            state_ = State::Ground;
            out.push_back(KeyEvent::scan(scancode::altLetter[(b | 0x20) - 'a']));
        } else {
            out.push_back(escKey());
            ground(b, now, out);
        }
        return;
    case State::Csi:
        if (b == '[' && params_.empty()) {
            state_ = State::CsiLinux;
        } else if (b >= 0x20 && b <= 0x3F && b != '$') {
            if (params_.size() < kLongestSequence) params_ += static_cast<char>(b);
            else overlong_ = true;
        } else if ((b >= 0x40 && b <= 0x7E) || b == '$') {  // rxvt ends shifted keys with '$'
            state_ = State::Ground;
            if (!overlong_) finishCsi(b, out);
        } else {
            ground(b, now, out);  // not part of any sequence: what came before is dropped
        }
        return;
    case State::CsiLinux:
        state_ = State::Ground;
        if (b >= 'A' && b <= 'E') out.push_back(KeyEvent::scan(static_cast<unsigned char>(scancode::F1 + (b - 'A'))));
        else if (b < 0x20 || b > 0x7E) ground(b, now, out);
        return;
    case State::Ss3:
        if ((b >= '0' && b <= '9') || b == ';') {
            if (params_.size() < kLongestSequence) params_ += static_cast<char>(b);
            else overlong_ = true;
        } else if (b >= 0x40 && b <= 0x7E) {
            state_ = State::Ground;
            if (!overlong_) finishSs3(b, out);
        } else {
            ground(b, now, out);
        }
        return;
    }
}

void EscapeDecoder::finishCsi(unsigned char final, std::vector<KeyEvent>& out) {
    int numbers[2] = {-1, -1};
    int count = 0;
    if (!parseParams(params_, numbers, count)) return;
    int function = 0;
    unsigned mods = count >= 2 ? modifierBits(numbers[1]) : 0;
    if (final == '~' || final == '^' || final == '$') {
        Key key = tildeKey(numbers[0], function);
        if (final == '^') mods |= kCtrl;
        if (final == '$') mods |= kShift;
        return emitKey(key, function, mods, out);
    }
    if (final == 'Z') return emitKey(Key::BackTab, 0, 0, out);
    Key key = letterKey(final, function);
    emitKey(key, function, mods, out);
}

void EscapeDecoder::finishSs3(unsigned char final, std::vector<KeyEvent>& out) {
    int numbers[2] = {-1, -1};
    int count = 0;
    if (!parseParams(params_, numbers, count)) return;
    unsigned mods = count > 0 ? modifierBits(numbers[count - 1]) : 0;  // ESC O 5 P, ESC O 1;5 P
    // The keypad in application mode sends its characters as SS3 letters.
    static constexpr std::string_view kKeypad = "j*k+l,m-n.o/p0q1r2s3t4u5v6w7x8y9X=M\r";
    for (std::size_t i = 0; i + 1 < kKeypad.size(); i += 2)
        if (kKeypad[i] == static_cast<char>(final)) return out.push_back(KeyEvent::key(std::string(1, kKeypad[i + 1])));
    int function = 0;
    Key key = letterKey(final, function);
    emitKey(key, function, mods, out);
}

}  // namespace console::platform
