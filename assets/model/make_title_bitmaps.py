#!/usr/bin/env python3
"""Draws the bitmap resources of the model's titles: the default button pictures of a slide
show, a music menu and a music entry, the slide strip's thumbnail frames (plain and selected)
and the button-picture mark with its mask, one BMP per resource id under bitmaps/. Everything is
drawn from simple shapes, so the output is the same on every run.

usage: make_title_bitmaps.py --out DIR
"""
import argparse
import os

from bitmap_canvas import BLACK, DARK, GOLD, GRASS, GREY, NAVY, SELECT, SKY, TEAL, WHITE, Canvas


def photo(c, x, y, w, h):
    """A small landscape photo with a white border: sky, sun and a green hill."""
    c.rect(x, y, x + w, y + h, WHITE)
    c.rect(x + 2, y + 2, x + w - 2, y + h - 2, SKY)
    c.rect(x + 2, y + h * 2 // 3, x + w - 2, y + h - 2, GRASS)
    c.disc(x + w - 9, y + 8, 3, GOLD)


def slide_show(w=100, h=58):
    c = Canvas(w, h, TEAL)
    photo(c, 8, 6, 52, 36)
    photo(c, 40, 16, 52, 36)
    return c


def note(c, x, y, size, colour):
    """An eighth note: a round head, a stem and a flag."""
    c.disc(x, y, size, colour)
    c.rect(x + size - 1, y - size * 4, x + size + 1, y + 1, colour)
    c.rect(x + size, y - size * 4, x + size * 3, y - size * 3, colour)


def music_menu(w=100, h=58):
    c = Canvas(w, h, NAVY)
    for n in range(3):
        c.rect(40, 12 + n * 13, w - 10, 16 + n * 13, WHITE)
    note(c, 18, 40, 6, GOLD)
    return c


def music_entry(w=100, h=58):
    c = Canvas(w, h, NAVY)
    c.disc(w // 2, h // 2, 24, DARK)
    c.disc(w // 2, h // 2, 8, SKY)
    c.disc(w // 2, h // 2, 2, NAVY)
    note(c, 80, 44, 5, GOLD)
    return c


def frame(border, w=88, h=90):
    """The slide strip's frame: a border, a dark field behind the 68 x 51 picture at (10, 10)."""
    c = Canvas(w, h, border)
    c.rect(3, 3, w - 3, h - 3, DARK)
    c.rect(9, 9, 79, 62, BLACK)
    return c


MARK = ["......##......",
        ".....####.....",
        ".....####.....",
        "....######....",
        "##############",
        ".############.",
        "..##########..",
        "...########...",
        "...########...",
        "..##########..",
        "..####..####..",
        ".####....####.",
        ".###......###.",
        "##..........##",
        "..............",
        ]


def mark(fill, background):
    c = Canvas(len(MARK[0]), len(MARK), background)
    for y, line in enumerate(MARK):
        for x, ch in enumerate(line):
            if ch == "#":
                c.rect(x, y, x + 1, y + 1, fill)
    return c


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    folder = os.path.join(args.out, "bitmaps")
    os.makedirs(folder, exist_ok=True)
    pictures = {
        15006: slide_show(),
        15255: music_menu(),
        15256: music_entry(),
        15296: frame(GREY),
        15511: frame(SELECT),
        15512: mark(GOLD, BLACK),
        15513: mark(WHITE, BLACK),
    }
    for number, canvas in pictures.items():
        with open(os.path.join(folder, "%d.bmp" % number), "wb") as out:
            out.write(canvas.bmp())


if __name__ == "__main__":
    main()
