#!/usr/bin/env python3
"""Draws the slide-show editor's own bitmaps: the end-editing button, the four picture-fit
group buttons, the strip's scroll buttons, the background-music toggle and its browse,
listen, stop and volume buttons, and the add and delete buttons; one BMP file per resource id
under bitmaps/.

The faces and helpers are the skin pack's (assets/skin/make_skin_assets.py), so the surface
matches the rest of the program. The output is the same bytes on every run.

usage: make_slide_edit_bitmaps.py --out DIR [--list]
  --out   folder that receives bitmaps/<id>.bmp
  --list  print the ids drawn, one a line (the resource rows must name the same ids)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin"))
import make_skin_assets as skin  # noqa: E402

INK = skin.ACCENT_DARK
GREY_INK = skin.GREY_INK
NAVY = (0x1B, 0x3F, 0x6E)
GOLD = (0xF2, 0xC9, 0x7A)
SKY = (0x7F, 0xC6, 0xFF)
GRASS = (0x3A, 0x9A, 0x4A)


ink = skin.ink


def face(w, h, state):
    return skin.button(w, h, state)


def triangle(c, x0, y0, size, direction, colour):
    """A filled triangle in a size x size box pointing left, right or up."""
    half = size // 2
    for i in range(half + 1):
        if direction == "right":
            c.rect(x0 + i, y0 + i, x0 + i + 1, y0 + size - i, colour)
        elif direction == "left":
            c.rect(x0 + half - i, y0 + i, x0 + half - i + 1, y0 + size - i, colour)


# ---- pieces ---------------------------------------------------------------------------------

def end_button(state):
    """106 x 30: a navy face with a gold 'back to the editor' arrow and a check mark."""
    tops = {"normal": (0x3C, 0x64, 0x96), "hover": (0x4F, 0x7C, 0xB4), "pushed": (0x12, 0x2A, 0x4A),
            "disabled": (0x9A, 0xA6, 0xB4)}
    bottoms = {"normal": (0x16, 0x30, 0x55), "hover": (0x22, 0x44, 0x70), "pushed": (0x2A, 0x4C, 0x78),
               "disabled": (0x7A, 0x86, 0x94)}
    c = skin.Canvas(106, 30, skin.BLACK)
    c.vgradient(0, 0, 106, 30, tops[state], bottoms[state])
    c.frame(0, 0, 106, 30, (0x0B, 0x16, 0x28))
    mark = GOLD if state != "disabled" else (0xD8, 0xD8, 0xD8)
    # a bent arrow pointing left: shaft along y 14-16, head at the left
    c.rect(22, 14, 52, 17, mark)
    c.rect(49, 8, 52, 17, mark)
    triangle(c, 12, 8, 14, "left", mark)
    # a check mark at the right
    for i in range(5):
        c.rect(66 + i, 14 + i, 68 + i, 16 + i, mark)
    for i in range(10):
        c.rect(71 + i, 18 - i, 73 + i, 20 - i, mark)
    return c


def fit_button(mode, state):
    """39 x 40: a small screen with the picture as the fit mode places it."""
    c = face(39, 40, "on" if state == "selected" else state)
    line = ink(state)
    screen = (7, 9, 32, 29)  # 25 x 20, a 4:3-ish screen
    c.rect(screen[0], screen[1], screen[2], screen[3], (0x20, 0x20, 0x20))
    picture = SKY if state != "disabled" else (0xC8, 0xC8, 0xC8)
    hill = GRASS if state != "disabled" else (0xA8, 0xA8, 0xA8)
    if mode == "crop":        # the picture overflows the screen on both sides
        c.rect(3, 9, 36, 29, picture)
        c.rect(3, 22, 36, 29, hill)
        c.frame(screen[0] - 1, screen[1] - 1, screen[2] + 1, screen[3] + 1, line)
    elif mode == "letterbox":  # a wide picture with black bars above and below
        c.rect(7, 13, 32, 25, picture)
        c.rect(7, 21, 32, 25, hill)
        c.frame(screen[0] - 1, screen[1] - 1, screen[2] + 1, screen[3] + 1, line)
    elif mode == "no_letterbox":  # the same picture, no bars: the screen around it is white
        c.rect(screen[0], screen[1], screen[2], screen[3], skin.WHITE)
        c.rect(7, 13, 32, 25, picture)
        c.rect(7, 21, 32, 25, hill)
        c.frame(screen[0] - 1, screen[1] - 1, screen[2] + 1, screen[3] + 1, line)
    else:                      # stretch: the picture fills the screen, arrows outwards
        c.rect(screen[0], screen[1], screen[2], screen[3], picture)
        c.rect(screen[0], 23, screen[2], screen[3], hill)
        c.frame(screen[0] - 1, screen[1] - 1, screen[2] + 1, screen[3] + 1, line)
        c.rect(2, 18, 6, 20, line)
        c.rect(33, 18, 37, 20, line)
        c.rect(2, 16, 3, 22, line)
        c.rect(36, 16, 37, 22, line)
    if state == "selected":
        c.frame(1, 1, 38, 39, GOLD)
    return c


def scroll_button(direction, state):
    """19 x 87: a tall face with a triangle in its middle."""
    c = face(19, 87, state)
    triangle(c, 5, 37, 12, direction, ink(state))
    return c


def note(c, x, y, colour):
    """An eighth note about 12 x 16 with its head at the bottom left."""
    c.disc(x + 3, y + 13, 3, colour)
    c.rect(x + 5, y, x + 7, y + 13, colour)
    for i in range(5):
        c.rect(x + 7, y + i, x + 10 - i // 2, y + i + 1, colour)


def music_toggle(on, state):
    """22 x 43: a note, lit when the music is on."""
    c = face(22, 43, "on" if on and state in ("normal", "pushed") else state)
    colour = ink(state) if not on else (NAVY if state != "disabled" else GREY_INK)
    note(c, 5, 9, colour)
    if on and state != "disabled":
        c.disc(11, 34, 3, (0x2E, 0xB4, 0x4A))
    else:
        c.ring(11, 34, 3, 1, GREY_INK)
    return c


def browse_button(state):
    """24 x 23: a folder."""
    c = face(24, 23, state)
    body = (0xF2, 0xB8, 0x4A) if state != "disabled" else (0xC8, 0xC8, 0xC8)
    c.rect(5, 7, 11, 9, body)
    c.rect(5, 9, 19, 17, body)
    c.frame(5, 9, 19, 17, ink(state))
    return c


def small_button(glyph, state):
    """38 x 19: play (a triangle), stop (a square) or volume (a speaker)."""
    c = face(38, 19, state)
    colour = ink(state)
    if glyph == "play":
        triangle(c, 15, 4, 10, "right", colour)
    elif glyph == "stop":
        c.rect(14, 5, 24, 14, colour)
    else:
        c.rect(12, 7, 16, 12, colour)
        for i in range(5):
            c.rect(16 + i, 7 - i, 17 + i, 12 + i, colour)
        c.rect(23, 8, 24, 11, colour)
        c.rect(25, 6, 26, 13, colour)
    return c


def sign_button(sign, state):
    """26 x 26: a plus (add) or a minus (delete) in a disc."""
    c = face(26, 26, state)
    colour = ink(state)
    c.rect(7, 12, 19, 14, colour)
    if sign == "plus":
        c.rect(12, 7, 14, 19, colour)
    return c


# ---- the resource ids ----------------------------------------------------------------------

def rows():
    """(id, drawing function) for every bitmap of the surface."""
    r = []
    for rid, state in ((15253, "normal"), (15254, "pushed"), (15251, "disabled"), (15252, "hover")):
        r.append((rid, lambda s=state: end_button(s)))
    fits = {"crop": (15264, 15265, 15259, 15261), "letterbox": (15270, 15271, 15266, 15268),
            "no_letterbox": (15276, 15277, 15272, 15274), "stretch": (15282, 15283, 15278, 15280)}
    for mode, ids in fits.items():
        for rid, state in zip(ids, ("normal", "selected", "disabled", "hover")):
            r.append((rid, lambda m=mode, s=state: fit_button(m, s)))
    r.append((15263, lambda: skin.mask(39, 40)))
    for direction, ids, mask_id in (("left", (15517, 15518, 15514, 15515), 15516),
                                    ("right", (15522, 15523, 15519, 15520), 15521)):
        for rid, state in zip(ids, ("normal", "pushed", "disabled", "hover")):
            r.append((rid, lambda d=direction, s=state: scroll_button(d, s)))
        r.append((mask_id, lambda: skin.mask(19, 87)))
    # Music toggle: the off set 15082 / 15083 / 15078 / 15080, the on set 15083 / 15079 / 15081.
    r.append((15082, lambda: music_toggle(False, "normal")))
    r.append((15083, lambda: music_toggle(True, "normal")))
    r.append((15078, lambda: music_toggle(False, "disabled")))
    r.append((15079, lambda: music_toggle(True, "disabled")))
    r.append((15080, lambda: music_toggle(False, "hover")))
    r.append((15081, lambda: music_toggle(True, "hover")))
    r.append((15084, lambda: skin.mask(22, 43)))
    r.append((15108, lambda: browse_button("normal")))
    r.append((15107, lambda: browse_button("hover")))
    for glyph, ids in (("play", (15113, 15114, 15110, 15111)), ("stop", (15116, 15550, 15549, 15115)),
                       ("volume", (15303, 15304, 15300, 15301))):
        for rid, state in zip(ids, ("normal", "pushed", "disabled", "hover")):
            r.append((rid, lambda g=glyph, s=state: small_button(g, s)))
    for sign, ids in (("plus", (15288, 15289, 15285, 15286)), ("minus", (15292, 15293, 15290, 15291))):
        for rid, state in zip(ids, ("normal", "pushed", "disabled", "hover")):
            r.append((rid, lambda g=sign, s=state: sign_button(g, s)))
    return r


def main():
    skin.write_rows(rows())


if __name__ == "__main__":
    main()
