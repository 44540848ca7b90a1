#!/usr/bin/env python3
"""Draws the preview player's own bitmaps: the remote control's buttons (each with its state
faces and its mask), the remote's body bar, the right end of the counter console and the
captions over the counters, one BMP file per resource id under bitmaps/.

The canvas and the button faces are the skin pack's (assets/skin/make_skin_assets.py), so the
player matches the rest of the program. The output is the same bytes on every run.

usage: make_preview_assets.py --out DIR [--rows]
  --out   folder that receives bitmaps/<id>.bmp
  --rows  print the resource rows (one per id) for the workflow folder's bitmap table
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin"))
import make_skin_assets as skin  # noqa: E402

INK = (0x1B, 0x3F, 0x6E)
INK_DISABLED = (0x8A, 0x8A, 0x8A)
BODY = (0xD5, 0xDA, 0xE2)        # the remote's body
BODY_EDGE = (0x6B, 0x76, 0x86)
LABEL = (0x2B, 0x32, 0x3C)
CONSOLE_TEXT = (0xC8, 0xD6, 0xE6)
LIT = {"play": ((0xC8, 0xF5, 0xC0), (0x3A, 0x9A, 0x4A)), "pause": ((0xFF, 0xEC, 0xB0), (0xE8, 0x9A, 0x2C))}

# Upper-case letters for the captions, 5 x 7 cells.
FONT = {
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "C": [".XXXX", "X....", "X....", "X....", "X....", "X....", ".XXXX"],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "H": ["X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "I": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "M": ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
    "N": ["X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "P": ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "U": ["X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "V": ["X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


def text_width(text):
    return len(text) * 7 - 1


def caps(c, x, y, text, colour):
    """Bold upper-case text (each stroke doubled to the right) with its top left at (x, y)."""
    for ch in text:
        for row, line in enumerate(FONT[ch]):
            for col, bit in enumerate(line):
                if bit == "X":
                    c.rect(x + col, y + row, x + col + 2, y + row + 1, colour)
        x += 7


def caption(w, h, text, paper, ink):
    c = skin.Canvas(w, h, paper)
    caps(c, 0, (h - 7) // 2, text, ink)
    return c


# ---- shapes ----------------------------------------------------------------------------------

# The cursor keys form a ring around the enter button: each key is a quarter of the ring, so
# the keys neither overlap one another nor the buttons beside them. Positions are the panel's
# client pixels where the player places each button.
RING_CENTRE = (829 + 37.5, 188 + 37.5)
RING_OUTER, RING_INNER, RING_GAP = 105.0, 42.0, 2.0
PLACES = {"up": (796, 119), "left": (760, 155), "right": (913, 155), "down": (796, 271), "stop": (761, 313),
          "pause": (901, 313)}
DIRECTIONS = {"up": (0, -1), "down": (0, 1), "left": (-1, 0), "right": (1, 0)}


def in_ring_quarter(kind, x, y):
    px, py = PLACES[kind]
    dx, dy = px + x + 0.5 - RING_CENTRE[0], py + y + 0.5 - RING_CENTRE[1]
    d = (dx * dx + dy * dy) ** 0.5
    if not (RING_INNER <= d <= RING_OUTER):
        return False
    ux, uy = DIRECTIONS[kind]
    along = dx * ux + dy * uy
    across = abs(dx * uy - dy * ux)
    return along - across >= RING_GAP


def inside(shape, x, y, w, h):
    if shape == "disc":
        rx, ry = w / 2, h / 2
        return ((x + 0.5 - rx) / rx) ** 2 + ((y + 0.5 - ry) / ry) ** 2 <= 1.0
    if isinstance(shape, tuple) and shape[0] == "ring":
        return in_ring_quarter(shape[1], x, y)
    if isinstance(shape, tuple) and shape[0] == "notched":
        # A rounded box with the ring's outline cut out of its corner.
        px, py = PLACES[shape[1]]
        dx, dy = px + x + 0.5 - RING_CENTRE[0], py + y + 0.5 - RING_CENTRE[1]
        if dx * dx + dy * dy < (RING_OUTER + 3) ** 2:
            return False
        shape = shape[2]
    r = shape  # a corner radius
    cx = min(max(x, r), w - 1 - r)
    cy = min(max(y, r), h - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r + 0.5


def shape_mask(w, h, shape):
    c = skin.Canvas(w, h, skin.BLACK)
    for y in range(h):
        for x in range(w):
            if inside(shape, x, y, w, h):
                c.set(x, y, skin.WHITE)
    return c


def face(w, h, state, shape, lit=None):
    """A shaded face inside the shape with a dark outline along its edge; black outside."""
    if lit and state == "on":
        c = skin.Canvas(w, h)
        c.vgradient(0, 0, w, h, lit[0], lit[1])
    else:
        c = skin.button(w, h, state)
    edge = INK_DISABLED if state == "disabled" else INK
    for y in range(h):
        for x in range(w):
            if not inside(shape, x, y, w, h):
                c.set(x, y, skin.BLACK)
            elif any(not inside(shape, x + dx, y + dy, w, h) or not (0 <= x + dx < w and 0 <= y + dy < h)
                     for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                c.set(x, y, edge)
    return c


# ---- glyphs ----------------------------------------------------------------------------------

def triangle(c, cx, cy, size, direction, colour):
    """A filled triangle pointing `direction`, `size` pixels from base to tip, centred."""
    for i in range(size):
        half = (size - i) * 0.8
        if direction in ("left", "right"):
            x = cx - size // 2 + i if direction == "right" else cx + size // 2 - i
            c.rect(x, round(cy - half), x + 1, round(cy + half) + 1, colour)
        else:
            y = cy - size // 2 + i if direction == "down" else cy + size // 2 - i
            c.rect(round(cx - half), y, round(cx + half) + 1, y + 1, colour)


def glyph(c, kind, state):
    w, h = c.w, c.h
    ink = INK_DISABLED if state == "disabled" else INK
    s = 1 if state == "pushed" else 0
    cx, cy = w // 2 + s, h // 2 + s
    if kind in ("up", "down", "left", "right"):
        # In the middle of the key's quarter of the ring.
        px, py = PLACES[kind]
        ux, uy = DIRECTIONS[kind]
        mid = (RING_OUTER + RING_INNER) / 2
        gx = round(RING_CENTRE[0] + ux * mid - px) + s
        gy = round(RING_CENTRE[1] + uy * mid - py) + s
        triangle(c, gx, gy, 14, kind, ink)
    elif kind == "enter":
        caps(c, cx - text_width("ENTER") // 2, cy - 3, "ENTER", ink)
    elif kind in ("previous", "next"):
        d = "left" if kind == "previous" else "right"
        sign = -1 if kind == "previous" else 1
        triangle(c, cx - 6 * sign, cy, 12, d, ink)
        triangle(c, cx + 5 * sign, cy, 12, d, ink)
        bar = cx + 12 * sign
        c.rect(min(bar, bar + 2 * sign), cy - 9, max(bar, bar + 2 * sign) + 1, cy + 10, ink)
    elif kind == "menu":
        for row in (-5, 0, 5):
            c.rect(cx - 12, cy + row - 1, cx + 12, cy + row + 1, ink)
    elif kind == "play":
        triangle(c, cx + 1, cy, 16, "right", ink)
    elif kind == "pause":
        c.rect(cx - 9, cy - 11, cx - 3, cy + 12, ink)
        c.rect(cx + 3, cy - 11, cx + 9, cy + 12, ink)
    elif kind == "stop":
        c.rect(cx - 10, cy - 10, cx + 11, cy + 11, ink)
    elif kind in ("minus", "plus"):
        c.rect(cx - 6, cy - 1, cx + 7, cy + 2, ink)
        if kind == "plus":
            c.rect(cx - 1, cy - 6, cx + 2, cy + 7, ink)


# ---- the buttons -------------------------------------------------------------------------------
# Each: kind, size, shape, then the ids of its faces by state and of its mask.
BUTTONS = [
    ("up", 141, 61, ("ring", "up"), {"normal": 15394, "pushed": 15395, "disabled": 15391, "hover": 15392}, 15393),
    ("left", 61, 141, ("ring", "left"), {"normal": 15399, "pushed": 15400, "disabled": 15396, "hover": 15397}, 15398),
    ("enter", 75, 75, "disc", {"normal": 15389, "pushed": 15390, "disabled": 15386, "hover": 15387}, 15388),
    ("right", 61, 141, ("ring", "right"), {"normal": 15409, "pushed": 15410, "disabled": 15406, "hover": 15407}, 15408),
    ("down", 141, 62, ("ring", "down"), {"normal": 15404, "pushed": 15405, "disabled": 15401, "hover": 15402}, 15403),
    ("previous", 96, 58, 12, {"normal": 15384, "pushed": 15385, "disabled": 15381, "hover": 15382}, 15383),
    ("next", 96, 58, 12, {"normal": 15379, "pushed": 15380, "disabled": 15376, "hover": 15377}, 15378),
    ("menu", 81, 21, 6, {"normal": 15374, "pushed": 15375, "disabled": 15371, "hover": 15372}, 15373),
    ("play", 83, 37, 10, {"normal": 15419, "on": 15563, "pushed": 15420, "disabled": 15416, "hover": 15417}, 15418),
    ("pause", 72, 60, ("notched", "pause", 12), {"normal": 15414, "on": 15562, "pushed": 15415, "disabled": 15411, "hover": 15412}, 15413),
    ("stop", 72, 60, ("notched", "stop", 12), {"normal": 15424, "pushed": 15425, "disabled": 15421, "hover": 15422}, 15423),
    ("minus", 22, 52, 6, {"normal": 15437, "pushed": 15431, "disabled": 15427, "hover": 15428}, 15429),
    ("plus", 22, 52, 6, {"normal": 15435, "pushed": 15436, "disabled": 15432, "hover": 15433}, 15434),
]


def button_rows():
    r = []
    for kind, w, h, shape, faces, mask in BUTTONS:
        for state, rid in faces.items():
            def draw(kind=kind, w=w, h=h, shape=shape, state=state):
                c = face(w, h, state, shape, LIT.get(kind))
                glyph(c, kind, state)
                return c
            r.append((rid, draw))
        r.append((mask, lambda w=w, h=h, shape=shape: shape_mask(w, h, shape)))
    return r


# ---- bars and captions ------------------------------------------------------------------------

def remote_cap(w, h, top):
    """The remote's rounded top or bottom end, as wide as the bar; outside its corners the
    colour of the panel's body band where the end stands."""
    c = skin.Canvas(w, h, (0xF6, 0xF7, 0xF9) if top else (0xCA, 0xD2, 0xDD))
    r = 10
    for y in range(h):
        for x in range(w):
            yy = y if top else h - 1 - y
            cx = min(max(x, r), w - 1 - r)
            cy = max(yy, r)
            d2 = (x - cx) ** 2 + (yy - cy) ** 2
            if d2 <= r * r:
                edge = d2 > (r - 1.5) ** 2 or yy == 0
                c.set(x, y, BODY_EDGE if edge or x in (0, w - 1) else BODY)
    return c


def remote_middle(w):
    c = skin.Canvas(w, 1, BODY)
    c.set(0, 0, BODY_EDGE)
    c.set(w - 1, 0, BODY_EDGE)
    c.set(1, 0, skin.WHITE)
    return c


def rows():
    r = button_rows()
    # The remote's body: a vertical bar of a top cap, a middle row and a bottom cap, 274 wide.
    r.append((15784, lambda: remote_cap(274, 12, True)))
    r.append((15761, lambda: remote_middle(274)))
    r.append((15760, lambda: remote_cap(274, 12, False)))
    # The counter console's right half (its left half is the skin pack's): its middle column
    # (also its left end) and its rounded right end.
    r.append((15776, lambda: skin.console_piece(1, 147, "middle")))
    r.append((15777, lambda: skin.console_piece(10, 147, "right")))
    # The captions over the counters (on the console) and over the Top and Menu buttons (on
    # the remote).
    r.append((15899, lambda: caption(41, 10, "TITLE", skin.CONSOLE, CONSOLE_TEXT)))
    r.append((15898, lambda: caption(71, 10, "CHAPTER", skin.CONSOLE, CONSOLE_TEXT)))
    r.append((15900, lambda: caption(101, 10, "TIME", skin.CONSOLE, CONSOLE_TEXT)))
    r.append((15439, lambda: caption(62, 10, "TOP MENU", BODY, LABEL)))
    r.append((15438, lambda: caption(78, 9, "ROOT MENU", BODY, LABEL)))
    return r


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--rows", action="store_true")
    opts = parser.parse_args()
    seen = set()
    for rid, draw in rows():
        if rid in seen:
            raise SystemExit("id %d listed twice" % rid)
        seen.add(rid)
        skin.write(os.path.join(opts.out, "bitmaps", "%d.bmp" % rid), draw().bmp())
        if opts.rows:
            print('{%d, "bitmaps/%d.bmp"},' % (rid, rid))


if __name__ == "__main__":
    main()
