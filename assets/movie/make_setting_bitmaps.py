#!/usr/bin/env python3
"""Draws the movie setting dialog's own bitmaps: the field-order switch (TOP / BOTTOM), the
four display-setting group buttons (crop, fit with letterbox, fill without letterbox,
stretch) and the filter list's up, down and settings buttons; one BMP file per resource id
under bitmaps/.

The faces and helpers are the skin pack's (assets/skin/make_skin_assets.py), so the panel
matches the rest of the program. The output is the same bytes on every run.

usage: make_setting_bitmaps.py --out DIR [--list]
  --out   folder that receives bitmaps/<id>.bmp
  --list  print the ids drawn, one a line (the resource rows must name the same ids)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin"))
import make_skin_assets as skin  # noqa: E402

INK = skin.ACCENT_DARK
GREY_INK = skin.GREY_INK
GOLD = (0xF2, 0xC9, 0x7A)
SKY = (0x7F, 0xC6, 0xFF)
GRASS = (0x3A, 0x9A, 0x4A)
SCREEN = (0x20, 0x20, 0x20)

# Resource ids (app/resources/movie_ids.h).
FIELD_TOP, FIELD_TOP_DISABLED, FIELD_BOTTOM, FIELD_BOTTOM_DISABLED, FIELD_MASK = 28600, 28601, 28602, 28603, 28604
DISPLAY_FIRST, DISPLAY_MASK = 28610, 28626
FILTER_UP_FIRST, FILTER_DOWN_FIRST, FILTER_SETTINGS_FIRST = 28630, 28634, 28638


ink = skin.ink


def field_switch(bottom, disabled):
    """58 x 16: a rounded track with its knob at the left (TOP) or the right (BOTTOM)."""
    w, h = 58, 16
    c = skin.Canvas(w, h, skin.BLACK)
    track_top = (0xDD, 0xDD, 0xDD) if disabled else ((0xCF, 0xE3, 0xF8) if bottom else (0xF4, 0xF6, 0xF9))
    track_bottom = (0xC4, 0xC4, 0xC4) if disabled else ((0x8F, 0xB8, 0xE6) if bottom else (0xC9, 0xD1, 0xDC))
    c.vgradient(0, 0, w, h, track_top, track_bottom)
    edge = GREY_INK if disabled else INK
    c.frame(0, 0, w, h, edge)
    for (x, y) in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        c.set(x, y, skin.BLACK)
    # the groove the knob runs in
    c.rect(8, 7, w - 8, 9, GREY_INK if disabled else (0x6A, 0x7A, 0x8E))
    knob = skin.button(24, 12, "disabled" if disabled else "normal")
    x = w - 2 - 24 if bottom else 2
    c.blit(knob, x, 2)
    # a mark on the knob: a bar at its top (TOP) or its bottom (BOTTOM)
    mark = GREY_INK if disabled else (GOLD if bottom else INK)
    if bottom:
        c.rect(x + 6, 9, x + 18, 11, mark)
    else:
        c.rect(x + 6, 4, x + 18, 6, mark)
    return c


def display_button(mode, state):
    """43 x 43: a small screen with a 4:3 picture placed as the display setting places it."""
    c = skin.button(43, 43, "on" if state == "selected" else state)
    line = ink(state)
    screen = (7, 10, 36, 32)  # 29 x 22
    c.rect(screen[0], screen[1], screen[2], screen[3], SCREEN)
    picture = SKY if state != "disabled" else (0xC8, 0xC8, 0xC8)
    hill = GRASS if state != "disabled" else (0xA8, 0xA8, 0xA8)
    if mode == 0:    # crop: the picture overflows the screen on both sides
        c.rect(3, 10, 40, 32, picture)
        c.rect(3, 25, 40, 32, hill)
    elif mode == 1:  # fit with letterbox: black bars above and below
        c.rect(7, 14, 36, 28, picture)
        c.rect(7, 23, 36, 28, hill)
    elif mode == 2:  # fill without letterbox: the picture fills the height, cut at the sides
        c.rect(4, 10, 39, 32, picture)
        c.rect(4, 25, 39, 32, hill)
        c.rect(screen[0], screen[1], screen[0] + 2, screen[3], (0x50, 0x50, 0x50))
        c.rect(screen[2] - 2, screen[1], screen[2], screen[3], (0x50, 0x50, 0x50))
    else:            # stretch: the picture fills the screen, arrows outwards
        c.rect(screen[0], screen[1], screen[2], screen[3], picture)
        c.rect(screen[0], 26, screen[2], screen[3], hill)
        c.rect(2, 20, 6, 22, line)
        c.rect(37, 20, 41, 22, line)
        c.rect(2, 18, 3, 24, line)
        c.rect(40, 18, 41, 24, line)
    c.frame(screen[0] - 1, screen[1] - 1, screen[2] + 1, screen[3] + 1, line)
    if state == "selected":
        c.frame(2, 2, 41, 41, GOLD)
    return c


def triangle_up(c, x0, y0, size, colour, down=False):
    half = size // 2
    for i in range(half + 1):
        y = y0 + (half - i if down else i)
        c.rect(x0 + half - i, y, x0 + half + i + 1, y + 1, colour)


def filter_button(glyph, state):
    """23 x 23: up and down arrows, or a slider (settings)."""
    c = skin.button(23, 23, state)
    colour = ink(state)
    if glyph == "up":
        triangle_up(c, 5, 7, 12, colour)
        c.rect(9, 13, 14, 17, colour)
    elif glyph == "down":
        triangle_up(c, 5, 9, 12, colour, down=True)
        c.rect(9, 5, 14, 9, colour)
    else:
        for y, knob in ((7, 14), (11, 8), (15, 12)):
            c.rect(5, y, 18, y + 1, colour)
            c.rect(knob - 1, y - 2, knob + 2, y + 3, colour)
    return c


def rows():
    """(id, drawing function) for every bitmap of the panel."""
    r = [
        (FIELD_TOP, lambda: field_switch(False, False)),
        (FIELD_TOP_DISABLED, lambda: field_switch(False, True)),
        (FIELD_BOTTOM, lambda: field_switch(True, False)),
        (FIELD_BOTTOM_DISABLED, lambda: field_switch(True, True)),
        (FIELD_MASK, lambda: skin.mask(58, 16)),
    ]
    for mode in range(4):
        for k, state in enumerate(("normal", "selected", "disabled", "hover")):
            r.append((DISPLAY_FIRST + 4 * mode + k, lambda m=mode, s=state: display_button(m, s)))
    r.append((DISPLAY_MASK, lambda: skin.mask(43, 43)))
    for glyph, first in (("up", FILTER_UP_FIRST), ("down", FILTER_DOWN_FIRST), ("settings", FILTER_SETTINGS_FIRST)):
        for k, state in enumerate(("normal", "pushed", "disabled", "hover")):
            r.append((first + k, lambda g=glyph, s=state: filter_button(g, s)))
    return r


def main():
    skin.write_rows(rows())


if __name__ == "__main__":
    main()
