#!/usr/bin/env python3
"""Draws authorstudio's skin: the skin sheet authorstudio2_res.bmp with its index
authorstudio2_res.ini, and one BMP file per bitmap resource id under bitmaps/.

Everything is drawn here from simple shapes (gradients, bevels, glyphs), so the output is
the same bytes on every run. The id tables below are the data: a later window adds its
bitmaps by adding rows.

usage: make_skin_assets.py --out DIR [--program-dir DIR] [--inc FILE]
  --out          folder that receives bitmaps/<id>.bmp and the skin sheet files
  --program-dir  also copy the skin sheet files there (beside the program)
  --inc          write the resource rows (one per id) to this include file
"""
import argparse
import math
import os
import struct

# ---- colours of the look ------------------------------------------------------------------
PANEL = (0xEB, 0xEB, 0xEB)
DARK = (0x55, 0x55, 0x55)
BOX_LINE = (0x37, 0x35, 0x35)
FRAME_BLUE = (0xA9, 0x80, 0x40)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
GREEN_KEY = (0, 255, 0)
ACCENT = (0x2E, 0x6D, 0xB4)
ACCENT_DARK = (0x1B, 0x3F, 0x6E)
WARM = (0xE8, 0x9A, 0x2C)
GREY_INK = (0x8A, 0x8A, 0x8A)  # a symbol's colour on a disabled face


class Canvas:
    def __init__(self, w, h, colour=WHITE):
        self.w, self.h = w, h
        self.px = [list(colour) for _ in range(w * h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = list(c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x] = list(c)

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0 + 1, c)
        self.rect(x0, y1 - 1, x1, y1, c)
        self.rect(x0, y0, x0 + 1, y1, c)
        self.rect(x1 - 1, y0, x1, y1, c)

    def vgradient(self, x0, y0, x1, y1, top, bottom):
        span = max(1, y1 - y0 - 1)
        for y in range(y0, y1):
            t = (y - y0) / span
            c = tuple(int(top[i] + (bottom[i] - top[i]) * t + 0.5) for i in range(3))
            self.rect(x0, y, x1, y + 1, c)

    def hgradient(self, x0, y0, x1, y1, left, right):
        span = max(1, x1 - x0 - 1)
        for x in range(x0, x1):
            t = (x - x0) / span
            c = tuple(int(left[i] + (right[i] - left[i]) * t + 0.5) for i in range(3))
            self.rect(x, y0, x + 1, y1, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r, width, c):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if r - width <= d <= r:
                    self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def blit(self, other, x0, y0):
        for y in range(other.h):
            for x in range(other.w):
                self.set(x0 + x, y0 + y, other.px[y * other.w + x])

    def bmp(self):
        row = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):
            line = bytearray()
            for x in range(self.w):
                r, g, b = self.px[y * self.w + x]
                line += bytes((b, g, r))
            line += b"\0" * (row - self.w * 3)
            data += line
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        return header + info + bytes(data)


# ---- pieces of art --------------------------------------------------------------------------

def bevel(c, x0, y0, x1, y1, light, dark):
    c.rect(x0, y0, x1, y0 + 1, light)
    c.rect(x0, y0, x0 + 1, y1, light)
    c.rect(x0, y1 - 1, x1, y1, dark)
    c.rect(x1 - 1, y0, x1, y1, dark)


def button(w, h, state):
    """A rounded, shaded button face; state: normal, on, pushed, focus, disabled, hover."""
    tops = {"normal": (0xF4, 0xF6, 0xF9), "on": (0xCF, 0xE3, 0xF8), "pushed": (0xB9, 0xC7, 0xD8),
            "focus": (0xE6, 0xF0, 0xFC), "disabled": (0xDD, 0xDD, 0xDD), "hover": (0xFF, 0xF4, 0xDC)}
    bottoms = {"normal": (0xC9, 0xD1, 0xDC), "on": (0x8F, 0xB8, 0xE6), "pushed": (0xE2, 0xE8, 0xEF),
               "focus": (0xB8, 0xCE, 0xEA), "disabled": (0xC4, 0xC4, 0xC4), "hover": (0xF2, 0xC9, 0x7A)}
    c = Canvas(w, h, BLACK)
    c.vgradient(0, 0, w, h, tops[state], bottoms[state])
    edge = (0x8A, 0x8A, 0x8A) if state == "disabled" else ACCENT_DARK
    c.frame(0, 0, w, h, edge)
    if w > 6 and h > 6:
        light, shade = (WHITE, (0x9A, 0xA6, 0xB4)) if state != "pushed" else ((0x9A, 0xA6, 0xB4), WHITE)
        bevel(c, 1, 1, w - 1, h - 1, light, shade)
    for (x, y) in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        c.set(x, y, BLACK)
    return c


def mask(w, h, inset=0):
    """Black outside, white inside: the button's shape (corners cut)."""
    c = Canvas(w, h, BLACK)
    c.rect(inset, inset, w - inset, h - inset, WHITE)
    for (x, y) in ((inset, inset), (w - 1 - inset, inset), (inset, h - 1 - inset), (w - 1 - inset, h - 1 - inset)):
        c.set(x, y, BLACK)
    return c


def gradient_strip(w, h, top, bottom):
    c = Canvas(w, h)
    if w >= h:
        c.hgradient(0, 0, w, h, top, bottom)
        c.vgradient(0, 0, w, h, top, bottom) if h > 1 and w < 4 else None
    else:
        c.vgradient(0, 0, w, h, top, bottom)
    return c


def pane_background(w, h):
    c = Canvas(w, h)
    c.vgradient(0, 0, w, h, (0xF7, 0xF8, 0xFA), (0xD9, 0xDE, 0xE6))
    for y in range(0, h, 6):
        c.rect(0, y, w, y + 1, (0xEE, 0xF0, 0xF4))
    c.frame(0, 0, w, h, DARK)
    return c


def frame_piece(w, h, role):
    """Pieces of the video and panel frames: a dark rim with a blue inner line."""
    c = Canvas(w, h, WHITE)
    c.vgradient(0, 0, w, h, (0x6A, 0x6F, 0x78), (0x3C, 0x40, 0x47)) if "top" in role else \
        c.hgradient(0, 0, w, h, (0x6A, 0x6F, 0x78), (0x3C, 0x40, 0x47))
    if role in ("left",):
        c.rect(w - 2, 0, w - 1, h, FRAME_BLUE)
    if role in ("right",):
        c.rect(1, 0, 2, h, FRAME_BLUE)
    if role.startswith("top"):
        c.rect(0, h - 2, w, h - 1, FRAME_BLUE)
    if role.startswith("bottom"):
        c.rect(0, 1, w, 2, FRAME_BLUE)
    return c


SEGMENTS = {  # seven-segment digits: a b c d e f g
    0: "abcdef", 1: "bc", 2: "abged", 3: "abgcd", 4: "fgbc", 5: "afgcd", 6: "afgedc", 7: "abc", 8: "abcdefg",
    9: "abcfgd", 12: "g",
}


def glyph(cw, ch, n, fg=(0x7C, 0xF0, 0xFF)):
    """One cell of a digit strip; green is transparent."""
    c = Canvas(cw, ch, GREEN_KEY)
    t = max(1, cw // 6)
    x0, x1, y0, ym, y1 = 1, cw - 1, 1, ch // 2, ch - 1
    seg = {
        "a": (x0 + t, y0, x1 - t, y0 + t), "d": (x0 + t, y1 - t, x1 - t, y1), "g": (x0 + t, ym - t // 2 - (t == 1 and 0),
                                                                                  x1 - t, ym - t // 2 + t),
        "f": (x0, y0 + t, x0 + t, ym), "b": (x1 - t, y0 + t, x1, ym), "e": (x0, ym, x0 + t, y1 - t),
        "c": (x1 - t, ym, x1, y1 - t),
    }
    if n in SEGMENTS:
        for s in SEGMENTS[n]:
            c.rect(*seg[s], fg)
    elif n == 10:   # decimal point
        c.rect(cw // 2 - t // 2, y1 - t, cw // 2 - t // 2 + t, y1, fg)
    elif n == 11:   # time-code separator
        c.rect(cw // 2 - t // 2, ch // 3, cw // 2 - t // 2 + t, ch // 3 + t, fg)
        c.rect(cw // 2 - t // 2, 2 * ch // 3, cw // 2 - t // 2 + t, 2 * ch // 3 + t, fg)
    elif n == 14:   # an unlit cell
        for s in "abcdefg":
            c.rect(*seg[s], (0x20, 0x40, 0x48))
    return c


def digit_strip(w, h, cw, count=None):
    c = Canvas(w, h, GREEN_KEY)
    cells = count if count else w // cw
    for n in range(cells):
        c.blit(glyph(cw, h, n), n * cw, 0)
    return c


def icon(kind, selected):
    """16x16 tree icons: folder, film, note, picture, disc, menu (white is transparent)."""
    c = Canvas(16, 16, WHITE)
    base = ACCENT if selected else (0x6C, 0x7A, 0x89)
    if kind == "folder":
        c.rect(1, 4, 7, 6, WARM)
        c.rect(1, 5, 15, 14, WARM if not selected else (0xF5, 0xB8, 0x4D))
        c.frame(1, 5, 15, 14, (0x9A, 0x62, 0x10))
    elif kind == "film":
        c.rect(2, 2, 14, 14, base)
        for y in range(3, 14, 3):
            c.rect(3, y, 4, y + 1, WHITE)
            c.rect(12, y, 13, y + 1, WHITE)
    elif kind == "note":
        c.rect(9, 2, 11, 11, base)
        c.rect(9, 2, 14, 4, base)
        c.disc(7, 11.5, 2.6, base)
    elif kind == "picture":
        c.rect(1, 3, 15, 13, base)
        c.rect(2, 4, 14, 12, (0xBF, 0xE3, 0xFF))
        c.disc(5, 7, 1.5, (0xFF, 0xD2, 0x3F))
        for x in range(2, 14):
            c.rect(x, 12 - min(4, abs(x - 9)), x + 1, 12, (0x3A, 0x9A, 0x4A))
    elif kind == "disc":
        c.disc(7.5, 7.5, 6.5, base)
        c.disc(7.5, 7.5, 1.8, WHITE)
    else:  # menu
        c.rect(2, 2, 14, 14, base)
        for y in (5, 8, 11):
            c.rect(4, y, 12, y + 1, WHITE)
    if selected:
        c.frame(0, 0, 16, 16, ACCENT_DARK)
    return c


def thumbnail(kind):
    """56x42 placeholders of the file lists (white is transparent)."""
    c = Canvas(56, 42, WHITE)
    c.frame(4, 3, 52, 39, (0x9A, 0xA6, 0xB4))
    c.rect(5, 4, 51, 38, (0xE9, 0xEE, 0xF4))
    if kind == "loading":        # a clock over a picture
        c.rect(8, 22, 48, 36, (0x9C, 0xC9, 0x8F))
        c.disc(28, 18, 10, WHITE)
        c.ring(28, 18, 10, 2, ACCENT_DARK)
        c.line(28, 18, 28, 11, ACCENT_DARK)
        c.line(28, 18, 33, 21, ACCENT_DARK)
    elif kind == "unknown":      # a question mark
        c.ring(28, 15, 6, 2, ACCENT_DARK)
        c.rect(20, 10, 24, 16, (0xE9, 0xEE, 0xF4))
        c.rect(27, 20, 30, 27, ACCENT_DARK)
        c.rect(27, 30, 30, 33, ACCENT_DARK)
    elif kind == "sound":        # a note over a disc
        c.disc(24, 24, 12, (0xB6, 0xC2, 0xD0))
        c.disc(24, 24, 3, WHITE)
        c.rect(36, 8, 38, 28, ACCENT_DARK)
        c.rect(36, 8, 44, 11, ACCENT_DARK)
        c.disc(33.5, 28.5, 3.5, ACCENT_DARK)
    else:                        # a calendar
        c.rect(14, 9, 42, 35, WHITE)
        c.rect(14, 9, 42, 15, (0xC8, 0x3C, 0x3C))
        for gx in range(16, 40, 6):
            for gy in range(18, 34, 5):
                c.rect(gx, gy, gx + 3, gy + 2, (0x9A, 0xA6, 0xB4))
    return c


def logo(w, h, title=True):
    c = Canvas(w, h)
    c.vgradient(0, 0, w, h, (0x1B, 0x3F, 0x6E), (0x0B, 0x16, 0x28))
    for i in range(0, w, 9):
        c.line(i, h - 1, min(w - 1, i + h // 2), h // 2, (0x2A, 0x55, 0x8A))
    c.disc(w * 0.78, h * 0.38, min(w, h) * 0.22, (0x3A, 0x7B, 0xC8))
    c.disc(w * 0.78, h * 0.38, min(w, h) * 0.05, (0x0B, 0x16, 0x28))
    if title:
        c.rect(w // 12, h // 3, w // 2, h // 3 + max(2, h // 20), WHITE)
    return c


def slider_bar(w, h):
    c = Canvas(w, h)
    c.vgradient(0, 0, w, h, (0xFF, 0xFB, 0xE6), (0xF6, 0xE3, 0x9C))
    c.frame(0, 0, w, h, (0xC9, 0xA6, 0x3C))
    return c


def slider_part(w, h, role):
    """The pieces of the sliders: a rounded thumb, a bar in three pieces, the channel."""
    groove, edge = (0x9A, 0xA6, 0xB4), ACCENT_DARK
    c = Canvas(w, h, WHITE)
    if role == "thumb":
        c.vgradient(0, 0, w, h, (0xF4, 0xF6, 0xF9), (0x8F, 0xB8, 0xE6))
        c.frame(0, 0, w, h, edge)
        for (x, y) in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
            c.set(x, y, WHITE)
    elif role in ("bar_left", "bar_middle", "bar_right"):
        c.vgradient(0, 0, w, h, (0xE6, 0xEA, 0xF0), (0xC9, 0xD1, 0xDC))
        c.rect(0, 0, w, 1, groove)
        c.rect(0, h - 1, w, h, groove)
        if role == "bar_left":
            c.rect(0, 0, 1, h, groove)
        if role == "bar_right":
            c.rect(w - 1, 0, w, h, groove)
    elif role in ("cap_left", "cap_right", "body"):
        c.rect(0, 0, w, h, (0x3C, 0x40, 0x47))
        c.rect(0, 1, w, h - 1, (0x6A, 0x74, 0x80))
    elif role == "selection":
        c.rect(0, 0, w, h, (0x3C, 0x40, 0x47))
        c.rect(0, 1, w, h - 1, (0xF2, 0xB8, 0x4A))
    else:
        raise ValueError(role)
    return c


def arrow(size, direction):
    c = Canvas(size, size, WHITE)
    mid = size // 2
    for i in range(mid):
        if direction == "up":
            c.rect(mid - i, 3 + i, mid + i + 1, 4 + i, ACCENT_DARK)
        elif direction == "down":
            c.rect(mid - i, size - 4 - i, mid + i + 1, size - 3 - i, ACCENT_DARK)
        elif direction == "left":
            c.rect(3 + i, mid - i, 4 + i, mid + i + 1, ACCENT_DARK)
        else:
            c.rect(size - 4 - i, mid - i, size - 3 - i, mid + i + 1, ACCENT_DARK)
    return c


def step_button(w, h, sign, state):
    """A small square button with a minus or plus sign."""
    c = button(w, h, state)
    mid_x, mid_y = w // 2, h // 2
    shift = 1 if state == "pushed" else 0
    c.rect(3 + shift, mid_y - 1 + shift, w - 3 + shift, mid_y + 1 + shift, ACCENT_DARK)
    if sign == "plus":
        c.rect(mid_x - 1 + shift, 3 + shift, mid_x + 1 + shift, h - 3 + shift, ACCENT_DARK)
    return c


def writing_button(w, h, mark, state):
    """The big Start button of the writing pages: a disc at the left, and a start triangle
    (mark "start") or a stop square (mark "stop") beside it; a pushed face moves its art down
    and right by a pixel."""
    c = button(w, h, state)
    shift = 1 if state == "pushed" else 0
    disabled = state == "disabled"
    # The disc at the left end, the mark at the right end; the middle stays free for a caption
    # (the wizard's writing page writes "書き込み" there).
    cx, cy, r = 14 + (h / 2 - 8) + shift, h / 2 - 0.5 + shift, h / 2 - 8
    c.disc(cx, cy, r, (0xBC, 0xC4, 0xCE) if disabled else (0xD8, 0xE2, 0xEE))
    c.ring(cx, cy, r - 4, 6, (0xC8, 0xC8, 0xC8) if disabled else (0xA7, 0xC4, 0xE8))
    c.ring(cx, cy, r, 1.5, GREY_INK if disabled else ACCENT_DARK)
    c.disc(cx, cy, r / 4, GREY_INK if disabled else ACCENT_DARK)
    c.disc(cx, cy, r / 4 - 2, WHITE)
    top, bottom = 12 + shift, h - 12 + shift
    left = w - 14 - (bottom - top) + shift
    if mark == "start":
        ink = GREY_INK if disabled else ACCENT
        half = (bottom - top) / 2
        for x in range(int(half * 1.7) + 1):
            reach = half * (1 - x / (half * 1.7))
            c.rect(left + x, int(top + half - reach + 0.5), left + x + 1, int(top + half + reach + 0.5) + 1, ink)
        c.line(left, top, left + int(half * 1.7), int(top + half), ACCENT_DARK if not disabled else GREY_INK)
        c.line(left, bottom, left + int(half * 1.7), int(top + half), ACCENT_DARK if not disabled else GREY_INK)
        c.rect(left, top, left + 1, bottom + 1, ACCENT_DARK if not disabled else GREY_INK)
    else:
        ink = GREY_INK if disabled else (0xC8, 0x32, 0x32)
        side = bottom - top
        c.rect(left, top, left + side, top + side, ink)
        c.frame(left, top, left + side, top + side, (0x7A, 0x1A, 0x1A) if not disabled else GREY_INK)
    return c


def tv_safe_button(w, h, state, on):
    """A screen outline with the safe area dashed inside; when on, the dashes are warm."""
    c = button(w, h, state)
    line = ink(state)
    x0, y0, x1, y1 = w // 2 - 12, 4, w // 2 + 12, h - 6
    c.frame(x0, y0, x1, y1, line)
    c.frame(x0 + 1, y0 + 1, x1 - 1, y1 - 1, line)
    c.rect(w // 2 - 4, y1, w // 2 + 4, y1 + 2, line)
    dash = GREY_INK if state == "disabled" else (WARM if on else ACCENT)
    for x in range(x0 + 4, x1 - 4, 3):
        c.rect(x, y0 + 4, x + 2, y0 + 5, dash)
        c.rect(x, y1 - 5, x + 2, y1 - 4, dash)
    for y in range(y0 + 4, y1 - 4, 3):
        c.rect(x0 + 4, y, x0 + 5, y + 2, dash)
        c.rect(x1 - 5, y, x1 - 4, y + 2, dash)
    return c


def delete_bin(w, h, state):
    """A waste bin: lid with its handle, and a body with three grooves."""
    c = button(w, h, state)
    line = ink(state)
    shift = 1 if state == "pushed" else 0
    mx = w // 2 + shift
    c.rect(mx - 3, 5 + shift, mx + 3, 7 + shift, line)
    c.rect(mx - 9, 7 + shift, mx + 9, 9 + shift, line)
    c.frame(mx - 7, 10 + shift, mx + 7, h - 5 + shift, line)
    c.frame(mx - 6, 10 + shift, mx + 6, h - 6 + shift, line)
    for gx in (mx - 3, mx, mx + 3):
        c.rect(gx, 13 + shift, gx + 1, h - 8 + shift, line)
    return c


def check_box(w, h, on, disabled=False):
    c = Canvas(w, h, WHITE)
    c.frame(0, 0, w, h, (0x8A, 0x8A, 0x8A) if disabled else ACCENT_DARK)
    c.rect(1, 1, w - 1, h - 1, (0xEE, 0xEE, 0xEE) if disabled else WHITE)
    if on:
        colour = (0x8A, 0x8A, 0x8A) if disabled else ACCENT_DARK
        c.line(3, h // 2, w // 2 - 1, h - 4, colour)
        c.line(w // 2 - 1, h - 4, w - 4, 3, colour)
        c.line(3, h // 2 + 1, w // 2 - 1, h - 3, colour)
    return c


def exclamation(w, h):
    """A warning sign: an amber triangle with a dark rim and an exclamation mark, on the
    background of the dialogs that show it."""
    c = Canvas(w, h, (244, 244, 242))
    top, bottom = 1, h - 2
    for y in range(top, bottom + 1):
        half = (y - top + 0.5) * (w - 2) / 2 / (bottom - top)
        x0, x1 = int(round(w / 2 - half)), int(round(w / 2 + half))
        c.rect(x0, y, x1, y + 1, (0x6B, 0x4A, 0x0A))
        if y > top + 2 and y < bottom:
            c.rect(x0 + 2, y, x1 - 2, y + 1, (0xF5, 0xB8, 0x2E))
    c.rect(w // 2 - 2, 9, w // 2 + 2, 20, (0x2B, 0x22, 0x10))
    c.rect(w // 2 - 2, 22, w // 2 + 2, 26, (0x2B, 0x22, 0x10))
    return c


def radio_button(w, h, on):
    """A round choice: a white disc in a dark ring, with a dark dot in its middle when chosen.
    The corners outside the ring are left to the mask."""
    c = Canvas(w, h, WHITE)
    cx, cy = (w - 1) / 2, (h - 1) / 2
    r = min(w, h) / 2 - 0.2
    c.disc(cx, cy, r, ACCENT_DARK)
    c.disc(cx, cy, r - 1.4, WHITE)
    if on:
        c.disc(cx, cy, r * 0.5, ACCENT_DARK)
    return c


def radio_mask(w, h):
    """Black outside the radio button's round outline, white inside."""
    c = Canvas(w, h, BLACK)
    c.disc((w - 1) / 2, (h - 1) / 2, min(w, h) / 2 - 0.2, WHITE)
    return c


# ---- a small pixel font for names drawn into pictures -----------------------------------------
# 5 x 7 cells; only the characters the pictures use.
PIXEL_FONT = {
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    "'": ["..X..", "..X..", ".X...", ".....", ".....", ".....", "....."],
    "2": [".XXX.", "X...X", "....X", "...X.", "..X..", ".X...", "XXXXX"],
    "M": ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
    "V": ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "e": [".....", ".....", ".XXX.", "X...X", "XXXXX", "X....", ".XXX."],
    "g": [".....", ".XXXX", "X...X", "X...X", ".XXXX", "....X", ".XXX."],
    "h": ["X....", "X....", "X.XX.", "XX..X", "X...X", "X...X", "X...X"],
    "i": ["..X..", ".....", ".XX..", "..X..", "..X..", "..X..", ".XXX."],
    "l": [".XX..", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."],
    "n": [".....", ".....", "X.XX.", "XX..X", "X...X", "X...X", "X...X"],
    "r": [".....", ".....", "X.XX.", "XX..X", "X....", "X....", "X...."],
    "s": [".....", ".....", ".XXXX", "X....", ".XXX.", "....X", "XXXX."],
    "t": [".X...", ".X...", "XXXX.", ".X...", ".X...", ".X..X", "..XX."],
    "u": [".....", ".....", "X...X", "X...X", "X...X", "X..XX", ".XX.X"],
    "w": [".....", ".....", "X...X", "X...X", "X.X.X", "X.X.X", ".X.X."],
}


def pixel_text(c, x, y, text, colour, shadow=None, bold=True):
    """Writes text at (x, y) in the pixel font (bold doubles each stroke to the right);
    returns the x after the last character."""
    step = 7 if bold else 6
    for ch in text:
        cell = PIXEL_FONT[ch]
        for layer, (dx, dy, col) in enumerate(((1, 1, shadow), (0, 0, colour))):
            if col is None:
                continue
            for row, line in enumerate(cell):
                for col_x, bit in enumerate(line):
                    if bit == "X":
                        c.rect(x + col_x + dx, y + row + dy, x + col_x + dx + (2 if bold else 1), y + row + dy + 1, col)
        x += step
    return x


# ---- the resource table: id -> how it is drawn ------------------------------------------------
# Each row: id, width, height, drawing. Drawings are (kind, arguments...).

def rows():
    r = []

    def add(ids, w, h, *draw):
        for i in ids if isinstance(ids, (list, tuple, range)) else [ids]:
            r.append((i, w, h) + draw)

    # Panes, frames and decorations of the drawing tools.
    add(15185, 274, 558, "pane")
    add(28288, 233, 170, "photo_frame")
    add(15764, 1, 13, "frame", "bottom")
    add([15765, 15766], 16, 13, "frame", "bottom_corner")
    add(15767, 17, 496, "frame", "left")
    add(15768, 16, 496, "frame", "right")
    add(15769, 1, 8, "frame", "top")
    add([15770, 15771], 16, 14, "frame", "top_corner")
    add([15830, 15837], 19, 13, "frame", "top_corner")
    add([15831, 15833], 19, 13, "frame", "bottom_corner")
    add(15836, 1, 13, "frame", "top")
    add(15832, 1, 13, "frame", "bottom")
    add(15834, 19, 240, "frame", "left")
    add(15835, 19, 240, "frame", "right")
    # Digit strips (green is transparent).
    add(15757, 152, 18, "digits", 10)
    add(15758, 302, 31, "digits", 18)
    add(15759, 130, 15, "digits", 8)
    add(15803, 91, 17, "digits", 7)
    # Pictures with a stated size.
    add(15569, 460, 310, "logo")
    add(15018, 300, 56, "logo")
    add(15426, 170, 52, "logo")
    add(15584, 88, 87, "slider_bar")
    # The exclamation icon of the program's questions and messages.
    add(15441, 30, 29, "exclamation")
    add([15484], 56, 42, "thumb", "unknown")
    add([15485], 56, 42, "thumb", "loading")
    add([15486], 56, 42, "thumb", "sound")
    add([28343], 56, 42, "thumb", "calendar")
    kinds = ["folder", "film", "note", "picture", "disc", "menu"]
    for n, i in enumerate(range(15173, 15185)):
        add(i, 16, 16, "icon", kinds[n // 2], n % 2)
    # Bands tiled one column at a time.
    add(15719, 1, 45, "band", (0xD9, 0xDE, 0xE6), (0x9A, 0xA6, 0xB4))
    add(15750, 1, 695, "band", (0xF7, 0xF8, 0xFA), (0xC9, 0xD1, 0xDC))
    add(15756, 1, 40, "band", (0x3C, 0x40, 0x47), (0x1F, 0x22, 0x27))
    add(15671, 1, 28, "band", (0x4A, 0x6E, 0x9A), (0x1B, 0x3F, 0x6E))
    add(15169, 1, 19, "band", (0xDD, 0xE4, 0xEE), (0xB3, 0xC0, 0xCF))
    add(15170, 1, 19, "band", (0xB3, 0xC0, 0xCF), (0x8C, 0x9C, 0xB0))
    add(15798, 1, 87, "band", (0xFF, 0xFB, 0xE6), (0xF6, 0xE3, 0x9C))
    # The writer's progress bars: 15804 the empty groove, 15805 the fill tiled over it up to
    # the share done (a clear blue, so the share shows against the groove).
    add(15804, 1, 38, "band", (0xC9, 0xD1, 0xDC), (0xF4, 0xF6, 0xF9))
    add(15805, 1, 38, "band", (0x7F, 0xB4, 0xEE), (0x1F, 0x55, 0x9C))
    add(15821, 1, 152, "band", (0xF7, 0xF8, 0xFA), (0xD9, 0xDE, 0xE6))
    add(15792, 1, 154, "band", (0xF7, 0xF8, 0xFA), (0xD9, 0xDE, 0xE6))
    # Buttons whose place gives their size.
    add([15449, 15450, 15446, 15447], 95, 24, "button_set", {15449: "normal", 15450: "pushed", 15446: "disabled",
                                                            15447: "hover"})
    add(15448, 95, 24, "mask")
    add([15678, 15680, 15679], 18, 28, "button_set", {15678: "normal", 15680: "pushed", 15679: "hover"})
    # The TV safe-area toggle: a screen with the safe area dashed inside it (off: 15070,
    # 15065, 15067; on: 15071, 15066, 15068). 40 wide, so that it fits between the strip's
    # delete button and its music switch.
    add([15070, 15071, 15065, 15066, 15067, 15068], 40, 26, "tv_safe",
        {15070: ("normal", False), 15071: ("on", True), 15065: ("disabled", False), 15066: ("disabled", True),
         15067: ("hover", False), 15068: ("hover", True)})
    add(15701, 40, 26, "mask")
    # The strips' delete button: a waste bin.
    add([15105, 15106, 15102, 15103], 31, 30, "delete_bin", {15105: "normal", 15106: "pushed", 15102: "disabled",
                                                            15103: "hover"})
    add(15104, 31, 30, "mask")
    add(15099, 42, 42, "mask")
    # The writing page's Start button: a disc with a start mark, and while a run goes on the
    # same disc with a stop mark (a click then stops the run).
    add([15811, 15812, 15813, 15814], 174, 58, "writing_button", "stop",
        {15813: "normal", 15814: "pushed", 15811: "disabled", 15812: "hover"})
    add(15817, 174, 58, "mask")
    add([15815, 15816, 15818, 15819], 174, 58, "writing_button", "start",
        {15818: "normal", 15819: "pushed", 15815: "disabled", 15816: "hover"})
    # The browse buttons beside path fields (36 x 17, three dots).
    add([28002, 28003, 15535, 28004], 36, 17, "button_set", {28002: "normal", 28003: "pushed", 15535: "disabled",
                                                            28004: "hover"})
    add(28005, 36, 17, "mask")
    # The build confirmation's two choices: round radio buttons, 14 x 14 as they are placed;
    # the chosen one carries a dark dot.
    add([15546, 15547], 14, 14, "radio", {15546: False, 15547: True})
    add(15545, 14, 14, "radio_mask")
    add([15313, 15314, 15544, 15551], 15, 14, "check", {15313: (0, 0), 15314: (1, 0), 15544: (0, 1), 15551: (1, 1)})
    add(15312, 15, 14, "mask")
    # The slider strip's minus and plus buttons: hover, normal and pushed faces.
    add([15538, 15539, 15540], 15, 15, "step", "minus", {15538: "hover", 15539: "normal", 15540: "pushed"})
    add([15541, 15542, 15543], 15, 15, "step", "plus", {15541: "hover", 15542: "normal", 15543: "pushed"})
    # Volume level buttons and marks.
    add([15495], 30, 31, "button_set", {15495: "normal"})
    # The channels the music editor's and the slide-show editor's volume pop-ups take in
    # place of 15493: the same slider channel (loud at the top), 20 x 80.
    add(15497, 20, 80, "volume", "channel")
    add(15498, 20, 80, "volume", "channel")
    # The volume pop-up: round thumb, slider channel (loud at the top), strip under it and the
    # window shape (black outside the rounded outline).
    add(15491, 13, 13, "volume", "thumb")
    add(15493, 20, 80, "volume", "channel")
    add(15494, 20, 2, "volume", "strip")
    add(15496, 20, 82, "volume", "shape")
    add(15499, 9, 9, "level")
    # Progress and three-part bars.
    add(15509, 200, 18, "band_h", (0xF4, 0xF6, 0xF9), (0xD9, 0xDE, 0xE6))
    add(15510, 8, 15, "band", (0x7F, 0xC6, 0xFF), (0x2E, 0x6D, 0xB4))
    add(15581, 8, 15, "band", (0xFF, 0x9C, 0x7F), (0xB4, 0x2E, 0x2E))
    add([15778, 15780], 8, 29, "button_set", {15778: "normal", 15780: "normal"})
    add(15779, 1, 29, "band", (0xF4, 0xF6, 0xF9), (0xC9, 0xD1, 0xDC))
    # 15782: the place under the edit strip's buttons (150 x 29 at 33, 105 of the strip, which
    # lies at 542 on the menu surface): the surface's own shading there (15750's rows 647 to
    # 675), not a button face; drawn as one it was an empty plate that looked like a button and
    # did nothing.
    surface_top, surface_bottom = (0xF7, 0xF8, 0xFA), (0xC9, 0xD1, 0xDC)
    surface_row = lambda r: tuple(int(surface_top[i] + (surface_bottom[i] - surface_top[i]) * r / 694 + 0.5)
                                  for i in range(3))
    add(15782, 150, 29, "band", surface_row(647), surface_row(675))
    # The writer dialog's status bar, drawn in three parts: 15800 its left end, 15802 the
    # middle column tiled between, 15801 its right end.
    add(15800, 8, 38, "bar_piece", "left")
    add(15802, 1, 38, "bar_piece", "middle")
    add(15801, 8, 38, "bar_piece", "right")
    add([15789, 15791], 12, 571, "button_set", {15789: "normal", 15791: "normal"})
    add(15790, 1, 571, "band", (0xF7, 0xF8, 0xFA), (0xD9, 0xDE, 0xE6))
    add([15109, 15305, 15723], 335, 40, "button_set", {15109: "on", 15305: "on", 15723: "normal"})
    add(15788, 302, 31, "band_h", (0x10, 0x1C, 0x28), (0x1B, 0x3F, 0x6E))
    add(15799, 37, 26, "button", "normal")
    add(15781, 92, 73, "logo")
    add([15848], 13, 13, "arrow", "up")
    add([15849], 13, 13, "arrow", "down")
    add([15850], 13, 13, "arrow", "left")
    add([15851], 13, 13, "arrow", "right")
    add(15218, 52, 36, "icon_big")
    add(15596, 272, 112, "logo")
    add(28284, 44, 38, "icon_big")
    # The counter console under the preview and capture pictures: a rounded left end, a middle
    # column and a joint where its right half (drawn with the preview player's bitmaps) begins.
    add(15773, 10, 148, "console", "left")
    add(15774, 1, 148, "console", "middle")
    add(15775, 10, 148, "console", "joint")
    # The slide-show editor's strip bar: caps and a middle column, 101 high.
    add(15794, 1, 101, "band", (0xF4, 0xF6, 0xF9), (0xC9, 0xD1, 0xDC))
    add([15795, 15796], 12, 101, "button_set", {15795: "normal", 15796: "normal"})
    # Slider parts: thumb, bar ends and middle, channel caps, body and selection, background.
    add(28314, 11, 20, "slider", "thumb")
    add([28315, 28339], 6, 10, "slider", "bar_left")
    add([28316, 28340], 1, 10, "slider", "bar_middle")
    add([28317, 15537], 6, 10, "slider", "bar_right")
    add(28320, 3, 6, "slider", "cap_left")
    add(28318, 1, 6, "slider", "body")
    add(28321, 3, 6, "slider", "cap_right")
    add(28319, 1, 6, "slider", "selection")
    add(28325, 1, 40, "band", (0xF7, 0xF8, 0xFA), (0xD9, 0xDE, 0xE6))
    return r


# The secret command panel's keys: from each first entry normal, hover, pushed, disabled and
# the mask, sized for the panel's direction pad (up and down above and below it, left and right
# beside it) and its clear key.
COMMAND_KEYS = {236: ("clear", (28, 18)), 250: ("up", (79, 19)), 255: ("down", (79, 19)),
                260: ("left", (26, 54)), 265: ("right", (26, 54))}
COMMAND_KEY_STATES = ("normal", "hover", "pushed", "disabled", "mask")


def command_key(n):
    """(kind, state) of a command panel key entry, or None."""
    for first, (kind, _) in COMMAND_KEYS.items():
        if first <= n < first + len(COMMAND_KEY_STATES):
            return kind, COMMAND_KEY_STATES[n - first]
    return None


# The wizard picture page's add and delete buttons: 66 their round shape, then "+" from 67 and
# "-" from 71, each normal, hover, pushed and disabled.
LIST_KEYS = {67: "plus", 71: "minus"}
LIST_KEY_STATES = ("normal", "hover", "pushed", "disabled")
LIST_KEY_MASK = 66
LIST_KEY_SIZE = (36, 36)


def list_key_face(n, w, h):
    """The face of entry n of the picture page's round add and delete buttons (or their mask)."""
    r = min(w, h) / 2 - 0.5
    cx, cy = (w - 1) / 2, (h - 1) / 2
    if n == LIST_KEY_MASK:
        c = Canvas(w, h, BLACK)
        c.disc(cx, cy, r, WHITE)
        return c
    first = max(k for k in LIST_KEYS if k <= n)
    kind, state = LIST_KEYS[first], LIST_KEY_STATES[n - first]
    face = button(w, h, state)
    edge = (0x8A, 0x8A, 0x8A) if state == "disabled" else ACCENT_DARK
    face.ring(cx, cy, r, 1.5, edge)
    ink = (0x9A, 0x9A, 0x9A) if state == "disabled" else (WARM if kind == "plus" else ACCENT)
    arm = int(r * 0.55)
    face.rect(int(cx) - arm, int(cy) - 2, int(cx) + arm + 2, int(cy) + 2, ink)
    if kind == "plus":
        face.rect(int(cx) - 1, int(cy) - arm - 1, int(cx) + 3, int(cy) + arm + 1, ink)
    return face


def command_key_face(kind, state, w, h):
    if state == "mask":
        return mask(w, h)
    face = button(w, h, state)
    ink = (0x8A, 0x8A, 0x8A) if state == "disabled" else ACCENT_DARK
    cx, cy = w // 2, h // 2
    if kind == "clear":  # a cross
        for d in range(-4, 5):
            for t in (0, 1):
                face.set(cx + d + t, cy + d, ink)
                face.set(cx + d + t, cy - d, ink)
        return face
    half = max(3, min(w, h) // 3)
    for i in range(half):
        if kind == "up":
            face.rect(cx - i, cy - half // 2 + i, cx + i + 1, cy - half // 2 + i + 1, ink)
        elif kind == "down":
            face.rect(cx - i, cy + half // 2 - i, cx + i + 1, cy + half // 2 - i + 1, ink)
        elif kind == "left":
            face.rect(cx - half // 2 + i, cy - i, cx - half // 2 + i + 1, cy + i + 1, ink)
        else:
            face.rect(cx + half // 2 - i, cy - i, cx + half // 2 - i + 1, cy + i + 1, ink)
    return face


# Skin sheet entries: number -> (width, height). The program fetches 9, 18-21, 66-74, 98,
# 200-230 and 236-269; each is a button-like face so every cut shows something.
def sheet_entries():
    e = {9: (40, 30), 98: (8, 8), 96: (28, 28), 97: (28, 28)}
    for n in range(18, 22):
        e[n] = (56, 28)
    for n in range(236, 270):
        e[n] = (48, 32)
    for first, (_, size) in COMMAND_KEYS.items():
        for i in range(len(COMMAND_KEY_STATES)):
            e[first + i] = size
    for n in BAR_BUTTON_ROLES:
        e[n] = SMALL_BAR_BUTTON_SIZE if 83 <= n <= 87 else (120, 35)
    for n in range(LIST_KEY_MASK, LIST_KEY_MASK + 9):
        e[n] = LIST_KEY_SIZE
    for n in range(200, 230):
        e[n] = (BANNER_W, BANNER_H)
    e[230] = START_PICTURE_SIZE
    return e


# ---- the start page: banner buttons 200-229 and its picture 230 -------------------------------
# Each banner is four entries from 200 on (normal, hover, pushed, spare hover): 200 open a
# project, 204 new project, 208 picture disc, 212 music disc, 216 quick disc, 220 DV capture,
# 224 movie capture; 228 is their shared mask. The button draws its title in (84,12)-(306,47)
# and its description in (314,12)-(606,47) in white, so the face is dark there and leaves the
# left 84 pixels to a mark of what the button does.
BANNER_W, BANNER_H = 620, 57
BANNER_RADIUS = 9
START_PICTURE_SIZE = (320, 270)
BANNER_KINDS = {200: "open", 204: "new", 208: "picture", 212: "music", 216: "movie", 220: "camcorder",
                224: "capture"}
# Face colours (top, bottom) by heading: the regular editor, the easy wizards, the utilities.
BANNER_COLOURS = {"open": ((0x2F, 0x5F, 0x9E), (0x14, 0x33, 0x5E)), "new": ((0x2F, 0x5F, 0x9E), (0x14, 0x33, 0x5E)),
                  "picture": ((0x2C, 0x7D, 0x6E), (0x12, 0x45, 0x3C)),
                  "music": ((0x2C, 0x7D, 0x6E), (0x12, 0x45, 0x3C)),
                  "movie": ((0x2C, 0x7D, 0x6E), (0x12, 0x45, 0x3C)),
                  "camcorder": ((0x9A, 0x4E, 0x1E), (0x5C, 0x2A, 0x0C)),
                  "capture": ((0x9A, 0x4E, 0x1E), (0x5C, 0x2A, 0x0C))}


def inside_rounded(x, y, w, h, r):
    cx = r if x < r else (w - 1 - r if x > w - 1 - r else x)
    cy = r if y < r else (h - 1 - r if y > h - 1 - r else y)
    return (x - cx) ** 2 + (y - cy) ** 2 <= (r + 0.3) ** 2


def banner_mask():
    c = Canvas(BANNER_W, BANNER_H, BLACK)
    for y in range(BANNER_H):
        for x in range(BANNER_W):
            if inside_rounded(x, y, BANNER_W, BANNER_H, BANNER_RADIUS):
                c.px[y * BANNER_W + x] = list(WHITE)
    return c


def banner_mark(c, kind, ink, paper):
    """The mark in the left part: a light badge with a dark glyph, centred at (42, 28)."""
    cx, cy = 42, 28
    c.disc(cx, cy, 22, paper)
    c.ring(cx, cy, 22, 1.5, ink)
    if kind == "new":        # a page with a folded corner and a plus
        c.rect(31, 15, 50, 42, WHITE)
        c.frame(31, 15, 50, 42, ink)
        for i in range(6):
            c.rect(44 + i, 15, 45 + i, 16 + i, paper)
        c.line(44, 15, 44, 21, ink)
        c.line(44, 21, 50, 21, ink)
        c.rect(46, 30, 56, 33, WARM)
        c.rect(49, 27, 52, 36, WARM)
    elif kind == "open":     # an opened folder
        c.rect(24, 18, 36, 22, WARM)
        c.rect(24, 21, 58, 40, (0xC9, 0x7F, 0x1C))
        for i in range(12):
            c.rect(27 - i // 3 + 3, 28 + i, 62 - i // 3, 29 + i, (0xF5, 0xB8, 0x4D))
        c.frame(24, 21, 58, 40, (0x7A, 0x4A, 0x0A))
    elif kind == "picture":  # a photo with hills and the sun
        c.rect(23, 17, 61, 40, WHITE)
        c.frame(23, 17, 61, 40, ink)
        c.rect(25, 19, 59, 38, (0xBF, 0xE3, 0xFF))
        c.disc(32, 25, 3.5, (0xFF, 0xC8, 0x2F))
        for x in range(25, 59):
            top = 38 - max(0, 12 - abs(x - 46))
            c.rect(x, top, x + 1, 38, (0x3A, 0x9A, 0x4A))
    elif kind == "music":    # two joined notes
        c.rect(35, 15, 38, 36, ink)
        c.rect(50, 12, 53, 33, ink)
        for i in range(4):
            c.line(35, 15 + i, 52, 12 + i, ink)
        c.disc(32.5, 36.5, 4.5, ink)
        c.disc(47.5, 33.5, 4.5, ink)
    elif kind == "movie":    # a film strip with a play triangle
        c.rect(22, 17, 62, 40, ink)
        for x in range(24, 61, 5):
            c.rect(x, 19, x + 3, 21, WHITE)
            c.rect(x, 36, x + 3, 38, WHITE)
        c.rect(24, 23, 60, 34, (0x8F, 0xC9, 0xE6))
        for i in range(9):
            c.rect(38 + i, 24 + i // 2, 39 + i, 33 - i // 2, WARM)
    else:                    # a camera (capture) or a camcorder
        c.rect(24, 20, 50, 38, ink)
        c.disc(36, 29, 6, (0x8F, 0xC9, 0xE6))
        c.disc(36, 29, 2.5, ink)
        if kind == "camcorder":
            c.rect(27, 16, 36, 20, ink)
        for i in range(9):
            c.rect(50, 29 - i, 52 + i, 29 + i + 1, ink)
        c.disc(45, 24, 1.5, (0xE0, 0x3C, 0x3C))


def banner(n):
    """Entry n of 200-227: the banner face of its button in the state the entry stands for."""
    first = 200 + (n - 200) // 4 * 4
    kind = BANNER_KINDS[first]
    state = ("normal", "hover", "pushed", "hover")[(n - 200) % 4]
    top, bottom = BANNER_COLOURS[kind]
    if state == "hover":
        top = tuple(min(255, v + 0x22) for v in top)
        bottom = tuple(min(255, v + 0x18) for v in bottom)
    elif state == "pushed":
        top, bottom = bottom, top
    c = Canvas(BANNER_W, BANNER_H, BLACK)
    c.vgradient(0, 0, BANNER_W, BANNER_H, top, bottom)
    if state != "pushed":   # a soft gloss on the upper half
        for y in range(2, BANNER_H // 2):
            t = 1 - (y - 2) / (BANNER_H // 2)
            for x in range(2, BANNER_W - 2):
                px = c.px[y * BANNER_W + x]
                c.px[y * BANNER_W + x] = [min(255, int(v + 0x18 * t)) for v in px]
    edge = tuple(max(0, v - 0x30) for v in bottom)
    light = tuple(min(255, v + 0x50) for v in top)
    for y in range(BANNER_H):
        for x in range(BANNER_W):
            if not inside_rounded(x, y, BANNER_W, BANNER_H, BANNER_RADIUS):
                c.px[y * BANNER_W + x] = list(BLACK)
            elif not inside_rounded(x - 1, y - 1, BANNER_W - 2, BANNER_H - 2, BANNER_RADIUS - 1) and 0 < x < BANNER_W - 1:
                c.px[y * BANNER_W + x] = list(edge)
    c.rect(BANNER_RADIUS, 1, BANNER_W - BANNER_RADIUS, 2, light if state != "pushed" else edge)
    # A thin rule between the title and the description.
    c.rect(310, 12, 311, 45, light)
    banner_mark(c, kind, ACCENT_DARK, (0xF4, 0xF6, 0xF9) if state != "pushed" else (0xD9, 0xDE, 0xE6))
    return c


def start_picture():
    """The start page's picture under its headings: a disc with a film strip, a photo and a
    note around it, on the page's own cream."""
    w, h = START_PICTURE_SIZE
    cream = (0xFF, 0xFB, 0xCC)
    c = Canvas(w, h, cream)
    cx, cy, r = 160, 140, 108
    # The disc: a silver face with coloured rings of light and a hole.
    for y in range(cy - r, cy + r + 1):
        for x in range(cx - r, cx + r + 1):
            d = math.hypot(x - cx, y - cy)
            if d > r:
                continue
            if d > r - 2:
                c.set(x, y, (0x8A, 0x94, 0xA2))
                continue
            a = math.atan2(y - cy, x - cx)
            shine = 0.5 + 0.5 * math.cos(2 * a + 0.6)
            tint = (int(0xC8 + 0x30 * shine), int(0xD4 + 0x24 * shine * (d / r)), int(0xE4 + 0x1A * shine))
            c.set(x, y, tuple(min(255, v) for v in tint))
    for rr, col in ((r - 18, (0xB5, 0xD8, 0xF2)), (r - 30, (0xF2, 0xD7, 0xB5)), (r - 42, (0xCF, 0xEA, 0xC8))):
        c.ring(cx, cy, rr, 2, col)
    c.disc(cx, cy, 30, (0xE9, 0xEE, 0xF4))
    c.ring(cx, cy, 30, 2, (0x9A, 0xA6, 0xB4))
    c.disc(cx, cy, 11, cream)
    c.ring(cx, cy, 11, 1.5, (0x8A, 0x94, 0xA2))
    # A film strip across the lower left.
    for i in range(150):
        x, y = 8 + i, 214 - i // 3
        c.rect(x, y, x + 1, y + 30, (0x2B, 0x2F, 0x36))
        if i % 10 < 5:
            c.rect(x, y + 3, x + 1, y + 6, cream)
            c.rect(x, y + 24, x + 1, y + 27, cream)
        if i % 50 > 4:
            shade = (0x6F, 0xA8, 0xDC) if i < 50 else ((0xF2, 0xB8, 0x4A) if i < 100 else (0x6B, 0xBF, 0x7A))
            c.rect(x, y + 9, x + 1, y + 21, shade)
    # A photo leaning on the upper right.
    c.rect(214, 18, 300, 86, WHITE)
    c.frame(214, 18, 300, 86, (0x9A, 0xA6, 0xB4))
    c.rect(219, 23, 295, 76, (0xBF, 0xE3, 0xFF))
    c.disc(234, 36, 6, (0xFF, 0xC8, 0x2F))
    for x in range(219, 295):
        top = 76 - max(0, 24 - abs(x - 268) // 2)
        c.rect(x, top, x + 1, 76, (0x3A, 0x9A, 0x4A))
    # A note on the lower right.
    ink = ACCENT_DARK
    c.rect(266, 180, 270, 232, ink)
    c.rect(294, 172, 298, 224, ink)
    for i in range(6):
        c.line(266, 180 + i, 297, 172 + i, ink)
    c.disc(260, 233, 8, ink)
    c.disc(288, 225, 8, ink)
    return c


# The main window's bottom-bar buttons (help 10-13, settings 14-17 with mask 9; back 23-26,
# next 27-30 with mask 22): 120 x 35 faces in the state each entry stands for.
BAR_BUTTON_ROLES = {9: "mask", 22: "mask"}
# 10 Help, 14 Settings, 18 the wizard's Project button, 23 Back, 27 Next.
for _first in (10, 14, 18, 23, 27):
    for _i, _state in enumerate(("normal", "hover", "pushed", "disabled")):
        BAR_BUTTON_ROLES[_first + _i] = _state
# 83-86 and mask 87: the wizard writing page's smaller "詳細編集" button.
for _i, _state in enumerate(("normal", "hover", "pushed", "disabled")):
    BAR_BUTTON_ROLES[83 + _i] = _state
BAR_BUTTON_ROLES[87] = "mask"
SMALL_BAR_BUTTON_SIZE = (80, 23)


BUTTON_CYCLE = ["normal", "pushed", "hover", "disabled", "on", "focus"]


# The volume pop-up's panel: light, as the panes it opens over.
VOLUME_PANEL = (0xE4, 0xE8, 0xEE)


# ---- the counter console ---------------------------------------------------------------------
CONSOLE = (0x2B, 0x32, 0x3C)
CONSOLE_RIM = (0x5A, 0x66, 0x75)


def console_piece(w, h, role):
    """A piece of the dark counter console: "middle" is one column (a light rim at the top and
    the bottom), "left" and "right" are its rounded ends, "joint" a middle piece with a faint
    groove. Outside the rounded ends: the colour of the panels' body band behind the console."""
    c = Canvas(w, h, (0xD0, 0xD7, 0xE0))
    r = w - 1
    for y in range(h):
        for x in range(w):
            if role in ("left", "right"):
                xx = x if role == "left" else w - 1 - x
                cy = min(max(y, r), h - 1 - r)
                d2 = (xx - r) ** 2 + (y - cy) ** 2
                if d2 > r * r:
                    continue
                rim = d2 > (r - 1.2) ** 2
            else:
                rim = y in (0, h - 1)
            c.set(x, y, CONSOLE_RIM if rim else CONSOLE)
    if role == "joint":
        c.rect(w // 2, 8, w // 2 + 1, h - 8, (0x3A, 0x43, 0x50))
    return c


def volume_art(w, h, part):
    """The volume pop-up's pieces, drawn pixel by pixel."""
    def mix(a, b, t):
        return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))

    def channel(x, y):
        # A wedge that widens toward the top (louder) over a panel with a centre groove.
        t = y / 79.0
        half = 1 + (1 - t) * 7
        if abs(x - 9.5) <= half and 3 <= y <= 76:
            return mix((110, 190, 250), (50, 90, 140), t)
        return (0x9A, 0xA6, 0xB4) if 9 <= x <= 10 else VOLUME_PANEL

    def thumb(x, y):
        d = math.hypot(x - 6, y - 6)
        if d > 6.4:
            return VOLUME_PANEL
        if d > 5.2:
            return (40, 44, 52)
        return mix((250, 250, 252), (170, 176, 188), (x + y) / 24.0)

    def shape(x, y):
        r = 4   # rounded corners of radius 4 lie outside the window
        cx = r if x < r else (w - 1 - r if x > w - 1 - r else x)
        cy = r if y < r else (h - 1 - r if y > h - 1 - r else y)
        return (0, 0, 0) if math.hypot(x - cx, y - cy) > r + 0.2 else (255, 255, 255)

    pixel = {"channel": channel, "thumb": thumb, "shape": shape, "strip": lambda x, y: (0xC9, 0xD1, 0xDC)}[part]
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            c.set(x, y, pixel(x, y))
    return c


def bar_piece(w, h, role):
    """A piece of a three-part bar: a shaded body between dark edges above and below, closed
    with a rounded edge on its side when it is the left or the right end."""
    c = Canvas(w, h)
    c.vgradient(0, 0, w, h, (0xF4, 0xF6, 0xF9), (0xC9, 0xD1, 0xDC))
    c.rect(0, 0, w, 1, ACCENT_DARK)
    c.rect(0, 1, w, 2, WHITE)
    c.rect(0, h - 1, w, h, ACCENT_DARK)
    if role in ("left", "right"):
        x = 0 if role == "left" else w - 1
        inner = 1 if role == "left" else w - 2
        c.rect(x, 0, x + 1, h, ACCENT_DARK)
        c.rect(inner, 1, inner + 1, h - 1, WHITE if role == "left" else (0x9A, 0xA6, 0xB4))
        for y in (0, h - 1):
            c.set(x, y, (0x9A, 0xA6, 0xB4))
    return c


def draw(row):
    rid, w, h, kind = row[0], row[1], row[2], row[3]
    args = row[4:]
    if kind == "pane":
        return pane_background(w, h)
    if kind == "console":
        return console_piece(w, h, args[0])
    if kind == "volume":
        return volume_art(w, h, args[0])
    if kind == "photo_frame":
        c = Canvas(w, h, (0xF3, 0xEC, 0xDC))
        c.frame(0, 0, w, h, (0x8B, 0x6A, 0x3E))
        c.frame(8, 8, w - 8, h - 8, (0xB8, 0x98, 0x68))
        c.rect(11, 6, w - 11, h - 10, WHITE)
        return c
    if kind == "frame":
        return frame_piece(w, h, args[0])
    if kind == "digits":
        return digit_strip(w, h, args[0])
    if kind == "logo":
        # The splash and about picture keeps its middle free for the texts drawn over it.
        return logo(w, h, title=rid != 15569)
    if kind == "slider_bar":
        return slider_bar(w, h)
    if kind == "icon_big":
        c = Canvas(w, h, WHITE)
        c.disc(w / 2 - 0.5, h / 2 - 0.5, min(w, h) / 2 - 1, ACCENT)
        c.disc(w / 2 - 0.5, h / 2 - 0.5, min(w, h) / 8, WHITE)
        return c
    if kind == "thumb":
        return thumbnail(args[0])
    if kind == "icon":
        return icon(args[0], args[1])
    if kind == "band":
        c = Canvas(w, h)
        c.vgradient(0, 0, w, h, args[0], args[1])
        return c
    if kind == "band_h":
        c = Canvas(w, h)
        c.hgradient(0, 0, w, h, args[0], args[1])
        return c
    if kind == "button_set":
        face = button(w, h, args[0][rid])
        if rid in (28002, 28003, 15535, 28004):  # browse: three dots
            ink = (0x8A, 0x8A, 0x8A) if rid == 15535 else ACCENT_DARK
            for i in (-6, 0, 6):
                face.rect(w // 2 + i - 1, h - 7, w // 2 + i + 1, h - 5, ink)
        if rid in (15678, 15679, 15680):  # the main window's close button: a cross
            for i in range(8):
                face.rect(5 + i, 10 + i, 6 + i, 11 + i, ACCENT_DARK)
                face.rect(12 - i, 10 + i, 13 - i, 11 + i, ACCENT_DARK)
        return face
    if kind == "tv_safe":
        return tv_safe_button(w, h, *args[0][rid])
    if kind == "delete_bin":
        return delete_bin(w, h, args[0][rid])
    if kind == "writing_button":
        return writing_button(w, h, args[0], args[1][rid])
    if kind == "button":
        return button(w, h, args[0])
    if kind == "bar_piece":
        return bar_piece(w, h, args[0])
    if kind == "button_cycle":
        return button(w, h, BUTTON_CYCLE[rid % len(BUTTON_CYCLE)])
    if kind == "mask":
        return mask(w, h)
    if kind == "step":
        return step_button(w, h, args[0], args[1][rid])
    if kind == "check":
        on, disabled = args[0][rid]
        return check_box(w, h, on, disabled)
    if kind == "exclamation":
        return exclamation(w, h)
    if kind == "radio":
        return radio_button(w, h, args[0][rid])
    if kind == "radio_mask":
        return radio_mask(w, h)
    if kind == "level":
        c = Canvas(w, h, WHITE)
        c.rect(1, 1, w - 1, h - 1, (0x3A, 0x9A, 0x4A))
        return c
    if kind == "arrow":
        return arrow(w, args[0])
    if kind == "slider":
        return slider_part(w, h, args[0])
    raise ValueError(kind)


# ---- the wizard pages' look: 98 the background pattern, 96 and 97 the top corners ------------
WIZARD_CREAM = (0xFF, 0xFB, 0xCC)


def wizard_pattern(w, h):
    # cream with one faint dot, so the tiled page shows a quiet texture
    c = Canvas(w, h, WIZARD_CREAM)
    c.rect(w // 2, h // 2, w // 2 + 1, h // 2 + 1, (0xF2, 0xEA, 0xB8))
    return c


def wizard_corner(w, h, left):
    # a quarter ring of the accent colour, open toward the page
    c = Canvas(w, h, WIZARD_CREAM)
    cx = w - 1 if left else 0
    for y in range(h):
        for x in range(w):
            d = ((x - cx) ** 2 + (y - (h - 1)) ** 2) ** 0.5
            if w - 6 <= d <= w - 2:
                c.set(x, y, ACCENT)
    return c


WIZARD_PAGE_PIECES = {
    98: wizard_pattern,
    96: lambda w, h: wizard_corner(w, h, True),
    97: lambda w, h: wizard_corner(w, h, False),
}


def build_sheet():
    entries = sheet_entries()
    width = max(512, max(w for (w, _) in entries.values()))
    placed = {}
    x = y = row_h = 0
    for n in sorted(entries):
        w, h = entries[n]
        if x + w > width:
            x, y, row_h = 0, y + row_h + 2, 0
        placed[n] = (x, y, w, h)
        x += w + 2
        row_h = max(row_h, h)
    sheet = Canvas(width, y + row_h, (0x80, 0x80, 0x80))
    states = ["normal", "hover", "pushed", "disabled", "on", "focus"]
    for n, (px, py, w, h) in placed.items():
        role = BAR_BUTTON_ROLES.get(n)
        if role == "mask":
            sheet.blit(mask(w, h), px, py)
            continue
        if n in WIZARD_PAGE_PIECES:
            sheet.blit(WIZARD_PAGE_PIECES[n](w, h), px, py)
            continue
        if 200 <= n <= 230:
            sheet.blit(banner_mask() if n == 228 else start_picture() if n == 230 else
                       banner(225 if n == 229 else n), px, py)
            continue
        if LIST_KEY_MASK <= n < LIST_KEY_MASK + 9:
            sheet.blit(list_key_face(n, w, h), px, py)
            continue
        key = command_key(n)
        if key:
            sheet.blit(command_key_face(key[0], key[1], w, h), px, py)
            continue
        face = button(w, h, role or states[n % len(states)])
        # a small mark of the entry number so cuts can be told apart
        for bit in range(9 if role is None else 0):
            if n >> bit & 1:
                face.rect(3 + bit * 3, h - 5, 5 + bit * 3, h - 3, ACCENT_DARK)
        sheet.blit(face, px, py)
    last = max(entries)
    ini = ["[General]", "LASTBMPNUM=%d" % last, ""]
    for n in sorted(placed):
        ini += ["[BMP%d]" % n, "SRC=%d,%d,%d,%d" % placed[n], ""]
    return sheet, "\r\n".join(ini).encode("ascii")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    old = None
    if os.path.exists(path):
        with open(path, "rb") as f:
            old = f.read()
    if old != data:   # leave unchanged files alone (their times too)
        with open(path, "wb") as f:
            f.write(data)


def ink(state):
    """The colour of a symbol drawn on a face of the given state."""
    return GREY_INK if state == "disabled" else ACCENT_DARK


def write_rows(rows):
    """The command line of the scripts that draw their own faces as (resource id, draw) rows:
    --out DIR writes each drawing as DIR/bitmaps/<id>.bmp, --list prints the ids one a line; an
    id listed twice stops the script."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--out")
    parser.add_argument("--list", action="store_true")
    opts = parser.parse_args()
    seen = set()
    for rid, draw_row in rows:
        if rid in seen:
            raise SystemExit("id %d listed twice" % rid)
        seen.add(rid)
        if opts.list:
            print(rid)
        if opts.out:
            write(os.path.join(opts.out, "bitmaps", "%d.bmp" % rid), draw_row().bmp())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--program-dir")
    parser.add_argument("--inc")
    opts = parser.parse_args()
    seen = set()
    inc = ["// bitmaps rows of the program's resource table, for the ui folder.",
           "// Written by assets/skin/make_skin_assets.py (its --inc); edit the script, not this file."]
    for row in rows():
        rid, w, h = row[0], row[1], row[2]
        if rid in seen:
            raise SystemExit("id %d listed twice" % rid)
        seen.add(rid)
        art = draw(row)
        assert (art.w, art.h) == (w, h), rid
        write(os.path.join(opts.out, "bitmaps", "%d.bmp" % rid), art.bmp())
        inc.append('{%d, "bitmaps/%d.bmp"},' % (rid, rid))
    sheet, ini = build_sheet()
    for folder in [opts.out] + ([opts.program_dir] if opts.program_dir else []):
        write(os.path.join(folder, "authorstudio2_res.bmp"), sheet.bmp())
        write(os.path.join(folder, "authorstudio2_res.ini"), ini)
    if opts.inc:
        write(opts.inc, ("\n".join(inc) + "\n").encode("ascii"))


if __name__ == "__main__":
    main()
