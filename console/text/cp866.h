// Code page 866, the character set of every text the programs show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

// The code page 866 byte of a Unicode character: ASCII as it is, the Cyrillic letters
// А..я, Ё and ё; nothing for any other character.
std::optional<unsigned char> cp866FromCodePoint(char32_t c);

// A UTF-8 text in code page 866; characters it has no byte for are left out.
std::string cp866FromUtf8(std::string_view utf8);

}  // namespace console
