/*
 * Turns music text into one command a call. readMusicCommand walks the text with a Reader, which
 * passes over blanks, and either changes the MusicState or works out a pitch and a time with
 * notePitch and noteUnits. Notes and pauses leave the state alone, so playMusic can read one again
 * from its old position when the queue is full and get the same answer. splitNote is applied later
 * by the caller, with the articulation then in force.
 */
#include "console/sound/music.h"

#include <cctype>
#include <optional>

#include "console/report/runtime_error.h"

namespace console {

namespace {

// Octave 6, equal temperament from A = 7040 Hz.
constexpr int kTopOctave[12] = {4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};

[[noreturn]] void illegal() { throw RuntimeError(ErrorCode::IllegalFunctionCall); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over text it does not own. Blanks are skipped before each look, even inside a number:
// "L 1 6" sets 16.
class Reader {
public:
    Reader(std::string_view text, std::size_t pos) : text_(text), pos_(pos) {}

    std::size_t pos() const { return pos_; }
    bool atEnd() {
        skipBlanks();
        return pos_ >= text_.size();
    }
    char peek() {
        skipBlanks();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    // Steps on even at the end of the text, so callers make sure first that a character is there.
    char next() {
        char c = peek();
        ++pos_;
        return c;
    }

    // The number after T, L, O, P or N; nothing when a letter or the end comes first.
    std::optional<long> number() {
        if (atEnd() || isLetter(peek())) return std::nullopt;
        return numberHere();
    }
    // A number read from here: an optional sign, up to five digits (none is 0); a fifth
    // digit must end the text; a ';' right after the number, or in its place, is skipped.
    long numberHere() {
        long sign = 1;
        if (peek() == '+' || peek() == '-') sign = next() == '-' ? -1 : 1;
        long value = 0;
        int digits = 0;
        while (!atEnd() && isDigit(peek())) {
            value = value * 10 + (next() - '0');
            // Stopping at five digits keeps the value at 99999 or less, so it cannot overflow;
            // leading zeros count as digits.
            if (++digits == 5) {
                if (!atEnd()) illegal();
                return sign * value;
            }
        }
        if (!atEnd() && peek() == ';') next();
        return sign * value;
    }
    int dots() {
        int n = 0;
        while (!atEnd() && peek() == '.') {
            next();
            ++n;
        }
        return n;
    }

private:
    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    }
    std::string_view text_;
    std::size_t pos_;
};

// A missing number fails like one out of range.
long inRange(std::optional<long> n, long low, long high) {
    if (!n || *n < low || *n > high) illegal();
    return *n;
}

}  // namespace

// Halves the top-octave pitch once per octave down, rounding to nearest: A sharp in octave 5 is
// (14918 + 2) >> 2 = 3730, from 3729.5. The octave must not exceed 6, or the shift would be
// negative.
int notePitch(int note, int octave) {
    const int shift = 6 - octave;
    if (shift == 0) return kTopOctave[note];
    // floor(F / 2^shift + 1/2) in whole numbers
    return (2 * kTopOctave[note] + (1 << shift)) >> (shift + 1);
}

// Tempo and length must not be zero. At tempo 120 a quarter note is 96000 / 480 = 200 units; one
// dot makes it 300, two make it 350.
std::uint32_t noteUnits(int tempo, int length, int dots) {
    std::uint32_t units = 96000u / static_cast<std::uint32_t>(tempo * length);
    std::uint32_t step = units;
    for (int i = 0; i < dots; ++i) {
        step /= 2;
        units += step;
        if (units > 65535) illegal();
    }
    return units;
}

// 200 units split into 175 and 25 for Normal, 150 and 50 for Staccato. Both parts round down, so a
// unit may be lost, but the sounding part is at least 1.
NoteParts splitNote(std::uint32_t units, Articulation articulation) {
    switch (articulation) {
    case Articulation::Normal: return {std::max<std::uint32_t>(1, 7 * units / 8), units / 8};
    case Articulation::Staccato: return {std::max<std::uint32_t>(1, 3 * units / 4), units / 4};
    case Articulation::Legato: return {units, 0};
    }
    return {units, 0};
}

bool readMusicCommand(std::string_view text, std::size_t& pos, MusicState& state, MusicCommand& command) {
    Reader in(text, pos);
    if (in.atEnd()) {
        pos = in.pos();
        return false;
    }
    // The caller reuses its command, so what the last one left is cleared; setting commands keep
    // this default kind.
    command = MusicCommand{};
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(in.next())));
    // The dots are taken from the reader here, so any length number must have been read before
    // this is called.
    auto note = [&](int n, int octave, int length) {
        command.kind = MusicCommand::Kind::Note;
        command.frequency = notePitch(n, octave);
        command.units = noteUnits(state.tempo, length, in.dots());
    };
    auto pause = [&](int length) {
        command.kind = MusicCommand::Kind::Pause;
        command.units = noteUnits(state.tempo, length, in.dots());
    };
    switch (c) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': {
        static constexpr int kNatural[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
        int n = kNatural[c - 'A'];
        const char accidental = in.atEnd() ? '\0' : in.peek();
        if (accidental == '#' || accidental == '+') {
            in.next();
            // B sharp would index past the end of the pitch table.
            if (c == 'B' || c == 'E') illegal();
            ++n;
        } else if (accidental == '-') {
            in.next();
            // C flat would give index -1.
            if (c == 'C' || c == 'F') illegal();
            --n;  // the sharp of the letter below, in the same octave
        }
        int length = state.length;
        // A dot also gets here: "C." reads as 0, which keeps the current length, and the dot is
        // left for note().
        if (!in.atEnd() && !isLetter(in.peek())) {
            const long l = in.numberHere();
            if (l != 0) length = static_cast<int>(inRange(l, 1, 64));
        }
        note(n, state.octave, length);
        break;
    }
    case 'L': state.length = static_cast<int>(inRange(in.number(), 1, 64)); break;
    case 'O': state.octave = static_cast<int>(inRange(in.number(), 0, 6)); break;
    case 'T': state.tempo = static_cast<int>(inRange(in.number(), 32, 255)); break;
    case '>': if (state.octave < 6) ++state.octave; break;
    case '<': if (state.octave > 0) --state.octave; break;
    case 'P': {
        const long l = inRange(in.number(), 0, 64);
        if (l == 0) {
            // Dots after P0 are used up, or the next call would take one for a command and fail.
            in.dots();
            break;
        }
        pause(static_cast<int>(l));
        break;
    }
    case 'N': {
        // Counts semitones from 1: N34 gives 33, so note 9 of octave 2, an A at 440 Hz.
        const long n = inRange(in.number(), 0, 84);
        if (n == 0)
            pause(state.length);
        else
            note(static_cast<int>((n - 1) % 12), static_cast<int>((n - 1) / 12), state.length);
        break;
    }
    case 'M': {
        if (in.atEnd()) illegal();
        switch (std::toupper(static_cast<unsigned char>(in.next()))) {
        case 'N': state.articulation = Articulation::Normal; break;
        case 'L': state.articulation = Articulation::Legato; break;
        case 'S': state.articulation = Articulation::Staccato; break;
        case 'F': state.foreground = true; break;
        case 'B': state.foreground = false; break;
        default: illegal();
        }
        break;
    }
    default: illegal();
    }
    // Reached only on success: a faulty command throws with the caller's position unmoved.
    pos = in.pos();
    return true;
}

}  // namespace console
