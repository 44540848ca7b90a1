#!/usr/bin/env python3
"""Draws the movie editing mode window's own button faces, one BMP per resource id under
bitmaps/: the two mode tabs down its left edge (movie editing: a film strip; chapter-menu
editing: a page of chapter pictures) in their normal, selected, hover and disabled looks with
their masks, and the two end buttons (a film strip or a chapter page beside a tick) in their
normal, hover and pushed looks, with the shared disabled face. Simple plates and symbols, the
same on every run.

usage: make_mode_bitmaps.py --out DIR [--list]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
from bitmap_canvas import (BLACK, GOLD, NAVY, SKY, WHITE, Canvas, gradient_colour, inside_rounded,  # noqa: E402
                           rounded_mask, write_bitmaps)

LOOK = {
    "normal": ((0x5A, 0x6E, 0x8C), (0x3C, 0x4C, 0x66), WHITE),
    "selected": ((0xF4, 0xF6, 0xFA), (0xC9, 0xD3, 0xE2), NAVY),
    "hover": ((0x7A, 0x92, 0xB4), (0x55, 0x6C, 0x8E), GOLD),
    "pushed": ((0xB9, 0xC6, 0xD9), (0x9A, 0xAB, 0xC4), NAVY),
    "disabled": ((0x9A, 0x9A, 0x9A), (0x84, 0x84, 0x84), (0xC8, 0xC8, 0xC8)),
}
EDGE = (0x2A, 0x34, 0x44)


def plate(w, h, look, radius):
    top, bottom, _ = LOOK[look]
    c = Canvas(w, h, BLACK)
    for y in range(h):
        colour = gradient_colour(top, bottom, y, h)
        for x in range(w):
            if not inside_rounded(w, h, radius, x, y):
                continue
            edge = not (0 < x < w - 1 and 0 < y < h - 1
                        and inside_rounded(w - 2, h - 2, max(0, radius - 1), x - 1, y - 1))
            c.set(x, y, EDGE if edge else colour)
    return c


def mask(w, h, radius):
    return rounded_mask(w, h, radius)


def film(c, x0, y0, w, h, colour, hole):
    """A strip of film: a band with sprocket holes along both edges and two frames."""
    c.rect(x0, y0, x0 + w, y0 + h, colour)
    for y in range(y0 + 2, y0 + h - 2, 4):
        c.rect(x0 + 1, y, x0 + 3, y + 2, hole)
        c.rect(x0 + w - 3, y, x0 + w - 1, y + 2, hole)
    frame = (h - 6) // 2
    c.rect(x0 + 4, y0 + 2, x0 + w - 4, y0 + 2 + frame, SKY)
    c.rect(x0 + 4, y0 + 4 + frame, x0 + w - 4, y0 + 4 + 2 * frame, SKY)


def chapters(c, x0, y0, w, h, colour, paper):
    """A menu page with a grid of chapter pictures."""
    c.rect(x0, y0, x0 + w, y0 + h, colour)
    c.rect(x0 + 1, y0 + 1, x0 + w - 1, y0 + h - 1, paper)
    cw, ch = (w - 5) // 2, (h - 6) // 3
    for row in range(3):
        for col in range(2):
            x, y = x0 + 2 + col * (cw + 1), y0 + 2 + row * (ch + 1)
            c.rect(x, y, x + cw, y + ch, GOLD if (row + col) % 2 else SKY)


def tick(c, x0, y0, size, colour):
    for i in range(size // 3 + 1):
        c.rect(x0 + i, y0 + size // 2 + i, x0 + i + 2, y0 + size // 2 + i + 2, colour)
    for i in range(size - size // 3):
        c.rect(x0 + size // 3 + i, y0 + size // 2 + size // 3 - i, x0 + size // 3 + i + 2,
               y0 + size // 2 + size // 3 - i + 2, colour)


def tab(look, kind):
    w, h = 21, 104
    c = plate(w, h, look, 6)
    ink = LOOK[look][2]
    if kind == "movie":
        film(c, 4, 30, 13, 44, ink, LOOK[look][1])
    else:
        chapters(c, 4, 34, 13, 36, ink, WHITE if look != "disabled" else (0xB0, 0xB0, 0xB0))
    return c


def end_button(look, kind):
    w, h = 112, 26
    c = plate(w, h, look, 0)
    ink = LOOK[look][2]
    if kind == "movie":
        film(c, 22, 4, 26, 18, ink, LOOK[look][1])
    else:
        chapters(c, 24, 4, 22, 18, ink, WHITE)
    tick(c, 62, 2, 20, (0x6C, 0xD0, 0x70) if look != "disabled" else ink)
    return c


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--list", action="store_true", help="print the resource rows")
    args = parser.parse_args()
    bitmaps = {}

    # Mode tabs: normal, selected, disabled, hover, mask (the group's state order).
    for kind, ids in (("movie", (28229, 28230, 28327, 28326, 28231)),
                      ("chapter", (28232, 28233, 28235, 28234, 28236))):
        normal, selected, disabled, hover, tab_mask = ids
        bitmaps[normal] = tab("normal", kind)
        bitmaps[selected] = tab("selected", kind)
        bitmaps[disabled] = tab("disabled", kind)
        bitmaps[hover] = tab("hover", kind)
        bitmaps[tab_mask] = mask(21, 104, 6)

    # End buttons: normal, pushed, hover; 15586 is the disabled face of the end of movie editing.
    for kind, (normal, pushed, hover) in (("movie", (28237, 28238, 28239)), ("chapter", (15505, 15506, 15507))):
        bitmaps[normal] = end_button("normal", kind)
        bitmaps[pushed] = end_button("pushed", kind)
        bitmaps[hover] = end_button("hover", kind)
    bitmaps[15586] = end_button("disabled", "movie")

    write_bitmaps(bitmaps, args.out, args.list)


if __name__ == "__main__":
    main()
