#!/usr/bin/env python3
"""Writes the launcher's icon: a box with a down arrow, at 48, 32 and 16
pixels, each in 16 colours, 256 colours and true colour with alpha.

The output depends on nothing but this script, so every build gets the same
bytes."""

import struct
import sys

SIZES = (48, 32, 16)
BODY = (0x2B, 0x6C, 0xC4)
EDGE = (0x17, 0x3F, 0x7A)
ARROW = (0xFF, 0xFF, 0xFF)

# The standard 16-colour palette.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
# A 6x6x6 colour cube followed by 40 greys.
CUBE256 = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
CUBE256 += [(round(i * 255 / 39),) * 3 for i in range(40)]


def pixel(x, y, size):
    """RGBA of the pixel at column x, row y (top row 0)."""
    margin = size // 12
    inside = margin <= x < size - margin and margin + size // 8 <= y < size - margin
    if not inside:
        return (0, 0, 0, 0)
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    stem = abs(u - 0.5) < 0.09 and 0.25 < v < 0.58
    head = v >= 0.58 and v < 0.80 and abs(u - 0.5) < (0.80 - v) * 1.1
    if stem or head:
        return ARROW + (255,)
    edge = min(x - margin, size - margin - 1 - x, y - margin - size // 8, size - margin - 1 - y)
    if edge < max(1, size // 24):
        return EDGE + (255,)
    shade = 1.0 - 0.35 * v
    return tuple(int(c * shade) for c in BODY) + (255,)


def nearest(palette, rgb):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], rgb)))


def row_bytes(bits, width):
    return ((bits * width + 31) // 32) * 4


def pack_row(values, bits, width):
    out = bytearray(row_bytes(bits, width))
    for x, value in enumerate(values):
        bit = x * bits
        out[bit // 8] |= value << (8 - bits - bit % 8)
    return bytes(out)


def image(size, bits):
    rows = [[pixel(x, y, size) for x in range(size)] for y in range(size)]
    rows.reverse()  # bitmaps are stored bottom-up
    palette = {4: VGA16, 8: CUBE256}.get(bits, [])
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, 0, 0, 0,
                         len(palette), 0)
    colours = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    xor = bytearray()
    for row in rows:
        if bits == 32:
            xor += b''.join(struct.pack('<BBBB', b, g, r, a) for r, g, b, a in row)
        else:
            xor += pack_row([nearest(palette, p[:3]) if p[3] else 0 for p in row], bits, size)
    mask = b''.join(pack_row([0 if p[3] else 1 for p in row], 1, size) for row in rows)
    return header + colours + bytes(xor) + mask, len(palette)


def main(path):
    images = [(size, bits) + image(size, bits) for size in SIZES for bits in (4, 8, 32)]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, blob, colours in images:
        data += struct.pack('<BBBBHHII', size, size, colours if colours < 256 else 0, 0, 1,
                            bits, len(blob), offset)
        offset += len(blob)
    data += b''.join(blob for _, _, blob, _ in images)
    with open(path, 'wb') as out:
        out.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
