#!/usr/bin/env python3
"""tools/apng_frames.py FILE: prints what an animated PNG shows, a line for the picture's
form, its palette, the animation's frame count and plays, the default image, and each frame
(its rectangle, delay, dispose and blend, and a digest of its pixels' palette indices).
Two files that print the same show the same animation, whatever their deflate streams and
row filters; tools/same_outputs.sh compares recordings so. Exits 1, naming the fault, on a
file it cannot read (a bad chunk CRC, pixel data that does not inflate to the rows)."""
import hashlib
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# PIXEL_OF_BYTE[depth][k][byte]: the k-th pixel, from the left, that `byte` holds.
PIXEL_OF_BYTE = {depth: [bytes((byte >> (8 - depth * (k + 1))) & ((1 << depth) - 1) for byte in range(256))
                         for k in range(8 // depth)] for depth in (1, 2, 4)}


def unfilter(raw, width, height, depth):
    """The palette indices of `height` rows of `width` pixels, row filters undone."""
    row_bytes = (width * depth + 7) // 8
    if len(raw) != height * (row_bytes + 1):
        raise ValueError(f"{len(raw)} bytes of rows, not {height * (row_bytes + 1)}")
    bpp = 1  # palette pixels: filters look back one byte
    rows = bytearray()
    prior = bytearray(row_bytes)
    for y in range(height):
        kind = raw[y * (row_bytes + 1)]
        line = bytearray(raw[y * (row_bytes + 1) + 1:(y + 1) * (row_bytes + 1)])
        if kind == 1:
            for i in range(bpp, row_bytes):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:
            for i in range(row_bytes):
                line[i] = (line[i] + prior[i]) & 255
        elif kind == 3:
            for i in range(row_bytes):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + (left + prior[i]) // 2) & 255
        elif kind == 4:
            for i in range(row_bytes):
                a = line[i - bpp] if i >= bpp else 0
                b, c = prior[i], prior[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0:
            raise ValueError(f"row filter {kind}")
        prior = line
        if depth == 8:
            rows += line
        else:
            # The k-th pixel of every byte at once, through a table of the byte's values.
            per_byte = 8 // depth
            indices = bytearray(row_bytes * per_byte)
            for k in range(per_byte):
                indices[k::per_byte] = line.translate(PIXEL_OF_BYTE[depth][k])
            rows += indices[:width]
    return bytes(rows)


def describe(path):
    data = open(path, "rb").read()
    if data[:8] != SIGNATURE:
        raise ValueError("no PNG signature")
    lines = []
    width = height = depth = 0
    frame = None  # [fcTL fields, deflated data] of the frame being read
    default = bytearray()
    default_is_frame = False
    count = 0

    def pixels(packed, w, h):
        return hashlib.sha256(unfilter(zlib.decompress(bytes(packed)), w, h, depth)).hexdigest()

    def end_frame():
        nonlocal frame, count
        if frame is None:
            return
        (w, h, x, y, num, den, dispose, blend), packed = frame
        lines.append(f"frame {count}: {w}x{h}+{x}+{y} delay {num}/{den} dispose {dispose} blend {blend} "
                     f"pixels {pixels(packed, w, h)}")
        count += 1
        frame = None

    at = 8
    while True:
        if len(data) - at < 12:
            raise ValueError("the file ends inside a chunk")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length or len(data) < at + 12 + length:
            raise ValueError(f"{kind.decode(errors='replace')} cut short")
        if struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0] != zlib.crc32(data[at + 4:at + 8 + length]):
            raise ValueError(f"{kind.decode(errors='replace')} CRC")
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, compression, filters, interlace = struct.unpack(">IIBBBBB", body)
            if colour != 3 or interlace != 0 or depth not in (1, 2, 4, 8):
                raise ValueError(f"colour type {colour}, depth {depth}, interlace {interlace}: not read here")
            lines.append(f"image {width}x{height} depth {depth} colour {colour} compression {compression} "
                         f"filters {filters} interlace {interlace}")
        elif kind == b"PLTE":
            lines.append(f"palette {body.hex()}")
        elif kind == b"acTL":
            lines.append("animation %d frames, plays %d" % struct.unpack(">II", body))
        elif kind == b"fcTL":
            end_frame()
            frame = [struct.unpack(">IIIIHHBB", body[4:26]), bytearray()]
        elif kind == b"IDAT":
            default += body
            if frame is not None:
                default_is_frame = True
                frame[1] += body
        elif kind == b"fdAT":
            if frame is None:
                raise ValueError("fdAT outside a frame")
            frame[1] += body[4:]
        elif kind == b"IEND":
            end_frame()
            break
        else:
            lines.append(f"chunk {kind.decode(errors='replace')} {body.hex()}")
    if at != len(data):
        raise ValueError("bytes after IEND")
    lines.append("default image is frame 0" if default_is_frame else f"default image {pixels(default, width, height)}")
    return lines


def main():
    if len(sys.argv) != 2:
        print("usage: tools/apng_frames.py FILE", file=sys.stderr)
        return 2
    try:
        print("\n".join(describe(sys.argv[1])))
    except (OSError, ValueError, zlib.error, struct.error) as fault:
        print(f"{sys.argv[1]}: {fault}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
