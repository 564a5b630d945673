// The screen as a PNG picture, for shots and for checking pictures in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace console {

// Writes 640x480 palette indices (row by row) as an 8-bit palette PNG with the screen's
// sixteen colours. False, with the reason in `why` and no file left behind, if the file
// cannot be written.
bool writePng(const std::string& path, const std::uint8_t* indices, std::string* why = nullptr);

// Reads any PNG as 0xRRGGBB pixels, row by row (alpha dropped). False if it cannot be read.
bool readPng(const std::string& path, std::vector<std::uint32_t>& rgb, int& width, int& height);

}  // namespace console
