// Compares a screen picture with a reference picture pixel for pixel, outside the caption
// cells. On a mismatch it writes the actual and expected pictures and a diff image to
// /tmp/scene-pictures/ and describes the first differing pixels. Also the one convention
// for reviewed pictures committed under tests/data (matchesReviewedPicture).
#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/screen/png.h"
#include "reference_screen.h"

namespace console::reference {

inline std::string hexRgb(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFFu);
    return text;
}

// The palette index of an RGB colour, or -1 when it is none of the sixteen.
inline int indexOfRgb(std::uint32_t rgb) {
    for (int i = 0; i < 16; ++i) {
        if (colourRgb(i) == rgb) return i;
    }
    return -1;
}

inline std::vector<std::uint32_t> asRgb(const std::uint8_t* indices) {
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = colourRgb(indices[i]);
    return rgb;
}

// "" when `actual` (0xRRGGBB, row by row) shows `expected` everywhere outside its
// captions' cells; otherwise what differs, with the pictures written under `label`.
inline std::string differences(const Picture& expected, const std::vector<std::uint32_t>& actual,
                               const std::string& label) {
    if (actual.size() != static_cast<std::size_t>(kWidth) * kHeight)
        return label + ": picture has " + std::to_string(actual.size()) + " pixels, not 640x480";
    std::ostringstream report;
    std::vector<std::uint8_t> diff(actual.size(), 0);
    long count = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
            const int want = expected.canvas.at(x, y);
            if (expected.inCaption(x, y)) {
                diff[i] = 1;  // blue: left out
            } else if (colourRgb(want) != actual[i]) {
                diff[i] = 12;  // light red: differs
                if (++count <= 12) {
                    report << "\n  (" << x << ", " << y << "): expected colour " << want << " "
                           << hexRgb(colourRgb(want)) << ", got " << hexRgb(actual[i]) << " (colour "
                           << indexOfRgb(actual[i]) << ")";
                }
            } else if (want != 0) {
                diff[i] = 8;  // dark grey: drawn and equal
            }
        }
    }
    if (count == 0) return "";

    const std::filesystem::path dir = "/tmp/scene-pictures";
    std::filesystem::create_directories(dir);
    std::vector<std::uint8_t> seen(actual.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const int index = indexOfRgb(actual[i]);
        seen[i] = static_cast<std::uint8_t>(index < 0 ? 5 : index);  // magenta: not a palette colour
    }
    const std::string base = (dir / label).string();
    writePng(base + "-actual.png", seen.data());
    writePng(base + "-expected.png", expected.canvas.pixels().data());
    writePng(base + "-diff.png", diff.data());
    return label + ": " + std::to_string(count) + " pixels differ (pictures in " + base +
           "-{actual,expected,diff}.png); first ones:" + report.str();
}

// "" when every caption cell of `actual` holds only black and white, with some white in
// the cell of every character but a blank: the captions are white text on black.
inline std::string captionCellsLookWritten(const Picture& expected, const std::vector<std::uint32_t>& actual,
                                           const std::string& label) {
    std::ostringstream report;
    for (std::size_t row = 0; row < expected.captions.size(); ++row) {
        const std::string& text = expected.captions[row];
        int column = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // inside a character
            int white = 0, other = 0;
            for (int y = static_cast<int>(row) * 16; y < static_cast<int>(row) * 16 + 16; ++y) {
                for (int x = column * 8; x < column * 8 + 8; ++x) {
                    const std::uint32_t rgb = actual[static_cast<std::size_t>(y) * kWidth + x];
                    if (rgb == colourRgb(15)) ++white;
                    else if (rgb != colourRgb(0)) ++other;
                }
            }
            if (other > 0 || (text[at] != ' ' && white == 0))
                report << "\n  row " << row + 1 << " column " << column + 1 << ": " << white << " white, " << other
                       << " other pixels";
            ++column;
        }
    }
    const std::string found = report.str();
    return found.empty() ? "" : label + ": caption cells are not white text on black:" + found;
}

// A reviewed picture is a committed PNG of palette colours. When the file is missing, the
// picture is written there for review and the check fails, so that a person looks at it
// before it is committed. When it differs, the picture is written beside it as
// NAME-ACTUAL.png (ignored by git); when it matches, a NAME-ACTUAL.png left by an earlier
// mismatch is removed. "" when it matches; otherwise what happened.
inline std::string matchesReviewedPicture(const std::filesystem::path& expected, const std::uint8_t* indices) {
    const std::filesystem::path actual =
        expected.parent_path() / (expected.stem().string() + "-ACTUAL" + expected.extension().string());
    if (!std::filesystem::exists(expected)) {
        std::error_code ignored;
        std::filesystem::create_directories(expected.parent_path(), ignored);
        if (!writePng(expected.string(), indices)) return "cannot write " + expected.string();
        return "wrote " + expected.string() + " for review: look at it, then commit it";
    }
    std::vector<std::uint32_t> reviewed;
    int width = 0, height = 0;
    if (!readPng(expected.string(), reviewed, width, height) || width != kWidth || height != kHeight)
        return "cannot read " + expected.string() + " as a 640x480 picture";
    const std::vector<std::uint32_t> got = asRgb(indices);
    std::ostringstream report;
    long count = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] == reviewed[i]) continue;
        if (++count <= 12)
            report << "\n  (" << i % kWidth << ", " << i / kWidth << "): reviewed " << hexRgb(reviewed[i]) << ", drawn "
                   << hexRgb(got[i]);
    }
    if (count == 0) {
        std::error_code ignored;
        std::filesystem::remove(actual, ignored);
        return "";
    }
    const std::string written = writePng(actual.string(), indices) ? "see " + actual.string()
                                                                   : "and " + actual.string() + " cannot be written";
    return std::to_string(count) + " pixels differ from " + expected.string() + "; " + written + "; first ones:" +
           report.str();
}

}  // namespace console::reference
