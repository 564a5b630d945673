/*
 * Runs raw bytes through the music reader and the screen and describes the first broken property
 * it meets, an empty string meaning none. checkMusic reads one string command by command, carrying
 * position and music state along, and hands the results to the range checks. checkDrawing decodes
 * operations one by one and runs them on a single Screen, so each call meets whatever the earlier
 * ones left. Before a call it works out from the arguments and the screen's mode how the call may
 * end and takes a snapshot of the screen; both must come first, since the call can change what
 * they are read from.
 */
#include "fuzz/fuzz_checks.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "console/report/runtime_error.h"
#include "console/screen/screen.h"
#include "console/sound/sound.h"

namespace console::fuzz {
namespace {

std::string str(long long n) { return std::to_string(n); }

// The bits tell apart values that %g prints alike, such as two NaNs or two neighbouring floats
// that agree in six digits.
std::string describe(float f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g (bits %08x)", static_cast<double>(f), std::bit_cast<std::uint32_t>(f));
    return buf;
}

// ---- music strings ----

constexpr int kLowestPitch = 65;    // C of octave 0
constexpr int kHighestPitch = 7902; // B of octave 6

}  // namespace

// Stops at the first value out of range; both ends of each range are allowed.
std::string musicStateFault(const MusicState& state) {
    if (state.tempo < 32 || state.tempo > 255) return "tempo " + str(state.tempo) + " outside 32..255";
    if (state.length < 1 || state.length > 64) return "length " + str(state.length) + " outside 1..64";
    if (state.octave < 0 || state.octave > 6) return "octave " + str(state.octave) + " outside 0..6";
    return {};
}

// The kind decides what must be filled in: a setting has neither units nor frequency, a pause has
// units and frequency 0, a note has both in range. Each branch tests the frequency, so a reader
// that leaves the caller's preset value in place is caught whatever the kind.
std::string musicCommandFault(const MusicCommand& command) {
    using Kind = MusicCommand::Kind;
    if (command.kind == Kind::Setting) {
        if (command.units != 0 || command.frequency != 0) return "a setting asks for a sound";
        return {};
    }
    if (command.units < 1 || command.units > 65535) return "units " + str(command.units) + " outside 1..65535";
    if (command.kind == Kind::Pause) {
        if (command.frequency != 0) return "a pause with frequency " + str(command.frequency);
        return {};
    }
    if (command.frequency < kLowestPitch || command.frequency > kHighestPitch)
        return "note frequency " + str(command.frequency) + " outside the pitch table's " + str(kLowestPitch) + ".." +
               str(kHighestPitch);
    // The queue must take both parts of the note without an error.
    try {
        // Called only to see whether it throws; the divisor itself is not looked at.
        divisorFor(command.frequency);
    } catch (const RuntimeError&) {
        return "no divisor for note frequency " + str(command.frequency);
    }
    for (Articulation a : {Articulation::Normal, Articulation::Legato, Articulation::Staccato}) {
        const NoteParts parts = splitNote(command.units, a);
        // The parts may add up to less than the note's units but not to more, and the sounding
        // part gets at least one unit. In a note of 1 unit that leaves no room for a gap.
        if (parts.sound < 1 || parts.sound + parts.gap > command.units)
            return "parts " + str(parts.sound) + "+" + str(parts.gap) + " of " + str(command.units) + " units";
        if (a == Articulation::Legato && parts.gap != 0) return "a legato note with a gap";
    }
    return {};
}

// A faulty command does not end the check: the reader is started again further on, from the state
// before the error. The result is a fault only when the reader breaks a rule, not when the music
// string is bad.
std::string checkMusic(Input input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    MusicState state;
    std::size_t pos = 0;
    // Every round moves on by at least one character, so there are at most size + 1 rounds.
    for (std::size_t round = 0; round <= text.size() + 1; ++round) {
        // Position and state as they were before this command, for the progress checks and for
        // going on after an error.
        const std::size_t before = pos;
        const MusicState stateBefore = state;
        MusicCommand command;
        command.frequency = -12345;  // must be overwritten by any command read
        bool more = false;
        try {
            more = readMusicCommand(text, pos, state, command);
        } catch (const RuntimeError& e) {
            if (e.code() != ErrorCode::IllegalFunctionCall)
                return "error " + str(static_cast<int>(e.code())) + " at " + str(before);
            // The position must still be that of the failing command, since the restart below
            // counts from there.
            if (pos != before) return "a failing command moved the position";
            // The state is checked as the failed read left it, before the copy from before the
            // command replaces it.
            if (const std::string fault = musicStateFault(state); !fault.empty()) return fault + " after an error";
            // playMusic stops here; the next try starts past the faulty character, with the
            // state as it was.
            state = stateBefore;
            // The reader may have skipped blanks before it failed, so the faulty character is the
            // first one from `before` that is no blank. With `before` at 4 and blanks at 4 and 5,
            // that is 6, and reading goes on at 7, perhaps in the middle of a longer command.
            pos = text.find_first_not_of(" \t", before);
            if (pos == std::string_view::npos) return "an error where only blanks are left";
            ++pos;
            continue;
        } catch (const std::exception& e) {
            return std::string("unexpected exception: ") + e.what();
        }
        if (!more) {
            // The end may be reported only when nothing but blanks is left. The scan starts at
            // `before`, so it also sees characters that the last read passed over.
            for (std::size_t i = before; i < text.size(); ++i) {
                if (text[i] != ' ' && text[i] != '\t') return "reading stopped at " + str(before) + " before the end";
            }
            return {};
        }
        // Progress is what bounds the loop: a command that stayed in place would be read again and
        // again until the rounds ran out.
        if (pos <= before) return "the command at " + str(before) + " did not move the position";
        if (pos > text.size()) return "position " + str(pos) + " beyond the end " + str(text.size());
        if (std::string fault = musicStateFault(state); !fault.empty()) return fault + " after the command at " + str(before);
        if (std::string fault = musicCommandFault(command); !fault.empty())
            return fault + " for the command at " + str(before);
    }
    return "more commands than characters";
}

// ---- drawing ----

namespace {

// Reads the operations' arguments; an operation whose arguments run past the end is not run.
class ByteReader {
public:
    explicit ByteReader(Input input) : input_(input) {}
    bool atEnd() const { return at_ >= input_.size(); }
    // The subtraction cannot wrap as long as at_ stays within the input. The reads below do no
    // check of their own, so has() or atEnd() must have vouched for their bytes first.
    bool has(std::size_t n) const { return input_.size() - at_ >= n; }
    std::uint8_t byte() { return input_[at_++]; }
    // Low byte first: 34 12 gives 0x1234, and FF FF gives -1. The two reads are separate
    // statements because the operands of one expression have no fixed order.
    std::int16_t int16() {
        const auto lo = byte();
        const auto hi = byte();
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    // Takes any bit pattern, low byte first, so NaNs, infinities and -0 come up as arguments too;
    // 00 00 80 3F gives 1.0. Each byte is widened to unsigned before the shift, so the top one
    // cannot run into a sign bit.
    float float32() {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return std::bit_cast<float>(bits);
    }
    // A view into the input, not a copy: it lasts as long as the input's bytes do.
    std::string_view text(std::size_t n) {
        const auto* start = reinterpret_cast<const char*>(input_.data() + at_);
        at_ += n;
        return {start, n};
    }

private:
    Input input_;
    std::size_t at_ = 0;
};

bool onScreen(int x, int y) { return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight; }

// What a call's arguments demand: the error codes it may end in, and whether it may also
// succeed.
struct Outcome {
    // Codes while maySucceed is still true mean that either ending is accepted; no codes at all
    // mean that the call must succeed.
    std::set<int> codes;
    bool maySucceed = true;

    // Adds to the codes already there. A call with several faults may report any one of them, so
    // the order in which it tests its arguments is left open.
    void fails(std::initializer_list<int> c) {
        codes.insert(c);
        maySucceed = false;
    }
};

// The colour a drawing call paints in.
std::uint8_t inkOf(const Screen& screen, ColourIndex colour) {
    // Colours other than -1 count by their low byte, capped at 15: 256 paints in 0, 300 (low byte
    // 44) in 15, and -2 (low byte 254) in 15.
    if (colour == -1) return static_cast<std::uint8_t>(screen.currentColour());
    const int low = static_cast<std::uint8_t>(colour);
    return static_cast<std::uint8_t>(low > 15 ? 15 : low);
}

// A line from a to b can only overflow in clipping when its ends are 8192 or more apart.
Outcome lineOutcome(const Screen& screen, Point a, Point b) {
    Outcome out;
    if (!screen.graphics()) {
        out.fails({5});
        return out;
    }
    // The coordinates widen to int before the subtraction, so even ends 65535 apart are measured
    // right. Error 6 is allowed here but not demanded, as the line may also come out whole.
    if (std::abs(a.x - b.x) >= 8192 || std::abs(a.y - b.y) >= 8192) out.codes.insert(6);
    return out;
}

// Gathers the codes of all faults instead of stopping at the first: in text mode, a radius of
// 40000 may end in 5 or in 6.
Outcome circleOutcome(const Screen& screen, float radius, ColourIndex colour, std::optional<float> start,
                      std::optional<float> end) {
    Outcome out;
    if (!screen.graphics()) out.fails({5});
    if (colour < -1) out.fails({5});
    // NaN has to be tested first, because it may carry either sign and fails every comparison. The
    // sign bit is used next because -0 < 0 is false.
    if (std::isnan(radius)) {
        out.fails({5});  // no number at all
    } else if (std::signbit(radius)) {
        out.fails({5});  // any negative radius, -0 and -infinity included
    } else if (radius >= 32767.5f) {
        out.fails({6});  // rounds to 32768 or more (halves to even), +infinity included
    }
    for (const auto& angle : {start, end}) {
        if (!angle) continue;
        // The limit is the float nearest to two pi and is itself allowed; an infinite angle is
        // beyond it.
        if (std::isnan(*angle)) out.fails({5});
        else if (std::fabs(*angle) > 6.2831855f) out.fails({5});
    }
    // A radius line (a negative angle) of a circle of radius 8192 or more may overflow.
    const bool radiusLine = (start && *start < 0) || (end && *end < 0);
    // 8191.5 is the least radius that rounds to 8192, halves going to even. An angle of -0 is not
    // below 0 and so draws no radius line here.
    if (out.maySucceed && radiusLine && radius >= 8191.5f) out.codes.insert(6);
    return out;
}

struct ScreenState {
    std::uint64_t lit;
    Point last;
    std::int16_t colour;
    int row;
    int column;
    bool graphics;
    friend bool operator==(const ScreenState&, const ScreenState&) = default;
};

// The values must follow the order of ScreenState's fields; row and column are both int, so
// swapping them would still compile.
ScreenState stateOf(const Screen& s) {
    return {s.pixelsLit(), s.lastPoint(), s.currentColour(), s.cursorRow(), s.cursorColumn(), s.graphics()};
}

std::string pointText(Point p) {
    std::string text = "(";
    text += str(p.x);
    text += ", ";
    text += str(p.y);
    return text + ")";
}

}  // namespace

// Returns the lowest bad index, though the first loop only finds the group of eight it lies in.
std::string pixelFault(const std::uint8_t* pixels, std::size_t count) {
    // Eight pixels at a time: any bit above the low four of any byte.
    std::size_t i = 0;
    // The mask is the same for each byte, so byte order does not matter: 15 (0x0F) passes and 16
    // (0x10) is caught. A hit leaves i at the start of its group, where the loop below finds the
    // exact pixel. That loop also takes the remainder: of 20 pixels, 16 to 19.
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        // Copied because the pixels need not be aligned for a 64-bit read.
        std::memcpy(&word, pixels + i, 8);
        if ((word & 0xF0F0F0F0F0F0F0F0ull) != 0) break;
    }
    for (; i < count; ++i) {
        if (pixels[i] > 15) return "pixel " + str(static_cast<long long>(i)) + " holds " + str(pixels[i]);
    }
    return {};
}

std::string checkDrawing(Input input) {
    ByteReader in(input);
    Screen screen;
    screen.enterGraphics();
    int wholeScreenOps = 0;
    for (int op = 0; op < kMaxDrawOps && !in.atEnd(); ++op) {
        // Three bits give exactly the eight codes of DrawOp, so every byte names an operation;
        // 0x0A, for one, is SetColor.
        const auto code = static_cast<DrawOp>(in.byte() & 7);
        if (code == DrawOp::Clear || code == DrawOp::EnterGraphics || code == DrawOp::LeaveGraphics) {
            // These operations have no arguments, so a skipped one leaves the reader at the next
            // operation. It still counts towards kMaxDrawOps.
            if (++wholeScreenOps > kMaxWholeScreenOps) continue;
        }
        const std::string where = "operation " + str(op) + " (code " + str(static_cast<int>(code)) + ")";
        const ScreenState before = stateOf(screen);
        Outcome expected;  // the default: must succeed
        std::string call;  // a description, for the report
        try {
            switch (code) {
            case DrawOp::Line: {
                if (!in.has(10)) return {};
                // Braces evaluate their items from left to right, so x is read before y; the
                // arguments of an ordinary call would have no such order.
                const Point a{in.int16(), in.int16()};
                const Point b{in.int16(), in.int16()};
                const ColourIndex colour = in.int16();
                call = "drawLine " + pointText(a) + " " + pointText(b) + " colour " + str(colour);
                expected = lineOutcome(screen, a, b);
                const std::uint8_t ink = inkOf(screen, colour);
                screen.drawLine(a, b, colour);
                if (screen.lastPoint() != b) return where + ": " + call + " left the last point elsewhere";
                for (Point end : {a, b}) {
                    // Ends off the screen are clipped and have no pixel to look at, so onScreen
                    // must be asked first.
                    if (onScreen(end.x, end.y) && screen.pixel(end.x, end.y) != ink)
                        return where + ": " + call + " did not light its end " + pointText(end);
                }
                break;
            }
            case DrawOp::Circle: {
                // 4 bytes of centre, 4 of radius, 2 of colour, 1 of flags and 4 for each angle.
                // Both angles are read even when the flags leave them out, so the operation's
                // length does not depend on its contents.
                if (!in.has(19)) return {};
                const Point centre{in.int16(), in.int16()};
                const float radius = in.float32();
                const ColourIndex colour = in.int16();
                const std::uint8_t which = in.byte();
                const float startBits = in.float32();
                const float endBits = in.float32();
                const std::optional<float> start = (which & 1) ? std::optional(startBits) : std::nullopt;
                const std::optional<float> end = (which & 2) ? std::optional(endBits) : std::nullopt;
                call = "drawCircle " + pointText(centre) + " radius " + describe(radius) + " colour " + str(colour) +
                       (start ? " start " + describe(*start) : "") + (end ? " end " + describe(*end) : "");
                expected = circleOutcome(screen, radius, colour, start, end);
                const std::uint8_t ink = inkOf(screen, colour);
                screen.drawCircle(centre, radius, colour, start, end);
                if (screen.lastPoint() != centre) return where + ": " + call + " left the last point elsewhere";
                // With an angle given only part of the circle is drawn, and the point at angle 0
                // may lie outside it.
                if (!start && !end) {
                    // The point at angle 0 belongs to every full circle.
                    const int r = static_cast<int>(std::nearbyint(radius));
                    // Kept as int, since the sum can reach 65534, beyond an int16 coordinate.
                    const int x = centre.x + r;
                    if (onScreen(x, centre.y) && screen.pixel(x, centre.y) != ink)
                        return where + ": " + call + " did not light the point at angle 0";
                }
                break;
            }
            case DrawOp::SetColor: {
                if (!in.has(2)) return {};
                const std::int16_t colour = in.int16();
                call = "setColor " + str(colour);
                if (colour < 0 || colour > 15) expected.fails({5});
                screen.setColor(colour);
                if (screen.currentColour() != colour) return where + ": " + call + " did not take";
                break;
            }
            case DrawOp::PrintLine:
            case DrawOp::WriteText: {
                if (!in.has(1)) return {};
                // A length of 0 is valid and passes an empty text.
                const std::size_t n = in.byte();
                if (!in.has(n)) return {};
                const std::string_view text = in.text(n);
                const bool print = code == DrawOp::PrintLine;
                call = (print ? "printLine of " : "writeText of ") + str(static_cast<long long>(n)) + " bytes";
                if (print) screen.printLine(text);
                else screen.writeText(text);
                if (print && screen.cursorColumn() != 1) return where + ": " + call + " left the cursor off column 1";
                break;
            }
            case DrawOp::Clear:
                call = "clearScreen";
                screen.clear();
                if (screen.cursorRow() != 1 || screen.cursorColumn() != 1 || screen.lastPoint() != Point{320, 240})
                    return where + ": clearScreen left the cursor or the last point elsewhere";
                break;
            case DrawOp::EnterGraphics:
                call = "enterGraphics";
                screen.enterGraphics();
                // Coming from text mode, the call must reset colour, cursor row and last point; in
                // graphics mode it must change nothing, so the mode before the call picks the
                // rule.
                if (!before.graphics &&
                    (screen.currentColour() != 15 || screen.cursorRow() != 1 || screen.lastPoint() != Point{320, 240}))
                    return where + ": entering graphics did not reset the screen state";
                if (before.graphics && stateOf(screen) != before)
                    return where + ": entering graphics a second time changed the screen state";
                break;
            case DrawOp::LeaveGraphics:
                call = "leaveGraphics";
                screen.leaveGraphics();
                break;
            }
        } catch (const RuntimeError& e) {
            const int got = static_cast<int>(e.code());
            // An operation that set no codes has an empty set here, so any error from it is
            // reported.
            if (expected.codes.count(got) == 0) return where + ": " + call + " failed with error " + str(got);
            if (stateOf(screen) != before) return where + ": " + call + " failed after changing the screen";
            continue;
        } catch (const std::exception& e) {
            return where + ": " + call + " threw " + e.what();
        }
        if (!expected.maySucceed) return where + ": " + call + " did not fail";
        // The column may be one past the last, the row may not. A call that failed as expected
        // does not get here, its cursor having been compared with the snapshot.
        if (screen.cursorRow() < 1 || screen.cursorRow() > kTextRows || screen.cursorColumn() < 1 ||
            screen.cursorColumn() > kTextColumns + 1)
            return where + ": " + call + " put the cursor at row " + str(screen.cursorRow()) + ", column " +
                   str(screen.cursorColumn());
    }
    // One pass over the whole screen after the last operation, since a pass after each of them
    // would multiply the work per input.
    if (std::string fault = pixelFault(screen.pixels(), static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
        !fault.empty())
        return fault;
    return {};
}

}  // namespace console::fuzz
