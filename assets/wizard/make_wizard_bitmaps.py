#!/usr/bin/env python3
"""Draws the wizard's own bitmap resources: the page header's title bar (left cap, middle,
right cap) and guide band (left cap, middle, right cap), and the disc title page's picture, one
BMP per resource id under bitmaps/. Everything is drawn from simple shapes, so the output is
the same on every run.

usage: make_wizard_bitmaps.py --out DIR
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
from bitmap_canvas import GOLD, NAVY, SKY, WHITE, Canvas  # noqa: E402

BAR_H = 26
TITLE_DARK = (0x2A, 0x4C, 0x8C)
TITLE_LIGHT = (0x4F, 0x7F, 0xC8)
GUIDE_FILL = (0xFF, 0xF4, 0xD6)
GUIDE_EDGE = (0xE0, 0xB8, 0x60)
CREAM = (0xFF, 0xFB, 0xCC)


def shaded(c, x0, x1, top, bottom, light, dark):
    """Vertical shading from `light` at the top to `dark` at the bottom."""
    for y in range(top, bottom):
        t = (y - top) / max(1, bottom - top - 1)
        colour = tuple(int(light[i] + (dark[i] - light[i]) * t) for i in range(3))
        c.rect(x0, y, x1, y + 1, colour)


def cap(width, fill_light, fill_dark, left, background=CREAM):
    """A rounded end of a bar; `left` rounds the left side, else the right side."""
    c = Canvas(width, BAR_H, background)
    shaded(c, 0, width, 0, BAR_H, fill_light, fill_dark)
    r = BAR_H // 2
    for y in range(BAR_H):
        for x in range(width):
            cx = r if left else width - r - 1
            outside = (x < cx if left else x > cx) and (x - cx) ** 2 + (y - r + 0.5) ** 2 > r * r
            if outside:
                c.set(x, y, background)
    return c


def middle(width, fill_light, fill_dark):
    c = Canvas(width, BAR_H, fill_dark)
    shaded(c, 0, width, 0, BAR_H, fill_light, fill_dark)
    return c


def guide_middle(width):
    c = Canvas(width, BAR_H, GUIDE_FILL)
    c.rect(0, 0, width, 1, GUIDE_EDGE)
    c.rect(0, BAR_H - 1, width, BAR_H, GUIDE_EDGE)
    return c


def guide_cap(width, left):
    c = Canvas(width, BAR_H, CREAM)
    c.rect(0, 0, width, BAR_H, GUIDE_FILL)
    c.rect(0, 0, width, 1, GUIDE_EDGE)
    c.rect(0, BAR_H - 1, width, BAR_H, GUIDE_EDGE)
    if left:
        c.rect(0, 0, 1, BAR_H, GUIDE_EDGE)
    else:
        c.rect(width - 1, 0, width, BAR_H, GUIDE_EDGE)
    return c


def title_picture():
    """A disc with a name label beside a pencil: 255 x 48."""
    c = Canvas(255, 48, CREAM)
    c.disc(30, 24, 21, (0xB8, 0xC4, 0xD8))
    c.disc(30, 24, 7, WHITE)
    c.disc(30, 24, 2, NAVY)
    c.rect(62, 14, 240, 34, WHITE)
    c.rect(62, 14, 240, 15, NAVY)
    c.rect(62, 33, 240, 34, NAVY)
    c.rect(62, 14, 63, 34, NAVY)
    c.rect(239, 14, 240, 34, NAVY)
    for i, x in enumerate(range(72, 200, 16)):
        c.rect(x, 20, x + 10, 28, SKY if i % 2 else TITLE_LIGHT)
    c.rect(205, 22, 232, 26, GOLD)
    c.rect(232, 23, 236, 25, NAVY)
    return c


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    folder = os.path.join(args.out, "bitmaps")
    os.makedirs(folder, exist_ok=True)
    bitmaps = {
        15828: cap(14, TITLE_LIGHT, TITLE_DARK, True),
        15827: middle(8, TITLE_LIGHT, TITLE_DARK),
        15823: cap(14, TITLE_LIGHT, TITLE_DARK, False),
        15825: guide_cap(6, True),
        15824: guide_middle(8),
        15826: guide_cap(6, False),
        15852: title_picture(),
    }
    for number, canvas in bitmaps.items():
        with open(os.path.join(folder, "%d.bmp" % number), "wb") as f:
            f.write(canvas.bmp())


if __name__ == "__main__":
    main()
