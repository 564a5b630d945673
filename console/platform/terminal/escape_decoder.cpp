// Decoding of terminal key bytes into PC key texts: the bytes name PC keys, whose meaning
// is pc_keyboard.h's.
//
// Supports: printable ASCII as itself; control bytes as the keys that send them (Ctrl with
// a letter, Enter, Tab, Backspace as 127 or 8, NUL as Ctrl+2), other control characters as
// themselves; CSI and SS3 sequences for F1..F12, the cursor keys, Home, End, Ins, Del, PgUp,
// PgDn and Shift+Tab, with xterm modifier parameters, the rxvt '^' and '$' forms and the
// Linux console's F1..F5; the keypad in application mode; ESC with a letter as Alt; the
// break and pause chords; UTF-8 Cyrillic letters as code page 866.
// Lacks: other non-ASCII characters (dropped), mouse reports and pasted-text brackets (their
// sequences are dropped like any unknown one), Alt with anything but a letter (ESC and a
// digit are two keys), modifiers on the keypad and on Shift+Tab.
// Configured by: nothing. Depends on: nothing outside the console.
#include "console/platform/terminal/escape_decoder.h"

#include "console/keyboard/pc_keyboard.h"
#include "console/platform/terminal/chords.h"
#include "console/text/cp866.h"

namespace console::platform {

namespace {

constexpr unsigned kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;
constexpr std::size_t kLongestSequence = 16;

// The key of a final letter shared by CSI and SS3 (ESC [ A, ESC O A, ESC [ 1;5P ...).
PcKey finalKey(unsigned char final) {
    switch (final) {
    case 'A': return PcKey::Up;
    case 'B': return PcKey::Down;
    case 'C': return PcKey::Right;
    case 'D': return PcKey::Left;
    case 'H': return PcKey::Home;
    case 'F': return PcKey::End;
    case 'P': case 'Q': case 'R': case 'S': return functionKey(final - 'P' + 1);
    default: return PcKey::Other;
    }
}

// The key of ESC [ n ~ (and of rxvt's ESC [ n ^ and ESC [ n $).
PcKey tildeKey(int n) {
    switch (n) {
    case 1: case 7: return PcKey::Home;
    case 2: return PcKey::Ins;
    case 3: return PcKey::Del;
    case 4: case 8: return PcKey::End;
    case 5: return PcKey::PgUp;
    case 6: return PcKey::PgDn;
    case 23: return PcKey::F11;
    case 24: return PcKey::F12;
    default: break;
    }
    if (n >= 11 && n <= 15) return functionKey(n - 10);
    if (n >= 17 && n <= 21) return functionKey(n - 11);
    return PcKey::Other;
}

// The key a control byte stands for: Ctrl with a letter arrives as the letter's place in
// the alphabet, and Enter, Tab and Backspace as Ctrl+M, Ctrl+I and Ctrl+H (or DEL); NUL is
// what a terminal sends for Ctrl+2 (and Ctrl+Space); the chords stand for their keys.
std::optional<PcKeyPress> controlKey(unsigned char b) {
    switch (b) {
    case 0x00: return PcKeyPress{PcKey::Digit2, true};
    case kBreakChordByte: return PcKeyPress{PcKey::Pause, true};
    case kPauseChordByte: return PcKeyPress{PcKey::NumLock, true};
    case 0x08: case 0x7F: return PcKeyPress{PcKey::Backspace};
    case '\t': return PcKeyPress{PcKey::Tab};
    case '\r': return PcKeyPress{PcKey::Enter};
    default: break;
    }
    if (b >= 1 && b <= 26) return PcKeyPress{letterKey(b - 1), true};
    return std::nullopt;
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

// The key's event under the modifier bits of an xterm parameter (its value - 1).
void emitKey(PcKey key, unsigned mods, std::vector<KeyEvent>& out) {
    if (key == PcKey::Other) return;
    const PcKeyPress press{key, (mods & kCtrl) != 0, (mods & (kAlt | kMeta)) != 0, (mods & kShift) != 0};
    if (auto event = pcKeyEvent(press)) out.push_back(*event);
}

unsigned modifierBits(int param) { return param > 1 ? static_cast<unsigned>(param - 1) : 0; }

void emitEsc(std::vector<KeyEvent>& out) { emitKey(PcKey::Escape, 0, out); }

}  // namespace

void EscapeDecoder::feed(std::string_view bytes, Millis now, std::vector<KeyEvent>& out) {
    expire(now, out);
    for (char c : bytes) step(static_cast<unsigned char>(c), now, out);
}

void EscapeDecoder::expire(Millis now, std::vector<KeyEvent>& out) {
    if (state_ == State::Ground || now - since_ < kEscTimeout) return;
    if (state_ == State::Escape) emitEsc(out);
    if (state_ == State::Ss3 && params_.empty()) emitKey(PcKey::O, kAlt, out);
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
    } else if (const auto press = controlKey(b)) {
        if (auto event = pcKeyEvent(*press)) out.push_back(*event);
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
            emitKey(letterKey((b | 0x20) - 'a'), kAlt, out);
        } else {
            emitEsc(out);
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
        if (b >= 'A' && b <= 'E') emitKey(functionKey(b - 'A' + 1), 0, out);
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
    unsigned mods = count >= 2 ? modifierBits(numbers[1]) : 0;
    if (final == '~' || final == '^' || final == '$') {
        if (final == '^') mods |= kCtrl;
        if (final == '$') mods |= kShift;
        return emitKey(tildeKey(numbers[0]), mods, out);
    }
    if (final == 'Z') return emitKey(PcKey::Tab, kShift, out);  // Shift+Tab, whatever else is held
    emitKey(finalKey(final), mods, out);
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
    emitKey(finalKey(final), mods, out);
}

}  // namespace console::platform
