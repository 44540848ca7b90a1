#!/usr/bin/env python3
"""Draws the capture window's own bitmaps, one BMP per resource id under bitmaps/: the dark
fields behind its digit figures (time code, recordable time, free space, recording date),
the captions over them, the disk gauge in nine steps (0 to 8 eighths used) and the top end
of the panel bar on the right. Everything is drawn from simple shapes and a small pixel
font, so the output is the same on every run.

usage: make_capture_bitmaps.py --out DIR
"""
import argparse
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "skin"))
sys.path.insert(0, os.path.join(HERE, "..", "workflow"))
import make_skin_assets as skin  # noqa: E402
import make_preview_assets as preview  # noqa: E402

Canvas = skin.Canvas

FIELD = (0x14, 0x1C, 0x24)        # behind the digits
FIELD_RIM = (0x3A, 0x4A, 0x5A)
CONSOLE = (0x2C, 0x33, 0x3C)      # the dark console the captions sit on
CAPTION = (0xC8, 0xD6, 0xE4)
GAUGE_FREE = (0x5E, 0xC8, 0x6E)
GAUGE_USED = (0xE0, 0x6A, 0x4E)
GAUGE_RIM = (0xD0, 0xDA, 0xE4)

# Capitals of a 5 x 7 pixel font: only the letters the captions use.
FONT = {
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "B": ["XXXX.", "X...X", "X...X", "XXXX.", "X...X", "X...X", "XXXX."],
    "C": [".XXX.", "X...X", "X....", "X....", "X....", "X...X", ".XXX."],
    "D": ["XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "F": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "X...."],
    "G": [".XXX.", "X...X", "X....", "X.XXX", "X...X", "X...X", ".XXX."],
    "I": [".XXX.", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "M": ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "P": ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "S": [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "N": ["X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"],
    "U": ["X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "V": ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "Y": ["X...X", "X...X", ".X.X.", "..X..", "..X..", "..X..", "..X.."],
    "H": ["X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "-": [".....", ".....", ".....", "XXXXX", ".....", ".....", "....."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


def text(c, x, y, words, colour):
    for ch in words:
        for row, line in enumerate(FONT[ch]):
            for col, bit in enumerate(line):
                if bit == "X":
                    c.set(x + col, y + row, colour)
        x += 6
    return x


def caption(w, h, words):
    """A caption on the console's colour, left-aligned and centred in height."""
    c = Canvas(w, h, CONSOLE)
    text(c, 0, (h - 7) // 2, words, CAPTION)
    return c


def field(w, h):
    """A sunken dark field for digits: a rim, a darker inside."""
    c = Canvas(w, h, FIELD)
    c.rect(0, 0, w, 1, FIELD_RIM)
    c.rect(0, h - 1, w, h, FIELD_RIM)
    c.rect(0, 0, 1, h, FIELD_RIM)
    c.rect(w - 1, 0, w, h, FIELD_RIM)
    return c


def gauge(eighths):
    """The disk as a round dial, 92 x 73: the used eighths filled clockwise from the top,
    the free part green, on the console's colour."""
    w, h = 92, 73
    c = Canvas(w, h, CONSOLE)
    cx, cy, r = w / 2 - 0.5, h / 2 - 0.5, 32
    for y in range(h):
        for x in range(w):
            dx, dy = x - cx, y - cy
            d = math.hypot(dx, dy)
            if d > r + 0.5:
                continue
            if d > r - 2:
                c.set(x, y, GAUGE_RIM)
                continue
            if d < 7:
                c.set(x, y, CONSOLE)
                continue
            # Angle clockwise from twelve o'clock, 0 to 1.
            turn = (math.atan2(dx, -dy) / (2 * math.pi)) % 1.0
            c.set(x, y, GAUGE_USED if turn < eighths / 8.0 else GAUGE_FREE)
    # Eight spokes mark the eighths.
    for k in range(8):
        a = 2 * math.pi * k / 8
        for t in range(7, r - 1):
            c.set(int(round(cx + t * math.sin(a))), int(round(cy - t * math.cos(a))), CONSOLE)
    return c


# ---- the DV panel's buttons ----------------------------------------------------------------------
BUTTON_FACE = {
    "normal": ((0xE9, 0xEE, 0xF4), (0xB4, 0xC0, 0xCE), (0x2C, 0x33, 0x3C)),
    "on": ((0xFF, 0xE7, 0x9A), (0xF2, 0xB8, 0x3A), (0x5A, 0x32, 0x00)),
    "pushed": ((0xA8, 0xB6, 0xC6), (0xD8, 0xE0, 0xEA), (0x1B, 0x3F, 0x6E)),
    "disabled": ((0xE4, 0xE6, 0xE8), (0xD0, 0xD3, 0xD6), (0xA0, 0xA4, 0xA8)),
    "hover": ((0xF7, 0xFB, 0xFF), (0xC4, 0xDC, 0xF4), (0x1B, 0x3F, 0x6E)),
}
RIM = (0x55, 0x60, 0x6E)


def inside_shape(x, y, w, h, size=None):
    """A rounded button centred in its w x h place: a circle of `size` (diameter) for the
    dial's buttons, which stand close together, or a capsule of size (width, height)."""
    if size is None:
        sw, sh = w, h
    elif isinstance(size, tuple):
        sw, sh = size
    else:
        sw = sh = size
    left, top = (w - sw) / 2.0, (h - sh) / 2.0
    px, py = x + 0.5 - left, y + 0.5 - top
    r = min(sw, sh) / 2.0
    cx = min(max(px, r), sw - r)
    cy = min(max(py, r), sh - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= (r - 0.5) ** 2


def triangle(c, x0, y0, x1, y1, pointing_right, colour):
    """A filled triangle in the box (x0, y0)-(x1, y1) pointing left or right."""
    for y in range(y0, y1):
        t = abs((y + 0.5) - (y0 + y1) / 2.0) / ((y1 - y0) / 2.0)
        width = int(round((x1 - x0) * (1 - t)))
        if pointing_right:
            c.rect(x0, y, x0 + width, y + 1, colour)
        else:
            c.rect(x1 - width, y, x1, y + 1, colour)


def symbol(c, w, h, kind, colour):
    s = 14 if kind != "play" else 20  # symbol height
    cx, cy = w // 2, h // 2
    top, bottom = cy - s // 2, cy - s // 2 + s
    half = s * 2 // 3
    bar = max(2, s // 5)
    if kind == "rewind":
        triangle(c, cx - half, top, cx, bottom, False, colour)
        triangle(c, cx, top, cx + half, bottom, False, colour)
    elif kind == "fast_forward":
        triangle(c, cx - half, top, cx, bottom, True, colour)
        triangle(c, cx, top, cx + half, bottom, True, colour)
    elif kind == "stop":
        c.rect(cx - s // 2, top, cx - s // 2 + s, bottom, colour)
    elif kind == "play":
        triangle(c, cx - half // 2 - 1, top - 2, cx + half - 1, bottom + 2, True, colour)
    elif kind == "reverse_play":
        triangle(c, cx - half, top, cx, bottom, False, colour)
        c.rect(cx + 2, top, cx + 2 + bar, bottom, colour)
        c.rect(cx + 4 + bar, top, cx + 4 + 2 * bar, bottom, colour)
    elif kind == "forward_play":
        c.rect(cx - 4 - 2 * bar, top, cx - 4 - bar, bottom, colour)
        c.rect(cx - 2 - bar, top, cx - 2, bottom, colour)
        triangle(c, cx, top, cx + half, bottom, True, colour)
    elif kind == "frame_back":
        c.rect(cx - half // 2 - bar - 1, top, cx - half // 2 - 1, bottom, colour)
        triangle(c, cx - half // 2, top, cx + half // 2, bottom, False, colour)
    elif kind == "frame_forward":
        triangle(c, cx - half // 2, top, cx + half // 2, bottom, True, colour)
        c.rect(cx + half // 2 + 1, top, cx + half // 2 + 1 + bar, bottom, colour)
    elif kind == "pause":
        c.rect(cx - 2 * bar, top, cx - bar, bottom, colour)
        c.rect(cx + bar, top, cx + 2 * bar, bottom, colour)


def round_button(w, h, state, kind=None, words=None, size=None):
    """A rounded button face on the panel's colour, lit from above, with a symbol or words."""
    light, dark, ink = BUTTON_FACE[state]
    c = Canvas(w, h, PANEL)
    for y in range(h):
        t = y / max(1, h - 1)
        colour = tuple(int(light[i] + (dark[i] - light[i]) * t) for i in range(3))
        for x in range(w):
            if inside_shape(x, y, w, h, size):
                edge = not (inside_shape(x - 1, y, w, h, size) and inside_shape(x + 1, y, w, h, size) and
                            inside_shape(x, y - 1, w, h, size) and inside_shape(x, y + 1, w, h, size))
                c.set(x, y, RIM if edge else colour)
    if kind:
        symbol(c, w, h, kind, ink)
    if words:
        width = len(words) * 6 - 1
        text(c, (w - width) // 2, (h - 7) // 2, words, ink)
    return c


def shape_mask(w, h, size=None):
    c = Canvas(w, h, (0, 0, 0))
    for y in range(h):
        for x in range(w):
            if inside_shape(x, y, w, h, size):
                c.set(x, y, (255, 255, 255))
    return c


PANEL = (0xF4, 0xF4, 0xF2)

# Transport buttons: symbol, size, then the normal, lit, pushed, disabled, hover and mask ids.
TRANSPORT = [
    ("rewind", 69, 69, 28080, 15558, 28081, 28083, 28082, 28084),
    ("stop", 52, 74, 28085, 0, 28086, 28088, 28087, 28089),
    ("fast_forward", 69, 69, 28090, 15554, 28091, 28093, 28092, 28094),
    ("reverse_play", 74, 52, 28095, 15559, 28096, 28098, 28097, 28099),
    ("play", 64, 64, 28100, 15556, 28101, 28103, 28102, 28104),
    ("forward_play", 74, 52, 28105, 15557, 28106, 28108, 28107, 28109),
    ("frame_back", 69, 69, 28110, 0, 28111, 28113, 28112, 28114),
    ("pause", 52, 74, 28115, 15555, 28116, 28118, 28117, 28119),
    ("frame_forward", 69, 69, 28120, 0, 28121, 28123, 28122, 28124),
]

# Mode buttons (77 x 44): words, then normal, selected, disabled, disabled-selected, hover,
# hover-selected and mask ids.
MODES = [
    ("MANUAL", 28125, 28126, 28143, 28148, 28129, 28228, 28131),
    ("IN-OUT", 28132, 28133, 28145, 28146, 28135, 28227, 15763),
    ("EASY", 28137, 28138, 28144, 28147, 28140, 28226, 28142),
]


def panel_header():
    """The DV panel's header plate, 279 x 86: a dark caption band with a tape cassette; its
    lower part is the panel's colour, where the top buttons of the dial stand."""
    w, h = 279, 86
    c = Canvas(w, h, PANEL)
    band = 50
    c.rect(0, 0, w, band, CONSOLE)
    c.rect(0, band - 1, w, band, FIELD_RIM)
    # The cassette.
    c.rect(14, 8, 74, 42, (0x50, 0x5A, 0x66))
    c.rect(19, 13, 69, 28, (0xD8, 0xDE, 0xE6))
    for cx in (31, 57):
        c.disc(cx, 20, 5, (0x2C, 0x33, 0x3C))
        c.disc(cx, 20, 2, (0xD8, 0xDE, 0xE6))
    c.rect(27, 32, 61, 40, (0x3A, 0x44, 0x50))
    text(c, 90, 14, "DV DECK", CAPTION)
    text(c, 90, 28, "TAPE CAPTURE", (0x8F, 0xA6, 0xBC))
    return c


def panel_bitmaps():
    b = {15762: panel_header()}
    # The dial's places overlap: each button is a circle in the middle of its place, 42 across
    # (play 60), so that neighbours stay apart.
    for kind, w, h, normal, lit, pushed, disabled, hover, mask in TRANSPORT:
        size = 60 if kind == "play" else 42
        b[normal] = round_button(w, h, "normal", kind, size=size)
        if lit:
            b[lit] = round_button(w, h, "on", kind, size=size)
        b[pushed] = round_button(w, h, "pushed", kind, size=size)
        b[disabled] = round_button(w, h, "disabled", kind, size=size)
        b[hover] = round_button(w, h, "hover", kind, size=size)
        b[mask] = shape_mask(w, h, size)
    # The mode buttons' places overlap too: a 60 x 28 capsule in the middle of each.
    for words, normal, on, disabled, disabled_on, hover, hover_on, mask in MODES:
        cap = (60, 28)
        b[normal] = round_button(77, 44, "normal", words=words, size=cap)
        b[on] = round_button(77, 44, "on", words=words, size=cap)
        b[disabled] = round_button(77, 44, "disabled", words=words, size=cap)
        b[disabled_on] = round_button(77, 44, "disabled", words=words, size=cap)
        b[hover] = round_button(77, 44, "hover", words=words, size=cap)
        b[hover_on] = round_button(77, 44, "on", words=words, size=cap)
        b[mask] = shape_mask(77, 44, cap)
    return b


# ---- the TV tuner panel ----------------------------------------------------------------------------
DIGITS = {  # 3 x 5 digits for the channel buttons' numbers
    "0": ["XXX", "X.X", "X.X", "X.X", "XXX"], "1": [".X.", "XX.", ".X.", ".X.", "XXX"],
    "2": ["XXX", "..X", "XXX", "X..", "XXX"], "3": ["XXX", "..X", "XXX", "..X", "XXX"],
    "4": ["X.X", "X.X", "XXX", "..X", "..X"], "5": ["XXX", "X..", "XXX", "..X", "XXX"],
    "6": ["XXX", "X..", "XXX", "X.X", "XXX"], "7": ["XXX", "..X", "..X", "..X", "..X"],
    "8": ["XXX", "X.X", "XXX", "X.X", "XXX"], "9": ["XXX", "X.X", "XXX", "..X", "XXX"],
}


def big_number(c, x, y, number, colour, scale=3):
    for ch in number:
        for row, line in enumerate(DIGITS[ch]):
            for col, bit in enumerate(line):
                if bit == "X":
                    c.rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, colour)
        x += 4 * scale
    return x


def key_face(w, h, state, draw):
    """A square key with rounded corners, lit from above; `draw` puts its symbol on it."""
    light, dark, ink = BUTTON_FACE[state]
    c = Canvas(w, h, PANEL)
    r = 6
    for y in range(h):
        t = y / max(1, h - 1)
        colour = tuple(int(light[i] + (dark[i] - light[i]) * t) for i in range(3))
        for x in range(w):
            cx = min(max(x, r), w - 1 - r)
            cy = min(max(y, r), h - 1 - r)
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if d2 <= r * r:
                c.set(x, y, RIM if d2 > (r - 1) ** 2 or x in (0, w - 1) or y in (0, h - 1) else colour)
    draw(c, ink)
    return c


def key_mask(w, h):
    c = Canvas(w, h, (0, 0, 0))
    r = 6
    for y in range(h):
        for x in range(w):
            cx = min(max(x, r), w - 1 - r)
            cy = min(max(y, r), h - 1 - r)
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                c.set(x, y, (255, 255, 255))
    return c


def tuner_bitmaps():
    b = {}
    states = ("normal", "pushed", "hover", "disabled")  # the order of the ids from F
    for n in range(1, 13):
        first = 28006 if n == 1 else 28011 + 4 * (n - 2)
        digits = str(n)
        width = len(digits) * 12 - 3

        def number(c, ink, digits=digits, width=width):
            big_number(c, (68 - width) // 2, (54 - 15) // 2, digits, ink)
        for k, state in enumerate(states):
            b[first + k] = key_face(68, 54, state, number)

    def plus(c, ink):
        c.rect(14, 17, 28, 19, ink)
        c.rect(20, 11, 22, 25, ink)

    def minus(c, ink):
        c.rect(14, 17, 28, 19, ink)
    for base, draw in ((28055, plus), (28060, minus)):
        for k, state in enumerate(("normal", "pushed", "hover", "disabled")):
            b[base + k] = key_face(42, 36, state, draw)
        b[base + 4] = key_mask(42, 36)

    def auto(c, ink):
        text(c, (100 - 23) // 2, 12, "AUTO", ink)
        text(c, (100 - 29) // 2, 26, "SCAN", ink)
    for k, state in enumerate(("normal", "pushed", "hover", "disabled")):
        b[28075 + k] = key_face(100, 46, state, auto)
    b[28079] = key_mask(100, 46)

    # The display: a dark screen with the caption "CH" left of the digits and "VOL" over the bar.
    d = Canvas(213, 97, PANEL)
    d.rect(0, 0, 213, 97, FIELD_RIM)
    d.rect(2, 2, 211, 95, FIELD)
    text(d, 70, 34, "CH", CAPTION)
    text(d, 40, 63, "VOL", CAPTION)
    b[28161] = d
    b[28163] = caption_on(60, 12, "CHANNEL")
    b[28162] = caption_on(54, 12, "VOLUME")
    b[15829] = Canvas(42, 31, FIELD)
    for step in range(11):
        bar = Canvas(98, 8, FIELD)
        for k in range(10):
            x = 1 + k * 10
            bar.rect(x, 1, x + 8, 7, GAUGE_FREE if k < step else FIELD_RIM)
        b[28215 + step] = bar
    return b


def caption_on(w, h, words):
    c = Canvas(w, h, PANEL)
    text(c, 0, (h - 7) // 2, words, (0x3A, 0x44, 0x50))
    return c


# ---- the capture window's buttons -------------------------------------------------------------------
def window_bitmaps():
    b = {}

    def gear(c, ink):
        c.disc(13, 13, 8, ink)
        c.disc(13, 13, 3, BUTTON_FACE["normal"][0])
        for dx, dy in ((0, -10), (0, 10), (-10, 0), (10, 0)):
            c.rect(13 + dx - 2 if dx else 11, 13 + dy - 2 if dy else 11, 13 + dx + 2 if dx else 15,
                   13 + dy + 2 if dy else 15, ink)
    for k, state in zip((15751, 15753, 15752, 15754), ("normal", "pushed", "disabled", "hover")):
        b[k] = key_face(27, 27, state, gear)

    def record(c, ink):
        c.disc(57, 22, 13, (0xD8, 0x30, 0x30))
        c.disc(57, 22, 5, (0xF6, 0xA0, 0xA0))

    def stop(c, ink):
        c.rect(46, 11, 68, 33, (0x30, 0x40, 0x58))
    for base, draw in ((28149, record), (28154, stop)):
        for k, state in enumerate(("normal", "pushed", "hover", "disabled")):
            b[base + k] = round_button(114, 76, state, size=(110, 72))
            draw(b[base + k], None)
    b[28153] = shape_mask(114, 76, (110, 72))

    def cross(c, ink):
        for i in range(7, 16):
            c.rect(i, i, i + 2, i + 1, ink)
            c.rect(21 - i, i, 23 - i, i + 1, ink)
    for k, state in zip((15720, 15722, 15721), ("normal", "pushed", "hover")):
        b[k] = key_face(23, 23, state, cross)
    return b


# ---- the wizard's DV capture page -------------------------------------------------------------------
CREAM = (0xFF, 0xFB, 0xCC)       # the wizard pages' background
LABEL_FACE = (0x2A, 0x4C, 0x8C)

# The page's seven transport buttons (36 x 30) in the page's order, each with its normal,
# hover, pushed and disabled face ids; one mask serves them all.
PAGE_TRANSPORT = [
    ("play", 28254, 28255, 28256, 28257),
    ("pause", 28258, 28259, 28260, 28261),
    ("stop", 28262, 28263, 28264, 28265),
    ("rewind", 28266, 28267, 28268, 28269),
    ("fast_forward", 28271, 28272, 28273, 28274),
    ("frame_back", 28275, 28276, 28277, 28278),
    ("frame_forward", 28279, 28280, 28281, 28282),
]
PAGE_TRANSPORT_MASK = 28283


def usage_label():
    """The picture label beside the page's medium list: "USAGE" on a dark capsule."""
    w, h = 76, 20
    c = Canvas(w, h, CREAM)
    for y in range(h):
        for x in range(w):
            if inside_shape(x, y, w, h, (74, 18)):
                c.set(x, y, LABEL_FACE)
    text(c, (w - (5 * 6 - 1)) // 2, (h - 7) // 2, "USAGE", (0xFF, 0xFF, 0xFF))
    return c


def page_bitmaps():
    b = {15582: usage_label()}
    for kind, *ids in PAGE_TRANSPORT:
        for k, state in zip(ids, ("normal", "hover", "pushed", "disabled")):
            face = round_button(36, 30, state, size=(34, 28))
            b[k] = Canvas(36, 30, CREAM)
            # The face on the page's colour instead of the panel's.
            for y in range(30):
                for x in range(36):
                    b[k].set(x, y, face.px[y * 36 + x] if inside_shape(x, y, 36, 30, (34, 28)) else CREAM)
            symbol(b[k], 36, 30, kind, BUTTON_FACE[state][2])
    b[PAGE_TRANSPORT_MASK] = shape_mask(36, 30, (34, 28))
    return b


def bitmaps():
    b = {
        15783: field(240, 31),     # time code
        15785: field(133, 18),     # recordable time
        15786: field(77, 18),      # free space
        15787: field(194, 15),     # recording date
        15894: caption(165, 10, "FREE SPACE"),
        15895: caption(22, 13, "GB"),
        15896: caption(131, 10, "RECORDABLE TIME"),
        15897: caption(114, 9, "TIME CODE"),
        # The panel bar's top end, the same shape as the preview remote's.
        28160: preview.remote_cap(274, 12, True),
    }
    for k in range(9):
        b[28206 + k] = gauge(k)
    b.update(panel_bitmaps())
    b.update(tuner_bitmaps())
    b.update(window_bitmaps())
    b.update(page_bitmaps())
    return b


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    folder = os.path.join(args.out, "bitmaps")
    os.makedirs(folder, exist_ok=True)
    for number, canvas in bitmaps().items():
        with open(os.path.join(folder, "%d.bmp" % number), "wb") as f:
            f.write(canvas.bmp())


if __name__ == "__main__":
    main()
