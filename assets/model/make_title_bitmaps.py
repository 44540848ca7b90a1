#!/usr/bin/env python3
"""Draws the bitmap resources of the model's titles: the default button pictures of a slide
show, a music menu and a music entry, the slide strip's thumbnail frames (plain and selected)
and the button-picture mark with its mask, one BMP per resource id under bitmaps/. Everything is
drawn from simple shapes, so the output is the same on every run.

usage: make_title_bitmaps.py --out DIR
"""
import argparse
import os
import struct

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
NAVY = (0x1B, 0x3F, 0x6E)
TEAL = (0x1E, 0x5F, 0x63)
SKY = (0x7F, 0xC6, 0xFF)
GOLD = (0xF2, 0xC1, 0x4E)
GRASS = (0x4C, 0x9A, 0x4A)
GREY = (0x60, 0x60, 0x60)
DARK = (0x30, 0x30, 0x30)
SELECT = (0x6D, 0xCF, 0xF6)


class Canvas:
    def __init__(self, w, h, colour=BLACK):
        self.w, self.h = w, h
        self.px = [colour] * (w * h)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x] = c

    def disc(self, cx, cy, r, c):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.rect(x, y, x + 1, y + 1, c)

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
