#!/usr/bin/env python3
"""Draws the main window's own bitmaps: the title-bar logo, the minimise and centre buttons,
the main-menu button and the three step buttons, one BMP file per resource id under bitmaps/.

The shapes and helpers are the skin pack's (assets/skin/make_skin_assets.py), so the main
window matches the rest of the program. The output is the same bytes on every run.

usage: make_main_assets.py --out DIR [--inc FILE]
  --out  folder that receives bitmaps/<id>.bmp
  --inc  write the resource rows (one per id) to this include file
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin"))
import make_skin_assets as skin  # noqa: E402

WHITE = skin.WHITE
NAVY = (0x1B, 0x3F, 0x6E)
GOLD = (0xF2, 0xC9, 0x7A)


def title_button(state, glyph):
    """An 18 x 28 title-bar button with a minimise bar or a centre square."""
    c = skin.button(18, 28, state)
    colour = NAVY if state != "pushed" else (0x0B, 0x16, 0x28)
    if glyph == "minimise":
        c.rect(5, 17, 13, 19, colour)
    else:
        c.frame(5, 10, 13, 18, colour)
        c.rect(8, 13, 10, 15, colour)
    return c


def logo_strip(w, h):
    """The title bar's left end: a small disc and the program's name on the band's colours
    (the window draws no caption text of its own)."""
    c = skin.Canvas(w, h)
    c.vgradient(0, 0, w, h, (0x4A, 0x6E, 0x9A), NAVY)
    c.disc(14, h / 2 - 0.5, 9, (0x3A, 0x7B, 0xC8))
    c.disc(14, h / 2 - 0.5, 2.5, NAVY)
    end = skin.pixel_text(c, 30, 10, "Vell's Menuwright", WHITE, shadow=(0x0B, 0x16, 0x28))
    skin.pixel_text(c, end + 3, 10, "2", GOLD, shadow=(0x0B, 0x16, 0x28))
    return c


def dark_face(w, h, state):
    """A navy face for white captions: lighter when hovered, darker when pushed or on."""
    tops = {"normal": (0x3C, 0x64, 0x96), "hover": (0x4F, 0x7C, 0xB4), "pushed": (0x12, 0x2A, 0x4A),
            "on": (0x1B, 0x3F, 0x6E)}
    bottoms = {"normal": (0x16, 0x30, 0x55), "hover": (0x22, 0x44, 0x70), "pushed": (0x2A, 0x4C, 0x78),
               "on": (0x0B, 0x16, 0x28)}
    c = skin.Canvas(w, h, skin.BLACK)
    c.vgradient(0, 0, w, h, tops[state], bottoms[state])
    c.frame(0, 0, w, h, (0x0B, 0x16, 0x28))
    skin.bevel(c, 1, 1, w - 1, h - 1, (0x7F, 0xA4, 0xD0), (0x0B, 0x16, 0x28))
    for (x, y) in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        c.set(x, y, skin.BLACK)
    return c


def main_button(state):
    """The 120 x 35 main-menu button: a navy face with a house mark at the left."""
    c = dark_face(120, 35, state)
    c.rect(16, 15, 30, 26, GOLD)
    for i in range(8):
        c.rect(23 - i, 8 + i, 24 + i, 9 + i, GOLD)
    c.rect(21, 19, 25, 26, NAVY)
    return c


def step_button(state):
    """A 112 x 39 step button (menu edit, preview, write); the selected one is navy with a
    gold top edge, for its white caption."""
    if state == "on":
        c = dark_face(112, 39, "on")
        c.rect(3, 3, 109, 6, GOLD)
        return c
    return skin.button(112, 39, state)


def rows():
    r = []
    r.append((15822, lambda: logo_strip(175, 28)))
    for rid, state in ((15675, "normal"), (15677, "pushed"), (15676, "hover")):
        r.append((rid, lambda s=state: title_button(s, "minimise")))
    for rid, state in ((15672, "normal"), (15674, "pushed"), (15673, "hover")):
        r.append((rid, lambda s=state: title_button(s, "centre")))
    for rid, state in ((15659, "normal"), (15662, "pushed"), (15661, "hover")):
        r.append((rid, lambda s=state: main_button(s)))
    r.append((15660, lambda: skin.mask(120, 35)))
    for rid, state in ((15809, "normal"), (15807, "on"), (15806, "disabled"), (15808, "hover")):
        r.append((rid, lambda s=state: step_button(s)))
    r.append((15810, lambda: skin.mask(112, 39)))
    return r


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--inc")
    opts = parser.parse_args()
    inc = ["// bitmaps rows of the program's resource table, for the main folder.",
           "// Written by assets/main/make_main_assets.py (its --inc); edit the script, not this file."]
    for rid, draw in rows():
        skin.write(os.path.join(opts.out, "bitmaps", "%d.bmp" % rid), draw().bmp())
        inc.append('{%d, "bitmaps/%d.bmp"},' % (rid, rid))
    if opts.inc:
        skin.write(opts.inc, ("\n".join(inc) + "\n").encode("ascii"))


if __name__ == "__main__":
    main()
