#!/usr/bin/env python3
"""Draws the capture window's own bitmaps, one BMP per resource id under bitmaps/: the dark
fields behind its digit figures (time code, recordable time, free space, recording date),
the captions over them, the disk gauge in nine steps (0 to 8 eighths used) and the top end
of the panel bar on the right. Everything is drawn from simple shapes and a small pixel
font, so the output is the same on every run.

usage: make_capture_bitmaps.py --out DIR
"""
import argparse
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "skin"))
sys.path.insert(0, os.path.join(HERE, "..", "workflow"))
import make_skin_assets as skin  # noqa: E402
import make_preview_assets as preview  # noqa: E402

Canvas = skin.Canvas

FIELD = (0x14, 0x1C, 0x24)        # behind the digits
FIELD_RIM = (0x3A, 0x4A, 0x5A)
CONSOLE = (0x2C, 0x33, 0x3C)      # the dark console the captions sit on
CAPTION = (0xC8, 0xD6, 0xE4)
GAUGE_FREE = (0x5E, 0xC8, 0x6E)
GAUGE_USED = (0xE0, 0x6A, 0x4E)
GAUGE_RIM = (0xD0, 0xDA, 0xE4)

# Capitals of a 5 x 7 pixel font: only the letters the captions use.
FONT = {
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "B": ["XXXX.", "X...X", "X...X", "XXXX.", "X...X", "X...X", "XXXX."],
    "C": [".XXX.", "X...X", "X....", "X....", "X....", "X...X", ".XXX."],
    "D": ["XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "F": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "X...."],
    "G": [".XXX.", "X...X", "X....", "X.XXX", "X...X", "X...X", ".XXX."],
    "I": [".XXX.", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "M": ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "P": ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "S": [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


def text(c, x, y, words, colour):
    for ch in words:
        for row, line in enumerate(FONT[ch]):
            for col, bit in enumerate(line):
                if bit == "X":
                    c.set(x + col, y + row, colour)
        x += 6
    return x


def caption(w, h, words):
    """A caption on the console's colour, left-aligned and centred in height."""
    c = Canvas(w, h, CONSOLE)
    text(c, 0, (h - 7) // 2, words, CAPTION)
    return c


def field(w, h):
    """A sunken dark field for digits: a rim, a darker inside."""
    c = Canvas(w, h, FIELD)
    c.rect(0, 0, w, 1, FIELD_RIM)
    c.rect(0, h - 1, w, h, FIELD_RIM)
    c.rect(0, 0, 1, h, FIELD_RIM)
    c.rect(w - 1, 0, w, h, FIELD_RIM)
    return c


def gauge(eighths):
    """The disk as a round dial, 92 x 73: the used eighths filled clockwise from the top,
    the free part green, on the console's colour."""
    w, h = 92, 73
    c = Canvas(w, h, CONSOLE)
    cx, cy, r = w / 2 - 0.5, h / 2 - 0.5, 32
    for y in range(h):
        for x in range(w):
            dx, dy = x - cx, y - cy
            d = math.hypot(dx, dy)
            if d > r + 0.5:
                continue
            if d > r - 2:
                c.set(x, y, GAUGE_RIM)
                continue
            if d < 7:
                c.set(x, y, CONSOLE)
                continue
            # Angle clockwise from twelve o'clock, 0 to 1.
            turn = (math.atan2(dx, -dy) / (2 * math.pi)) % 1.0
            c.set(x, y, GAUGE_USED if turn < eighths / 8.0 else GAUGE_FREE)
    # Eight spokes mark the eighths.
    for k in range(8):
        a = 2 * math.pi * k / 8
        for t in range(7, r - 1):
            c.set(int(round(cx + t * math.sin(a))), int(round(cy - t * math.cos(a))), CONSOLE)
    return c


def bitmaps():
    b = {
        15783: field(240, 31),     # time code
        15785: field(133, 18),     # recordable time
        15786: field(77, 18),      # free space
        15787: field(194, 15),     # recording date
        15894: caption(165, 10, "FREE SPACE"),
        15895: caption(22, 13, "GB"),
        15896: caption(131, 10, "RECORDABLE TIME"),
        15897: caption(114, 9, "TIME CODE"),
        # The panel bar's top end, the same shape as the preview remote's.
        28160: preview.remote_cap(274, 12, True),
    }
    for k in range(9):
        b[28206 + k] = gauge(k)
    return b


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    folder = os.path.join(args.out, "bitmaps")
    os.makedirs(folder, exist_ok=True)
    for number, canvas in bitmaps().items():
        with open(os.path.join(folder, "%d.bmp" % number), "wb") as f:
            f.write(canvas.bmp())


if __name__ == "__main__":
    main()
