/*
 * Converts UTF-8 text to single bytes by decoding one sequence at a time and mapping its code
 * point by range, dropping whatever fails either step.
 */
#include "console/text/cp866.h"

namespace console {

std::optional<unsigned char> cp866FromCodePoint(char32_t c) {
    if (c < 0x80) return static_cast<unsigned char>(c);
    if (c >= 0x410 && c <= 0x43F) return static_cast<unsigned char>(0x80 + (c - 0x410));  // А..п
    // The code page splits the small letters: п is 0xAF, but р resumes at 0xE0.
    if (c >= 0x440 && c <= 0x44F) return static_cast<unsigned char>(0xE0 + (c - 0x440));  // р..я
    if (c == 0x401) return static_cast<unsigned char>(0xF0);                               // Ё
    if (c == 0x451) return static_cast<unsigned char>(0xF1);                               // ё
    return std::nullopt;
}

std::string cp866FromUtf8(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > utf8.size()) {  // a stray byte: skip it
            ++i;
            continue;
        }
        // The mask strips the length bits from the lead: D0 96 gives 0x10, then 0x416, which maps
        // to 0x86.
        char32_t c = len == 1 ? lead : lead & (0x7F >> len);
        bool valid = true;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (b & 0x3F);
        }
        // After a bad sequence only the lead is skipped, so D0 41 still yields the A.
        i += valid ? len : 1;
        if (!valid) continue;
        if (auto byte = cp866FromCodePoint(c)) out.push_back(static_cast<char>(*byte));
    }
    return out;
}

}  // namespace console
