// The properties the fuzz targets check, shared by the libFuzzer targets (clang) and the
// regression test in the normal suite (g++). Each check takes one raw input and returns an
// empty string when every property held, else a description of the first one broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "console/sound/music.h"

namespace console::fuzz {

using Input = std::span<const std::uint8_t>;

// The input is a music string. readMusicCommand reads it command by command to its end;
// after an error reading resumes one character further on, so one input tries many
// commands. Every error must be an illegal function call, every command must move the
// position on, and the music state and each note or pause must stay in range.
std::string checkMusic(Input input);

// The input is a sequence of screen operations with arbitrary arguments (the encoding is in
// fuzz_checks.cpp). Each call must either succeed or fail with error 5 or 6 exactly where
// its arguments call for it, a failing call must leave the screen as it was, and every
// pixel must stay a palette index 0..15.
std::string checkDrawing(Input input);

// The range checks that checkMusic applies after each command, on their own.
std::string musicStateFault(const MusicState& state);
std::string musicCommandFault(const MusicCommand& command);
// The first pixel outside 0..15, if any.
std::string pixelFault(const std::uint8_t* pixels, std::size_t count);

// Operation codes of the drawing input: the low three bits of an operation's first byte.
enum class DrawOp : std::uint8_t {
    Line = 0,           // ax ay bx by colour: five int16
    Circle = 1,         // cx cy: int16; radius: float bits; colour: int16; which angles: byte
                        // (bit 0 start, bit 1 end); start, end: float bits
    SetColor = 2,       // colour: int16
    PrintLine = 3,      // length byte, then that many text bytes
    WriteText = 4,      // length byte, then that many text bytes
    Clear = 5,
    EnterGraphics = 6,
    LeaveGraphics = 7,  // the following operations run in text mode until EnterGraphics
};

// At most this many operations are taken from one input, so that the work per input stays
// bounded (the slowest operation is a full circle of radius 32767). Of these, at most
// kMaxWholeScreenOps may be Clear, EnterGraphics or LeaveGraphics, which rewrite all 307200
// pixels and under the sanitizers cost as much as a large circle; later ones are skipped.
inline constexpr int kMaxDrawOps = 32;
inline constexpr int kMaxWholeScreenOps = 4;

}  // namespace console::fuzz
