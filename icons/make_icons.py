#!/usr/bin/env python3
"""Draws the installer's application icon (a shopping bag on a rounded blue
square) at the sizes given and writes icons/bzo<size>.png for each.  Python
standard library only, so the build needs no image tool.

    make_icons.py OUTPUT_DIR SIZE...
"""
import math
import os
import struct
import sys
import zlib

SAMPLES = 4  # supersampling per axis


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def colour_at(u, v):
    """RGBA of the point (u, v) in the unit square, or None when transparent."""
    if not rounded_rect(u, v, 0.03, 0.03, 0.97, 0.97, 0.2):
        return None
    # Background: blue, lighter at the top.
    top, bottom = (52, 132, 228), (18, 74, 160)
    t = v
    colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
    # Bag body.
    if rounded_rect(u, v, 0.24, 0.38, 0.76, 0.82, 0.06):
        colour = (250, 250, 252)
        # A stripe across the bag.
        if 0.52 <= v <= 0.58:
            colour = (255, 176, 32)
    # Handle: a ring's upper half above the bag.
    d = math.hypot(u - 0.5, v - 0.38)
    if v <= 0.40 and 0.13 <= d <= 0.18:
        colour = (250, 250, 252)
    return colour + (255,)


def render(size):
    rows = []
    for y in range(size):
        row = bytearray([0])  # filter type None
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((x + (sx + 0.5) / SAMPLES) / size, (y + (sy + 0.5) / SAMPLES) / size)
                    if c:
                        for i in range(3):
                            acc[i] += c[i] * c[3]
                        acc[3] += c[3]
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3]:
                row += bytes(round(acc[i] / acc[3]) for i in range(3))
            else:
                row += b"\0\0\0"
            row.append(round(alpha))
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for size in map(int, sys.argv[2:]):
        with open(os.path.join(out, f"bzo{size}.png"), "wb") as f:
            f.write(png(size, render(size)))


if __name__ == "__main__":
    main()
