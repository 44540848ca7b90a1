#!/usr/bin/env python3
"""Draws the editor strips' and panes' own button faces (the menu strip's add buttons, the music
menu strip's add-song button, the song player, the opening-movie player and trim buttons, the
font pane's bold, italic, shadow and alignment buttons, the browse button's pushed face) and
their masks, one BMP per resource id under bitmaps/. Every face is a rounded plate
with a simple symbol, in the states normal, pushed, hover, on and disabled, so the output is
the same on every run.

usage: make_strip_bitmaps.py --out DIR [--list]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
from bitmap_canvas import (BLACK, GOLD, NAVY, SKY, WHITE, Canvas, gradient_colour, inside_rounded,  # noqa: E402
                           rounded_mask, write_bitmaps)

PLATE = {
    "normal": ((0xF4, 0xF6, 0xFA), (0xC9, 0xD3, 0xE2), NAVY),
    "pushed": ((0xB9, 0xC6, 0xD9), (0x9A, 0xAB, 0xC4), NAVY),
    "hover": ((0xFF, 0xFB, 0xE8), (0xF2, 0xD9, 0x8C), NAVY),
    "on": ((0xD8, 0xEE, 0xFF), (0x8C, 0xC4, 0xF2), (0x10, 0x30, 0x60)),
    "disabled": ((0xEE, 0xEE, 0xEE), (0xD6, 0xD6, 0xD6), (0xA8, 0xA8, 0xA8)),
}


def rounded(w, h, r, inside):
    """True where (x, y) lies inside a w x h rectangle with corners of radius r."""
    def test(x, y):
        return inside_rounded(w, h, r, x, y)
    return test if inside else (lambda x, y: not test(x, y))


# The panes' panel colour: the corners of a face drawn for a button without a mask, which
# stands square on its pane.
PANEL = (0xEB, 0xEB, 0xEB)


def plate(w, h, state, outside=BLACK):
    top, bottom, _ = PLATE[state]
    c = Canvas(w, h, outside)
    inside = rounded(w, h, 5, True)
    edge = rounded(w - 2, h - 2, 4, True)
    for y in range(h):
        colour = gradient_colour(top, bottom, y, h)
        for x in range(w):
            if not inside(x, y):
                continue
            border = not (1 <= x < w - 1 and 1 <= y < h - 1 and edge(x - 1, y - 1))
            c.set(x, y, (0x6A, 0x7F, 0x9C) if border else colour)
    return c


def mask(w, h):
    return rounded_mask(w, h, 5)


def triangle(c, x0, y0, size, colour, right=True):
    for i in range(size):
        span = size - abs(size // 2 - i) * 2
        span = max(1, (size // 2 - abs(size // 2 - i)) + 1)
        if right:
            c.rect(x0, y0 + i, x0 + span, y0 + i + 1, colour)
        else:
            c.rect(x0 + size // 2 + 1 - span, y0 + i, x0 + size // 2 + 1, y0 + i + 1, colour)


def symbol(c, kind, colour):
    w, h = c.w, c.h
    cx, cy = w // 2, h // 2
    s = min(w, h) // 2
    if kind == "play":
        triangle(c, cx - s // 3, cy - s // 2, s, colour)
    elif kind == "pause":
        c.rect(cx - s // 3 - 1, cy - s // 2, cx - 1, cy + s // 2, colour)
        c.rect(cx + 2, cy - s // 2, cx + s // 3 + 3, cy + s // 2, colour)
    elif kind == "stop":
        c.rect(cx - s // 3, cy - s // 3, cx + s // 3 + 1, cy + s // 3 + 1, colour)
    elif kind == "prev":
        c.rect(cx - s // 2, cy - s // 2, cx - s // 2 + 2, cy + s // 2, colour)
        triangle(c, cx - s // 2 + 2, cy - s // 2, s, colour, right=False)
    elif kind == "next":
        triangle(c, cx - s // 3, cy - s // 2, s, colour)
        c.rect(cx + s // 3 - 1, cy - s // 2, cx + s // 3 + 1, cy + s // 2, colour)
    elif kind in ("trim_start", "trim_end"):
        x = cx - s // 3 if kind == "trim_start" else cx + s // 3 - 2
        c.rect(x, cy - s // 2, x + 2, cy + s // 2, colour)
        d = 1 if kind == "trim_start" else -1
        c.rect(min(x, x + d * 5), cy - s // 2, max(x + 2, x + 2 + d * 5), cy - s // 2 + 2, colour)
        c.rect(min(x, x + d * 5), cy + s // 2 - 2, max(x + 2, x + 2 + d * 5), cy + s // 2, colour)
    elif kind == "volume":
        c.rect(cx - s // 2, cy - 2, cx - s // 2 + 3, cy + 3, colour)
        triangle(c, cx - s // 2 + 3, cy - s // 2 + 1, s - 2, colour, right=False)
        c.rect(cx + 3, cy - 3, cx + 4, cy + 4, colour)
    elif kind == "shadow":
        c.rect(cx - 5, cy - 6, cx + 4, cy + 3, (0x90, 0x90, 0x90))
        c.rect(cx - 7, cy - 8, cx + 2, cy + 1, colour)
    elif kind == "capture":
        c.disc(cx, cy - 3, s // 2, (0xD0, 0x30, 0x30))
        c.disc(cx, cy - 3, s // 4, WHITE)
    elif kind == "submenu":
        for i in range(3):
            c.rect(cx - s // 2, cy - s // 2 + i * 6, cx + s // 2, cy - s // 2 + i * 6 + 3, colour)
    elif kind == "movie":
        c.rect(cx - s // 2, cy - s // 3, cx + s // 2, cy + s // 3, colour)
        for x in range(cx - s // 2 + 2, cx + s // 2 - 1, 5):
            c.rect(x, cy - s // 3 + 1, x + 2, cy - s // 3 + 3, WHITE)
            c.rect(x, cy + s // 3 - 3, x + 2, cy + s // 3 - 1, WHITE)
    elif kind == "slides":
        c.rect(cx - s // 2 + 4, cy - s // 2, cx + s // 2, cy + s // 3 - 4, SKY)
        c.rect(cx - s // 2, cy - s // 2 + 4, cx + s // 2 - 4, cy + s // 3, colour)
        c.rect(cx - s // 2 + 2, cy - s // 2 + 6, cx + s // 2 - 6, cy + s // 3 - 2, GOLD)
    elif kind == "music":
        c.rect(cx + 2, cy - s // 2, cx + 4, cy + s // 3, colour)
        c.disc(cx - 1, cy + s // 3, 4, colour)
        c.rect(cx + 4, cy - s // 2, cx + 9, cy - s // 2 + 3, colour)
    elif kind == "bold":
        # A heavy "B": a thick stem with two bowls.
        c.rect(cx - 5, cy - 7, cx - 1, cy + 8, colour)
        c.rect(cx - 1, cy - 7, cx + 3, cy - 4, colour)
        c.rect(cx - 1, cy - 1, cx + 4, cy + 2, colour)
        c.rect(cx - 1, cy + 5, cx + 4, cy + 8, colour)
        c.rect(cx + 2, cy - 5, cx + 5, cy, colour)
        c.rect(cx + 3, cy + 1, cx + 6, cy + 6, colour)
    elif kind == "italic":
        # A slanted "I": serifs and a stem leaning right.
        c.rect(cx - 2, cy - 7, cx + 5, cy - 5, colour)
        c.rect(cx - 5, cy + 6, cx + 2, cy + 8, colour)
        for i in range(11):
            x = cx + 1 - i * 3 // 10
            c.rect(x - 1, cy - 5 + i, x + 1, cy - 4 + i, colour)
    elif kind.startswith("align_"):
        # Four text lines, long and short, against the left, the middle or the right.
        for i, length in enumerate((16, 10, 16, 10)):
            if kind == "align_left":
                x0 = cx - 8
            elif kind == "align_right":
                x0 = cx + 8 - length
            else:
                x0 = cx - length // 2
            c.rect(x0, cy - 7 + i * 4, x0 + length, cy - 5 + i * 4, colour)
    elif kind == "add_song":
        # A note with a plus: a song added to the music menu.
        c.rect(cx - 2, cy - s // 2, cx, cy + s // 3, colour)
        c.disc(cx - 5, cy + s // 3, 4, colour)
        c.rect(cx, cy - s // 2, cx + 5, cy - s // 2 + 3, colour)
        c.rect(cx + 6, cy - 2, cx + 14, cy, colour)
        c.rect(cx + 9, cy - 5, cx + 11, cy + 3, colour)
    elif kind == "browse":
        for x in (cx - 6, cx - 1, cx + 4):
            c.rect(x, cy + 2, x + 2, cy + 4, colour)


def face(w, h, state, kind, outside=BLACK):
    c = plate(w, h, state, outside)
    symbol(c, kind, PLATE[state][2])
    return c


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--list", action="store_true", help="print the resource rows")
    args = parser.parse_args()
    bitmaps = {}

    def faces(size, kind, ids, outside=BLACK):
        for state, number in ids.items():
            bitmaps[number] = face(size[0], size[1], state, kind, outside)

    add = (41, 42)
    faces(add, "capture", {"normal": 15709, "pushed": 15708, "disabled": 15711, "hover": 15713})
    faces(add, "submenu", {"normal": 15100, "pushed": 15101, "disabled": 15097, "hover": 15098})
    faces(add, "movie", {"normal": 15087, "pushed": 15088, "disabled": 15085, "hover": 15086})
    faces(add, "slides", {"normal": 15095, "pushed": 15096, "disabled": 15093, "hover": 15094})
    faces(add, "music", {"normal": 15091, "pushed": 15092, "disabled": 15089, "hover": 15090})
    faces((24, 23), "browse", {"pushed": 15724})
    # The music menu strip's button that adds songs as music entries.
    faces((42, 42), "add_song", {"normal": 15215, "pushed": 15216, "disabled": 15212, "hover": 15213})
    # The font pane's bold and italic toggles (off: normal, pushed, hover; on: normal, hover)
    # and their mask, and the alignment buttons (normal, on, hover, hover when on).
    style = (30, 30)
    faces(style, "bold", {"normal": 15202, "on": 15203, "hover": 15199})
    faces(style, "bold", {"on": 15200})
    faces(style, "italic", {"normal": 15206, "on": 15207, "hover": 15204})
    faces(style, "italic", {"on": 15205})
    bitmaps[15201] = mask(*style)
    align = (38, 30)
    for kind, (normal, on, hover, hover_on) in (("align_left", (15193, 15194, 15191, 15192)),
                                               ("align_centre", (15189, 15190, 15187, 15188)),
                                               ("align_right", (15197, 15198, 15195, 15196))):
        faces(align, kind, {"normal": normal, "on": on, "hover": hover}, PANEL)
        faces(align, kind, {"on": hover_on}, PANEL)
    faces((30, 30), "shadow", {"normal": 15210, "on": 15211, "disabled": 15208, "hover": 15209})
    faces((26, 26), "volume", {"normal": 15243, "pushed": 15246, "disabled": 15244, "hover": 15245})
    bitmaps[15242] = mask(26, 26)
    song = (36, 27)
    faces(song, "play", {"normal": 28241, "on": 15552, "pushed": 28242, "disabled": 28244, "hover": 28243})
    faces(song, "pause", {"normal": 28250, "on": 15553, "pushed": 28251, "disabled": 28253, "hover": 28252})
    faces(song, "stop", {"normal": 28246, "pushed": 28247, "disabled": 28249, "hover": 28248})
    bitmaps[28245] = mask(*song)
    movie = (33, 27)
    faces(movie, "play", {"normal": 15865, "on": 15867, "hover": 15868}, PANEL)
    bitmaps[15866] = plate(33, 27, "disabled", PANEL)
    bitmaps[15869] = mask(*movie)
    faces(movie, "pause", {"normal": 15870, "on": 15872, "disabled": 15871, "hover": 15873}, PANEL)
    faces(movie, "stop", {"normal": 15877, "pushed": 15875, "hover": 15876}, PANEL)
    faces(movie, "prev", {"normal": 15882, "pushed": 15884, "hover": 15885}, PANEL)
    faces(movie, "next", {"normal": 15878, "pushed": 15880, "hover": 15881}, PANEL)
    faces(movie, "trim_start", {"normal": 15886, "pushed": 15888, "disabled": 15887, "hover": 15889}, PANEL)
    faces(movie, "trim_end", {"normal": 15893, "pushed": 15891, "disabled": 15890, "hover": 15892}, PANEL)
    bitmaps[28270] = mask(*movie)

    write_bitmaps(bitmaps, args.out, args.list)


if __name__ == "__main__":
    main()
