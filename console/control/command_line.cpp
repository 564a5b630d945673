/*
 * Decides from the arguments alone whether a program runs. No argument gives nullopt and the run
 * goes ahead; a lone request for help or the version is answered on out with 0; anything else is
 * refused on err with 2, naming one argument.
 */
#include "console/control/command_line.h"

#include <string_view>

#ifndef CONSOLE_VERSION
// Used when the build defines no version; --version then prints a line such as "sawscene unknown".
#define CONSOLE_VERSION "unknown"
#endif

namespace console {

namespace {

// What every program shares: the chords and the settings, one line each.
constexpr const char* kShared =
    "Every program:\n"
    "  Ctrl+Break     stops it (window: Ctrl+Pause or Ctrl+Scroll Lock; terminal: Ctrl+\\)\n"
    "  Ctrl+Num Lock  pauses it until the next key (window: Pause; terminal: Ctrl+S)\n"
    "\n"
    "Settings, from the environment (man 7 console tells the whole story):\n"
    "  CONSOLE_CLOCK=real|virtual          virtual: nothing waits, runs repeat to the clock\n"
    "  CONSOLE_SPEED=FACTOR|max            a machine FACTOR times as fast\n"
    "  CONSOLE_AUDIO=device|wav:FILE|none  the speaker on the sound card, into a WAV, or silent\n"
    "  CONSOLE_VIDEO=window|offscreen      the screen in a window, or only in memory\n"
    "  CONSOLE_KEYS=FILE                   a key script instead of the keyboard\n"
    "  CONSOLE_SHOTS=DIR                   PNG shots of the screen\n"
    "  CONSOLE_RECORD=FILE                 an animated PNG of what the screen showed\n"
    "  CONSOLE_TRACE=FILE                  a JSON Lines trace of every call, key and sound\n"
    "  CONSOLE_KEYLOG=FILE                 the keys taken, as a key script that replays the run\n"
    "  CONSOLE_DOS_VERSION=VERSION         the system version the start-up check sees\n"
    "  CONSOLE_VERBOSE=1                   say why there is no sound\n";

}  // namespace

std::optional<int> answerCommandLine(const About& about, int argc, char** argv, std::FILE* out, std::FILE* err) {
    // Also covers an argc of 0, so argv[1] is read only when it exists.
    if (argc <= 1) return std::nullopt;
    const std::string_view argument = argv[1];
    const bool help = argument == "--help" || argument == "-h";
    const bool version = argument == "--version";
    // The exact count matters: "--help extra" must fall through to the refusal instead of being
    // answered.
    if (argc == 2 && help) {
        // The keys text ends its own last line, so the newline after it leaves a blank line before
        // the shared part.
        std::fprintf(out, "%s: %s\n\nUsage: %s [--help | --version]\n\nKeys:\n%s\n%s\nManual: man 6 %s\n",
                     about.name.c_str(), about.summary.c_str(), about.name.c_str(), about.keys.c_str(), kShared,
                     about.name.c_str());
        return 0;
    }
    if (argc == 2 && version) {
        std::fprintf(out, "%s %s\n", about.name.c_str(), CONSOLE_VERSION);
        return 0;
    }
    // The first argument that is not understood: an unknown one, or one too many.
    const char* refused = help || version ? argv[2] : argv[1];
    // A known first argument gets this far only when argc is at least 3, so argv[2] exists:
    // "--help extra" names "extra", and "extra --help" names it too.
    std::fprintf(err, "%s: unknown argument '%s' (%s --help tells what it takes)\n", about.name.c_str(), refused,
                 about.name.c_str());
    return 2;
}

}  // namespace console
