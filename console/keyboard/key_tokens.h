// The words of a key script (CONSOLE_KEYS, CONSOLE_KEYLOG), both ways: a token and the key
// event it stands for, and a time in milliseconds and the input clocks it stands for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/keyboard/key_event.h"
#include "console/time/clocks.h"

namespace console {

// The event a token stands for, or nothing for an unknown token. Besides the names, a
// printable character stands for itself, "code+N" for the one-character key text of code
// N (0..255) and "scan+N" for the key without a character of scan code N.
std::optional<KeyEvent> keyFromToken(std::string_view token);

// Whether `token` is the word `word` (given in lower case), read in any case as the key
// names are: "late" in a key script.
bool isWord(std::string_view token, std::string_view word);

// The token that keyFromToken reads back as `event`: a name where there is one.
std::string tokenFor(const KeyEvent& event);

// "1250" or "1250.4167": milliseconds with the fewest decimals (at most four) that read back
// as exactly `at`.
std::string scriptTime(Clocks at);

// Reads "MS" or "MS.DDDD" (at most a year, any number of decimals, rounded to the nearest
// clock); whole milliseconds read as they always have. False for anything else.
bool readScriptTime(std::string_view text, Clocks& at);

}  // namespace console
