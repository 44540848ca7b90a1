#!/usr/bin/env python3
"""Draws the volume pop-up's bitmaps: the slider channel (20 x 80, loud at the top), the
strip under it (20 x 2), the round thumb (13 x 13) and the window shape (20 x 82, black
outside the rounded outline).

usage: make_volume_assets.py --out DIR
  --out  folder that receives bitmaps/<id>.bmp (the build's asset pack)
"""
import argparse
import math
import os
import struct

PANEL = (62, 68, 80)
GROOVE = (30, 34, 42)
WEDGE_TOP = (110, 190, 250)
WEDGE_BOTTOM = (50, 90, 140)
STRIP = (96, 102, 114)


def write_bmp(path, width, height, pixel):
    """A 24-bit bottom-up BMP; pixel(x, y) gives (r, g, b) with y counted from the top."""
    row_bytes = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def channel(x, y):
    # A wedge that widens toward the top (louder), over a panel with a centre groove.
    t = y / 79.0
    half = 1 + (1 - t) * 7
    if abs(x - 9.5) <= half and 3 <= y <= 76:
        return mix(WEDGE_TOP, WEDGE_BOTTOM, t)
    if 9 <= x <= 10:
        return GROOVE
    return PANEL


def thumb(x, y):
    d = math.hypot(x - 6, y - 6)
    if d > 6.4:
        return PANEL
    if d > 5.2:
        return (40, 44, 52)
    shade = 1 - (x + y) / 24.0
    return mix((250, 250, 252), (170, 176, 188), 1 - shade)


def shape(x, y):
    # Rounded corners of radius 4 are outside the window (black).
    r = 4
    cx = r if x < r else (19 - r if x > 19 - r else x)
    cy = r if y < r else (81 - r if y > 81 - r else y)
    return (0, 0, 0) if math.hypot(x - cx, y - cy) > r + 0.2 else (255, 255, 255)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    folder = os.path.join(args.out, "bitmaps")
    os.makedirs(folder, exist_ok=True)
    write_bmp(os.path.join(folder, "15493.bmp"), 20, 80, channel)
    write_bmp(os.path.join(folder, "15494.bmp"), 20, 2, lambda x, y: STRIP)
    write_bmp(os.path.join(folder, "15491.bmp"), 13, 13, thumb)
    write_bmp(os.path.join(folder, "15496.bmp"), 20, 82, shape)


if __name__ == "__main__":
    main()
