#!/usr/bin/env python3
"""Draws the disc model's bitmap resources: the default picture of a sub-menu button and the
page arrows of menu pages (picture, mask and selection mask), one BMP per resource id under
bitmaps/. Everything is drawn from simple shapes, so the output is the same on every run.

usage: make_menu_bitmaps.py --out DIR
"""
import argparse
import os
import struct

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
NAVY = (0x1B, 0x3F, 0x6E)
SKY = (0x7F, 0xC6, 0xFF)
GOLD = (0xF2, 0xC1, 0x4E)


class Canvas:
    def __init__(self, w, h, colour=BLACK):
        self.w, self.h = w, h
        self.px = [colour] * (w * h)

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x] = c

    def bmp(self):
        row = (self.w * 3 + 3) & ~3
        body = bytearray()
        for y in range(self.h - 1, -1, -1):
            line = bytearray()
            for x in range(self.w):
                r, g, b = self.px[y * self.w + x]
                line += bytes((b, g, r))
            line += b"\0" * (row - len(line))
            body += line
        header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
        return header + info + bytes(body)


def submenu(w, h):
    """A small menu card: a sky gradient, a title bar and three item rows with bullets."""
    c = Canvas(w, h)
    for y in range(h):
        t = y / max(1, h - 1)
        c.rect(0, y, w, y + 1, tuple(int(SKY[i] + (NAVY[i] - SKY[i]) * t) for i in range(3)))
    c.rect(10, 7, w - 10, 15, WHITE)
    for n in range(3):
        y = 22 + n * 11
        c.rect(14, y, 20, y + 6, GOLD)
        c.rect(26, y + 1, w - 18, y + 5, WHITE)
    return c


def triangle(w, h, direction, inside, outside):
    """A triangle pointing right ("next") or left ("previous") filling the box."""
    c = Canvas(w, h, outside)
    mid = (h - 1) / 2
    for y in range(h):
        reach = (1 - abs(y - mid) / (mid + 0.5)) * w
        for x in range(w):
            d = x if direction == "next" else w - 1 - x
            if d < reach:
                c.set(x, y, inside)
    return c


def arrow_picture(w, h, direction):
    """A navy triangle with a gold one inside it."""
    c = triangle(w, h, direction, NAVY, BLACK)
    inner = triangle(w - 10, h - 16, direction, GOLD, BLACK)
    x0 = 3 if direction == "next" else 7
    for y in range(inner.h):
        for x in range(inner.w):
            if inner.px[y * inner.w + x] == GOLD:
                c.set(x0 + x, 8 + y, GOLD)
    return c


ARROW = (28, 40)


def rows():
    w, h = ARROW
    return [
        (15007, lambda: submenu(100, 58)),
        (15597, lambda: triangle(w, h, "next", WHITE, BLACK)),   # next-page mask
        (15598, lambda: arrow_picture(w, h, "next")),           # next-page picture
        (15599, lambda: triangle(w, h, "prev", WHITE, BLACK)),   # previous-page mask
        (15600, lambda: arrow_picture(w, h, "prev")),           # previous-page picture
        # The selection mask serves both arrows: a box around either triangle.
        (15601, lambda: (lambda c: (c.rect(0, 0, w, h, WHITE), c)[1])(Canvas(w, h))),
    ]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    opts = parser.parse_args()
    for rid, draw in rows():
        write(os.path.join(opts.out, "bitmaps", "%d.bmp" % rid), draw().bmp())


if __name__ == "__main__":
    main()
