#!/usr/bin/env python3
"""Draws the movie edit dialog's own faces: the seven transport and trim buttons (36 x 28), the
item-picture, add-chapter and delete-chapter buttons (25 x 25) with their masks, the icon beside
the movie information (42 x 38) and the chapter mark drawn under the position slider. The
plates and the transport symbols are those of the editor strips' script, so the players look
alike; the output is the same on every run.

usage: make_movie_edit_bitmaps.py --out DIR [--list]
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
sys.path.insert(0, os.path.join(HERE, "..", "editor"))
from bitmap_canvas import BLACK, GOLD, NAVY, WHITE, Canvas, write_bitmaps  # noqa: E402
from make_strip_bitmaps import PLATE, mask, plate, symbol  # noqa: E402

STATES = ("normal", "on", "pushed", "disabled", "hover")


def flag(c, colour):
    """A chapter flag: a pole with a pennant."""
    cx, cy = c.w // 2, c.h // 2
    c.rect(cx - 6, cy - 7, cx - 4, cy + 8, colour)
    for i in range(7):
        c.rect(cx - 4, cy - 7 + i, cx - 4 + 8 - abs(3 - i) * 2, cy - 6 + i, colour)


def own_symbol(c, kind, colour):
    cx, cy = c.w // 2, c.h // 2
    if kind == "picture":
        c.rect(cx - 8, cy - 6, cx + 8, cy + 7, colour)
        c.rect(cx - 6, cy - 4, cx + 6, cy + 5, WHITE)
        c.disc(cx + 3, cy - 1, 2, GOLD)
        for i in range(5):
            c.rect(cx - 6 + i, cy + 4 - i, cx + 1 - i, cy + 5 - i, colour)
    elif kind == "chapter_add":
        flag(c, colour)
        c.rect(cx + 3, cy + 3, cx + 10, cy + 5, colour)
        c.rect(cx + 5, cy + 1, cx + 8, cy + 8, colour)
    elif kind == "chapter_delete":
        flag(c, colour)
        for i in range(6):
            c.rect(cx + 3 + i, cy + 2 + i, cx + 5 + i, cy + 3 + i, (0xC0, 0x30, 0x30))
            c.rect(cx + 8 - i, cy + 2 + i, cx + 10 - i, cy + 3 + i, (0xC0, 0x30, 0x30))
    else:
        symbol(c, kind, colour)


def face(w, h, state, kind):
    c = plate(w, h, state)
    own_symbol(c, kind, PLATE[state][2])
    return c


def info_icon():
    """The film-and-clock icon before the movie information, on the dialog's light band."""
    c = Canvas(42, 38, (0xF7, 0xF8, 0xFA))
    c.rect(3, 7, 33, 31, NAVY)
    for x in range(5, 31, 6):
        c.rect(x, 9, x + 3, 12, WHITE)
        c.rect(x, 26, x + 3, 29, WHITE)
    c.rect(6, 14, 30, 24, (0x7F, 0xC6, 0xFF))
    c.disc(31, 27, 8, WHITE)
    c.disc(31, 27, 7, GOLD)
    c.rect(30, 22, 32, 28, NAVY)
    c.rect(30, 26, 36, 28, NAVY)
    return c


def chapter_mark():
    """A small upward wedge under the slider where a chapter starts."""
    c = Canvas(7, 6, (0xF7, 0xF8, 0xFA))
    for i in range(6):
        half = min(3, i // 2 + (1 if i else 0))
        c.rect(3 - half, i, 4 + half, i + 1, (0xE0, 0x60, 0x10))
    return c


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--list", action="store_true", help="print the resource rows")
    args = parser.parse_args()
    bitmaps = {}

    def faces(size, kind, first):
        for i, state in enumerate(STATES):
            bitmaps[first + i] = face(size[0], size[1], state, kind)

    big = (36, 28)
    for i, kind in enumerate(("play", "stop", "pause", "prev", "next", "trim_start", "trim_end")):
        faces(big, kind, 28400 + 5 * i)
    bitmaps[28435] = mask(*big)
    small = (25, 25)
    faces(small, "picture", 28436)
    faces(small, "chapter_add", 28441)
    faces(small, "chapter_delete", 28446)
    bitmaps[28451] = mask(*small)
    bitmaps[28287] = info_icon()
    bitmaps[28313] = chapter_mark()

    write_bitmaps(bitmaps, args.out, args.list)


if __name__ == "__main__":
    main()
