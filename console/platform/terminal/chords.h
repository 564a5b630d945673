// The two console chords as typed on a terminal, which has no Break key and no Num Lock.
// The README and the manual pages document these; change them here and only here.
#pragma once

namespace console::platform {

// Ctrl+\ stands for Ctrl+Break: the program stops between steps or inside a sound wait.
constexpr unsigned char kBreakChordByte = 0x1C;
constexpr const char* kBreakChordName = "Ctrl+\\";

// Ctrl+S stands for Ctrl+Num Lock: the program pauses until the next other key.
constexpr unsigned char kPauseChordByte = 0x13;
constexpr const char* kPauseChordName = "Ctrl+S";

}  // namespace console::platform
