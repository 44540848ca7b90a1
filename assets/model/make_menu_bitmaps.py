#!/usr/bin/env python3
"""Draws the disc model's bitmap resources: the default picture of a sub-menu button and the
page arrows of menu pages (picture, mask and selection mask), one BMP per resource id under
bitmaps/. Everything is drawn from simple shapes, so the output is the same on every run.

usage: make_menu_bitmaps.py --out DIR
"""
import argparse
import os

from bitmap_canvas import BLACK, GOLD, NAVY, SKY, WHITE, Canvas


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
