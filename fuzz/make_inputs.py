#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_drawing into corpus/fuzz_drawing/, and the slowest inputs
known for both targets into worst_case/<target>/ (timed by tools/fuzz.sh, not fuzzed from).

A drawing input is a run of operations: a code byte (low three bits), then its arguments,
little endian (see DrawOp in fuzz_checks.h). Run this again after changing the encoding.
The music seeds in corpus/fuzz_music/ are plain text, written by hand."""
import math
import os
import struct

LINE, CIRCLE, SET_COLOR, PRINT, WRITE, CLEAR, GRAPHICS, TEXT = range(8)
INF, NAN = float("inf"), float("nan")


def line(ax, ay, bx, by, colour=-1):
    return struct.pack("<B5h", LINE, ax, ay, bx, by, colour)


def circle(cx, cy, radius, colour=-1, start=None, end=None):
    which = (1 if start is not None else 0) | (2 if end is not None else 0)
    return struct.pack("<Bhhfhbff", CIRCLE, cx, cy, radius, colour, which,
                       0.0 if start is None else start, 0.0 if end is None else end)


def circle_bits(cx, cy, radius_bits, colour=-1, which=0, start_bits=0, end_bits=0):
    return struct.pack("<BhhIhbII", CIRCLE, cx, cy, radius_bits, colour, which, start_bits, end_bits)


def set_color(c):
    return struct.pack("<Bh", SET_COLOR, c)


def text(code, t):
    return struct.pack("<BB", code, len(t)) + t


SEEDS = {
    # The scenes' kind of picture: edge lines, the clipped tooth, hands with arcs.
    "scene": line(0, 420, 640, 420) + line(640, 130, 630, 150) + circle(320, 100, 30)
    + circle(550, 310, 5, -1, 4.0, 0.0) + circle(100, 310, 5, -1, 2.0, 6.0)
    + circle(300, 300, 5, 14, -1.0, 3.0) + set_color(0) + line(0, 0, 4, 1)
    + text(PRINT, "Hello, world".encode()) + text(PRINT, bytes(range(0x80, 0x90))),
    # Coordinates at the int16 limits, far-apart ends that overflow in clipping.
    "far_lines": line(-32768, -32768, 32767, 32767) + line(-32768, 240, 32767, 240)
    + line(320, -32768, 320, 32767) + line(-9000, 0, 9000, 479) + line(5, 5, 5, 5, 300)
    + line(-1, -1, -5, -9) + line(639, 479, 640, 480, -2),
    # Radii: the largest, just too large, halves, -0, NaN, infinity, a denormal.
    "radii": circle(320, 240, 32767.0) + circle(320, 240, 32767.5) + circle(0, 0, 2.5)
    + circle(0, 0, -0.0) + circle(10, 10, NAN) + circle(10, 10, INF) + circle(10, 10, -INF)
    + circle_bits(50, 50, 0x00000001) + circle(320, 240, 0.0) + circle(320, 240, 1e30),
    # Angles at and past a full turn, negative ones with radius lines on a huge circle.
    "angles": circle(320, 240, 100, 3, 6.2831855, -6.2831855) + circle(320, 240, 100, 3, 6.2831860)
    + circle(320, 240, 100, -1, -0.0, 0.0) + circle(320, 240, 20000, 5, -1.0, -2.0)
    + circle(320, 240, 100, 7, NAN) + circle(320, 240, 100, 7, None, -INF)
    + circle(-32768, 32767, 9000, 2, -math.pi / 4, None),
    # Colours over the whole range, in lines, circles and setColor.
    "colours": set_color(15) + set_color(16) + set_color(-1) + set_color(-32768) + line(0, 0, 639, 0, 255)
    + line(0, 1, 639, 1, 256) + line(0, 2, 639, 2, -32768) + circle(100, 100, 10, -2)
    + circle(100, 100, 10, 32767),
    # Text that wraps and scrolls, and the console's own texts.
    "text": b"".join(text(PRINT, bytes([65 + i % 26]) * 200) for i in range(4))
    + text(WRITE, b"abc\nd" + bytes(range(0, 256, 3))) + text(WRITE, b"x" * 79) + text(PRINT, b"yz"),
    # Text mode: drawing fails, text and clearing still work, then back to graphics.
    "modes": bytes([TEXT]) + line(0, 0, 10, 10) + circle(5, 5, 3) + text(PRINT, b"text mode")
    + bytes([CLEAR, GRAPHICS, GRAPHICS]) + line(0, 0, 10, 10),
}

# The most work one input can ask for: as many circles of the largest radius as are taken,
# each with two negative angles (a second walk to find the radius lines, and two long lines).
WORST = {
    "fuzz_drawing": circle(320, 240, 32767.0, 15, -1.0, -6.0) * 32,
    # An error at every character: each is a thrown and caught RuntimeError.
    "fuzz_music": b"t99999" * 682,
}

here = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


for name, data in SEEDS.items():
    write(os.path.join(here, "corpus", "fuzz_drawing"), name, data)
for target, data in WORST.items():
    write(os.path.join(here, "worst_case", target), "worst", data)
