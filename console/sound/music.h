// Music strings: the notation playMusic reads, one command at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace console {

enum class Articulation { Normal, Legato, Staccato };

// Kept across playMusic calls for the whole run.
struct MusicState {
    int tempo = 120;     // quarter notes a minute, 32..255
    int length = 4;      // 1 whole, 2 half, 4 quarter ... 64
    int octave = 4;      // 0..6
    Articulation articulation = Articulation::Normal;
    bool foreground = true;
    bool noteSoundQueued = false;  // a note's sounding part is queued and its gap not yet
};

// What one command asks to be queued.
struct MusicCommand {
    enum class Kind { Setting, Note, Pause } kind = Kind::Setting;
    int frequency = 0;        // a note's pitch in Hz
    std::uint32_t units = 0;  // its time, in duration units
};

// Reads the command at `pos` (after any blanks), moves `pos` past it, changes `state` for
// the setting commands, and says what a note or pause needs. A faulty command throws
// RuntimeError (illegal function call). Returns false at the end of the text.
bool readMusicCommand(std::string_view text, std::size_t& pos, MusicState& state, MusicCommand& command);

// The pitch of note n (0 = C .. 11 = B) in octave o (0..6), in Hz.
int notePitch(int note, int octave);

// The time of a note or pause of `length` at `tempo` with `dots` dots, in duration units.
std::uint32_t noteUnits(int tempo, int length, int dots);

// A note's sounding part and gap, in units.
struct NoteParts {
    std::uint32_t sound;
    std::uint32_t gap;
};
NoteParts splitNote(std::uint32_t units, Articulation articulation);

}  // namespace console
