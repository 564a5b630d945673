// The text font: 8x16 glyphs for all 256 code page 866 byte values.
#pragma once

#include <cstdint>

namespace console {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// kFont8x16[byte][row]: one byte per pixel row, top row first; the most significant bit is
// the leftmost pixel.
extern const std::uint8_t kFont8x16[256][16];

}  // namespace console
