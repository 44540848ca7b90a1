#!/usr/bin/env python3
"""Draws authorstudio's template pack: the menu, music and calendar templates under
MainTemplate/, each a folder of BMP pictures and its Template.ini.

Everything is drawn here from simple shapes (gradients, discs, polygons, rings), so the output
is the same bytes on every run. Template.ini files are UTF-16LE with a byte-order mark and
CR LF line ends.

usage: make_template_pack.py --out DIR
  --out  the MainTemplate folder to (re)write; its three type folders are replaced
"""
import argparse
import math
import os
import random
import shutil
import struct

CANVAS_W, CANVAS_H = 640, 480
# The TV title-safe area: every button, caption and mark stays inside it.
SAFE = (64, 48, 576, 432)

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


# ---- pictures ---------------------------------------------------------------------------------

class Canvas:
    """RGB pixels, top row first."""

    def __init__(self, w, h, colour=BLACK):
        self.w, self.h = w, h
        self.px = bytearray(bytes(colour) * (w * h))

    def get(self, x, y):
        i = (y * self.w + x) * 3
        return self.px[i], self.px[i + 1], self.px[i + 2]

    def blend(self, x, y, colour, alpha):
        if not (0 <= x < self.w and 0 <= y < self.h) or alpha <= 0:
            return
        i = (y * self.w + x) * 3
        if alpha >= 1:
            self.px[i:i + 3] = bytes(colour)
            return
        for k in range(3):
            self.px[i + k] = int(self.px[i + k] * (1 - alpha) + colour[k] * alpha + 0.5)

    def rect(self, x0, y0, x1, y1, colour):
        x0, x1 = max(0, x0), min(self.w, x1)
        if x1 <= x0:
            return
        run = bytes(colour) * (x1 - x0)
        for y in range(max(0, y0), min(self.h, y1)):
            i = (y * self.w + x0) * 3
            self.px[i:i + len(run)] = run

    def vgradient(self, y0, y1, top, bottom):
        span = max(1, y1 - y0 - 1)
        for y in range(y0, y1):
            t = (y - y0) / span
            self.rect(0, y, self.w, y + 1, mix(top, bottom, t))

    def shape(self, bbox, inside, colour, opacity=1.0, ss=3):
        """Fills the pixels of bbox by the share of ss × ss sub-samples that `inside` accepts."""
        x0, y0, x1, y1 = (int(math.floor(v)) for v in bbox)
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.w, x1 + 1), min(self.h, y1 + 1)
        offsets = [(i + 0.5) / ss for i in range(ss)]
        total = ss * ss
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if inside(x + ox, y + oy):
                            hits += 1
                if hits:
                    self.blend(x, y, colour, opacity * hits / total)

    def disc(self, cx, cy, r, colour, opacity=1.0):
        self.shape((cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1),
                   lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour, opacity)

    def ring(self, cx, cy, r_out, r_in, colour, opacity=1.0):
        self.shape((cx - r_out - 1, cy - r_out - 1, cx + r_out + 1, cy + r_out + 1),
                   lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out,
                   colour, opacity)

    def polygon(self, points, colour, opacity=1.0):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape((min(xs), min(ys), max(xs), max(ys)), lambda x, y: in_polygon(points, x, y),
                   colour, opacity)

    def line(self, x0, y0, x1, y1, width, colour, opacity=1.0):
        half = width / 2.0
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy or 1

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
            px, py = x0 + t * dx - x, y0 + t * dy - y
            return px * px + py * py <= half * half

        self.shape((min(x0, x1) - half, min(y0, y1) - half, max(x0, x1) + half, max(y0, y1) + half),
                   inside, colour, opacity)

    def round_rect(self, x0, y0, x1, y1, radius, colour, opacity=1.0):
        self.shape((x0, y0, x1, y1), lambda x, y: in_round_rect(x, y, x0, y0, x1, y1, radius),
                   colour, opacity)

    def round_ring(self, x0, y0, x1, y1, radius, width, colour, opacity=1.0):
        def inside(x, y):
            return (in_round_rect(x, y, x0, y0, x1, y1, radius) and
                    not in_round_rect(x, y, x0 + width, y0 + width, x1 - width, y1 - width,
                                      max(0, radius - width)))
        self.shape((x0, y0, x1, y1), inside, colour, opacity)

    def scaled(self, w, h):
        """A smaller copy, each pixel the mean of the source pixels it covers."""
        out = Canvas(w, h)
        for y in range(h):
            sy0, sy1 = y * self.h // h, max(y * self.h // h + 1, (y + 1) * self.h // h)
            for x in range(w):
                sx0, sx1 = x * self.w // w, max(x * self.w // w + 1, (x + 1) * self.w // w)
                acc = [0, 0, 0]
                n = 0
                for sy in range(sy0, sy1, max(1, (sy1 - sy0) // 3)):
                    for sx in range(sx0, sx1, max(1, (sx1 - sx0) // 3)):
                        p = self.get(sx, sy)
                        acc[0] += p[0]
                        acc[1] += p[1]
                        acc[2] += p[2]
                        n += 1
                i = (y * w + x) * 3
                out.px[i:i + 3] = bytes(int(a / n + 0.5) for a in acc)
        return out

    def save_bmp(self, path):
        """A 24-bit BMP, rows bottom-up, each padded to four bytes."""
        row_bytes = (self.w * 3 + 3) & ~3
        pad = bytes(row_bytes - self.w * 3)
        size = 54 + row_bytes * self.h
        with open(path, 'wb') as f:
            f.write(struct.pack('<2sIHHI', b'BM', size, 0, 0, 54))
            f.write(struct.pack('<IiiHHIIiiII', 40, self.w, self.h, 1, 24, 0, row_bytes * self.h,
                                2835, 2835, 0, 0))
            for y in range(self.h - 1, -1, -1):
                row = self.px[y * self.w * 3:(y + 1) * self.w * 3]
                bgr = bytearray(len(row))
                bgr[0::3], bgr[1::3], bgr[2::3] = row[2::3], row[1::3], row[0::3]
                f.write(bgr)
                f.write(pad)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t + 0.5) for i in range(3))


def in_polygon(points, x, y):
    inside = False
    n = len(points)
    for i in range(n):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def star_points(cx, cy, r_out, r_in, n=5, turn=-math.pi / 2):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = turn + i * math.pi / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


# ---- backgrounds ------------------------------------------------------------------------------

def bg_sakura(c, rnd):
    c.vgradient(0, CANVAS_H, (252, 222, 232), (255, 246, 240))
    # a branch from the top-left corner with blossoms along it
    branch = [(-10, 24), (60, 52), (120, 36), (180, 64), (220, 50)]
    for (x0, y0), (x1, y1) in zip(branch, branch[1:]):
        c.line(x0, y0, x1, y1, 7, (120, 78, 70))
    for (x0, y0), (x1, y1) in zip(branch[1:], [(84, 12), (140, 86), (176, 20), (236, 80)]):
        c.line(x0, y0, x1, y1, 3, (120, 78, 70))
    for _ in range(22):
        x, y = rnd.uniform(0, 240), rnd.uniform(0, 100)
        blossom(c, x, y, rnd.uniform(7, 12), (246, 170, 196))
    # petals drifting down the page
    for _ in range(60):
        x, y = rnd.uniform(0, CANVAS_W), rnd.uniform(110, CANVAS_H)
        r = rnd.uniform(3, 6)
        c.disc(x, y, r, (244, 182, 204), 0.55)


def blossom(c, cx, cy, r, colour):
    for k in range(5):
        a = -math.pi / 2 + k * 2 * math.pi / 5
        c.disc(cx + r * 0.6 * math.cos(a), cy + r * 0.6 * math.sin(a), r * 0.55, colour)
    c.disc(cx, cy, r * 0.25, (250, 226, 120))


def bg_night(c, rnd):
    c.vgradient(0, CANVAS_H, (10, 14, 48), (62, 34, 96))
    for _ in range(220):
        x, y = rnd.randrange(CANVAS_W), rnd.randrange(CANVAS_H)
        c.blend(x, y, (255, 255, 230), rnd.uniform(0.4, 1.0))
    for _ in range(12):
        x, y = rnd.uniform(20, 620), rnd.uniform(20, 460)
        r = rnd.uniform(4, 9)
        c.polygon(star_points(x, y, r, r * 0.42), (255, 244, 180), 0.9)
    # a crescent moon
    cx, cy, r = 560, 70, 36
    c.shape((cx - r, cy - r, cx + r, cy + r),
            lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r and (x - cx - 14) ** 2 + (y - cy + 8) ** 2 > r * r,
            (255, 236, 160))


def bg_sea(c, rnd):
    c.vgradient(0, 300, (120, 190, 240), (214, 238, 250))
    c.disc(520, 90, 40, (255, 220, 120))
    c.vgradient(300, 420, (40, 120, 190), (20, 80, 150))
    for band in range(6):
        y = 310 + band * 18
        for x in range(0, CANVAS_W, 4):
            c.line(x, y + 4 * math.sin((x + band * 40) / 30.0), x + 4, y + 4 * math.sin((x + 4 + band * 40) / 30.0),
                   2, (200, 232, 250), 0.5)
    c.vgradient(420, CANVAS_H, (236, 214, 160), (220, 190, 130))
    for _ in range(5):
        x, y = rnd.uniform(60, 560), rnd.uniform(40, 160)
        c.line(x - 8, y, x, y + 4, 2, (70, 90, 110))
        c.line(x, y + 4, x + 8, y, 2, (70, 90, 110))


def bg_forest(c, rnd):
    c.vgradient(0, CANVAS_H, (206, 232, 190), (96, 150, 90))
    for i in range(18):
        x = i * 38 + rnd.uniform(-8, 8)
        h = rnd.uniform(70, 130)
        base = CANVAS_H - rnd.uniform(0, 20)
        c.rect(int(x - 4), int(base - 18), int(x + 4), int(base), (96, 66, 40))
        for k in range(3):
            top = base - 18 - h + k * h / 4
            w = 26 - k * 6
            c.polygon([(x, top), (x - w, top + h / 2.2), (x + w, top + h / 2.2)], (40 + k * 14, 100 + k * 12, 50))
    # a winding path
    c.polygon([(280, CANVAS_H), (360, CANVAS_H), (336, 380), (320, 330), (310, 330), (300, 380)],
              (220, 200, 150), 0.8)


def bg_notes(c, rnd):
    c.vgradient(0, CANVAS_H, (255, 228, 180), (250, 170, 100))
    for s in range(2):
        y0 = 40 + s * 380
        for k in range(5):
            for x in range(0, CANVAS_W, 8):
                c.line(x, y0 + k * 7 + 6 * math.sin(x / 60.0 + s), x + 8, y0 + k * 7 + 6 * math.sin((x + 8) / 60.0 + s),
                       1.4, (150, 80, 40), 0.6)
    for _ in range(14):
        x, y = rnd.uniform(20, 620), rnd.choice([rnd.uniform(10, 90), rnd.uniform(390, 470)])
        note(c, x, y, (120, 56, 30))


def note(c, x, y, colour):
    c.shape((x - 7, y - 5, x + 7, y + 5), lambda px, py: ((px - x) / 7.0) ** 2 + ((py - y) / 4.5) ** 2 <= 1, colour)
    c.line(x + 6, y, x + 6, y - 26, 2, colour)
    c.line(x + 6, y - 26, x + 14, y - 18, 2, colour)


def bg_records(c, rnd):
    c.vgradient(0, CANVAS_H, (56, 56, 64), (18, 18, 22))
    for cx, cy, r in [(-40, 90, 150), (690, 420, 170), (600, -30, 110)]:
        c.disc(cx, cy, r, (12, 12, 14))
        for k in range(10, int(r), 9):
            c.ring(cx, cy, k + 1, k, (48, 48, 54))
        c.disc(cx, cy, r * 0.3, (200, 60, 60))
        c.disc(cx, cy, 5, (18, 18, 22))
    for _ in range(40):
        c.blend(rnd.randrange(CANVAS_W), rnd.randrange(CANVAS_H), (120, 120, 130), 0.5)


def bg_calendar(c, rnd):
    c.vgradient(0, CANVAS_H, (252, 248, 232), (240, 230, 204))
    c.rect(0, 0, CANVAS_W, 36, (190, 70, 60))
    for k in range(8):
        x = 64 + k * 512 // 7
        c.rect(x, 110, x + 1, 430, (210, 196, 170))
    for k in range(6):
        y = 110 + k * 64
        c.rect(64, y, 576, y + 1, (210, 196, 170))
    for k in range(12):
        c.disc(40 + k * 52, 18, 5, (250, 236, 220))


# ---- themes -----------------------------------------------------------------------------------

MENU_THEMES = [
    dict(folder='Sakura', name='さくら', draw=bg_sakura, seed=11, frame=(214, 106, 140), accent=(200, 80, 120),
         title=(120, 40, 70), caption=(90, 40, 60), select=(255, 230, 64, 255), action=(255, 96, 32, 255),
         patterns=['grid', 'columns', 'stagger']),
    dict(folder='Yozora', name='星空', draw=bg_night, seed=23, frame=(232, 220, 150), accent=(120, 110, 200),
         title=(255, 244, 200), caption=(240, 240, 255), select=(255, 250, 120, 255), action=(255, 120, 80, 255),
         patterns=['grid', 'stagger', 'bottom', 'columns']),
    dict(folder='Umibe', name='海辺', draw=bg_sea, seed=37, frame=(250, 250, 250), accent=(40, 110, 180),
         title=(20, 60, 120), caption=(255, 255, 255), select=(255, 200, 40, 255), action=(250, 80, 60, 255),
         patterns=['bottom', 'grid', 'columns']),
    dict(folder='Mori', name='森の小道', draw=bg_forest, seed=41, frame=(120, 84, 50), accent=(70, 120, 60),
         title=(40, 70, 30), caption=(30, 50, 20), select=(255, 255, 150, 255), action=(255, 140, 40, 255),
         patterns=['columns', 'grid', 'stagger', 'bottom']),
]

MUSIC_THEMES = [
    dict(folder='Onpu', name='音符', draw=bg_notes, seed=53, frame=(150, 80, 40), accent=(200, 100, 40),
         title=(110, 50, 20), caption=(80, 40, 20), select=(255, 255, 120, 255), action=(255, 80, 40, 255)),
    dict(folder='Record', name='レコード', draw=bg_records, seed=67, frame=(200, 200, 210), accent=(200, 60, 60),
         title=(250, 250, 250), caption=(230, 230, 235), select=(120, 220, 255, 255), action=(255, 90, 90, 255)),
]

CALENDAR_THEMES = [
    dict(folder='Koyomi', name='こよみ', draw=bg_calendar, seed=71, frame=(190, 70, 60), accent=(190, 70, 60),
         title=(250, 250, 250), caption=(80, 60, 50), select=(255, 220, 80, 255), action=(255, 100, 60, 255)),
]

MENU_BUTTON = (128, 96)      # frame size of a menu template's button
MENU_CONTENT = (8, 8, 120, 88)
MUSIC_BUTTON = (72, 54)
MUSIC_CONTENT = (5, 5, 67, 49)
CALENDAR_BUTTON = (64, 48)
CALENDAR_CONTENT = (4, 4, 60, 44)
RETURN_SIZE = (40, 32)
ARROW_SIZE = (40, 32)
RETURN_POS = (536, 396)


# ---- layouts ----------------------------------------------------------------------------------

def line_counts(r, per_line):
    lines = -(-r // per_line)
    base, extra = divmod(r, lines)
    return [base + 1] * extra + [base] * (lines - extra)


def menu_pattern(kind):
    """(title point, title code, caption point, caption code, rows 1..6)."""
    bw, bh = MENU_BUTTON
    rows = []
    if kind == 'grid':          # centred lines of up to three, captions below
        for r in range(1, 7):
            counts = {4: [2, 2]}.get(r, line_counts(r, 3))
            top = 124 if len(counts) == 2 else 190
            pts = []
            for li, n in enumerate(counts):
                x0 = (CANVAS_W - (n * bw + (n - 1) * 40)) // 2
                pts += [(x0 + k * (bw + 40), top + li * 132) for k in range(n)]
            rows.append(pts)
        return (320, 76), 4, (bw // 2, bh + 6), 3, rows
    if kind == 'columns':       # two columns of three, captions to the right
        for r in range(1, 7):
            first = min(r, 3)
            pts = []
            for col, n in enumerate([first, r - first]):
                top = 100 + (3 - n) * 56
                pts += [(72 + col * 256, top + k * 112) for k in range(n)]
            rows.append(pts)
        return (320, 64), 4, (bw + 8, bh // 2), 1, rows
    if kind == 'stagger':       # lines of up to three, the middle one lower, captions above
        for r in range(1, 7):
            counts = line_counts(r, 3)
            top = 136 if len(counts) == 2 else 200
            pts = []
            for li, n in enumerate(counts):
                x0 = (CANVAS_W - (n * bw + (n - 1) * 40)) // 2
                pts += [(x0 + k * (bw + 40), top + li * 150 + (24 if k == 1 else 0)) for k in range(n)]
            rows.append(pts)
        return (320, 72), 4, (bw // 2, -6), 5, rows
    if kind == 'bottom':        # left-aligned lines at the bottom, title at the top left
        for r in range(1, 7):
            counts = line_counts(r, 3)
            pts = []
            for li, n in enumerate(counts):
                y = 272 - (len(counts) - 1 - li) * 128 + (0 if len(counts) == 2 else 24)
                pts += [(80 + k * (bw + 32), y) for k in range(n)]
            rows.append(pts)
        return (80, 84), 1, (bw // 2, bh + 6), 3, rows
    raise ValueError(kind)


def music_rows():
    bw, bh = MUSIC_BUTTON
    rows = []
    for r in range(1, 17):
        counts = line_counts(r, 4)
        top = 104 + (4 - len(counts)) * 40
        pts = []
        for li, n in enumerate(counts):
            x0 = (CANVAS_W - (n * bw + (n - 1) * 40)) // 2
            pts += [(x0 + k * (bw + 40), top + li * 80) for k in range(n)]
        rows.append(pts)
    return rows


def check_layout(rows, size, caption_h, caption_above=False):
    """Every button with its caption inside the safe area, none overlapping another or the
    return mark."""
    bw, bh = size
    rx, ry = RETURN_POS
    ret = (rx, ry, rx + RETURN_SIZE[0], ry + RETURN_SIZE[1])
    for r, pts in enumerate(rows, 1):
        assert len(pts) == r, (r, pts)
        boxes = []
        for x, y in pts:
            top, bottom = (y - caption_h, y + bh) if caption_above else (y, y + bh + caption_h)
            box = (x, top, x + bw, bottom)
            assert SAFE[0] <= box[0] and box[2] <= SAFE[2] and SAFE[1] <= box[1] and box[3] <= SAFE[3], (r, box)
            boxes.append(box)
        for i, a in enumerate(boxes + [ret]):
            for b in boxes[i + 1:]:
                assert a[2] <= b[0] or b[2] <= a[0] or a[3] <= b[1] or b[3] <= a[1], (r, a, b)


# ---- pictures of a template -------------------------------------------------------------------

def frame_set(size, content, theme):
    """Frame, FrameMask, ShapeMask and SelectMask of one button."""
    w, h = size
    cl, ct, cr, cb = content
    radius = 10
    frame = Canvas(w, h)
    frame.round_rect(0, 0, w, h, radius, theme['frame'])
    frame.round_ring(2, 2, w - 2, h - 2, radius - 2, 2, mix(theme['frame'], WHITE, 0.5))
    frame.round_rect(cl - 1, ct - 1, cr + 1, cb + 1, 4, mix(theme['frame'], BLACK, 0.45))
    frame_mask = Canvas(w, h)
    frame_mask.round_rect(0, 0, w, h, radius, WHITE)
    frame_mask.round_rect(cl, ct, cr, cb, 3, BLACK)
    shape_mask = Canvas(w, h)
    shape_mask.round_rect(cl, ct, cr, cb, 3, WHITE)
    select_mask = Canvas(w, h)
    select_mask.round_ring(0, 0, w, h, radius, 4, WHITE)
    return frame, frame_mask, shape_mask, select_mask


def mark_set(size, theme, draw_glyph):
    """A mark (picture, mask, highlight shape) on a rounded plate."""
    w, h = size
    picture = Canvas(w, h)
    picture.round_rect(0, 0, w - 1, h - 1, 8, theme['accent'])
    picture.round_ring(0, 0, w - 1, h - 1, 8, 2, WHITE)
    draw_glyph(picture, w, h, WHITE)
    mask = Canvas(w, h)
    mask.round_rect(0, 0, w - 1, h - 1, 8, WHITE)
    select = Canvas(w, h)
    select.round_ring(0, 0, w - 1, h - 1, 8, 3, WHITE)
    return picture, mask, select


def glyph_return(c, w, h, colour):
    # a U-turn arrow: a bar to the right and up, and a head pointing left
    c.line(w * 0.72, h * 0.28, w * 0.72, h * 0.62, 3.5, colour)
    c.line(w * 0.72, h * 0.62, w * 0.38, h * 0.62, 3.5, colour)
    c.polygon([(w * 0.18, h * 0.62), (w * 0.40, h * 0.40), (w * 0.40, h * 0.84)], colour)


def glyph_left(c, w, h, colour):
    c.polygon([(w * 0.25, h * 0.5), (w * 0.68, h * 0.2), (w * 0.68, h * 0.8)], colour)


def glyph_right(c, w, h, colour):
    c.polygon([(w * 0.75, h * 0.5), (w * 0.32, h * 0.2), (w * 0.32, h * 0.8)], colour)


def pattern_picture(background, rows, size):
    """The pattern chooser's 100 × 75 picture: the background with the six-button layout."""
    pic = background.scaled(100, 75)
    sx, sy = 100 / CANVAS_W, 75 / CANVAS_H
    for x, y in rows[5]:
        x0, y0 = x * sx, y * sy
        x1, y1 = (x + size[0]) * sx, (y + size[1]) * sy
        pic.shape((x0, y0, x1, y1), lambda px, py: x0 <= px <= x1 and y0 <= py <= y1, WHITE, 0.9)
        pic.shape((x0, y0, x1, y1), lambda px, py: x0 + 1.5 <= px <= x1 - 1.5 and y0 + 1.5 <= py <= y1 - 1.5,
                  (90, 90, 110), 0.9)
    return pic


def icon_picture(background, frame, frame_mask):
    """The template list's 80 × 60 thumbnail: the background with one button frame."""
    icon = background.scaled(80, 60)
    small = frame.scaled(frame.w // 3, frame.h // 3)
    small_mask = frame_mask.scaled(frame.w // 3, frame.h // 3)
    ox, oy = (80 - small.w) // 2, (60 - small.h) // 2 + 4
    for y in range(small.h):
        for x in range(small.w):
            alpha = small_mask.get(x, y)[0] / 255.0
            icon.blend(ox + x, oy + y, small.get(x, y), alpha)
    return icon


# ---- Template.ini -----------------------------------------------------------------------------

def colour_ref(rgb):
    return rgb[0] | (rgb[1] << 8) | (rgb[2] << 16)


def style_lines(colour, height, weight, alignment, shadow):
    return [
        ('FontColor', colour_ref(colour)), ('FontFaceName', 'ＭＳ Ｐゴシック'), ('FontHeight', height),
        ('FontWidth', 0), ('FontEscapement', 0), ('FontOrientation', 0), ('FontWeight', weight),
        ('FontItalic', 0), ('FontUnderline', 0), ('FontStrikeOut', 0), ('FontCharSet', 128),
        ('FontOutPrecision', 0), ('FontClipPrecision', 0), ('FontQuality', 4), ('FontPitchAndFamily', 34),
        ('Alignment', alignment), ('Shadow', shadow),
    ]


def points(pts):
    return ','.join('%d,%d' % p for p in pts)


def write_ini(path, sections):
    text = ''
    for name, keys in sections:
        text += '[%s]\r\n' % name
        for key, value in keys:
            text += '%s=%s\r\n' % (key, value)
        text += '\r\n'
    with open(path, 'wb') as f:
        f.write(b'\xff\xfe' + text.encode('utf-16-le'))


def button_info(title, title_code, caption, caption_code, rows):
    keys = [('MenuTitlePos', points([title])), ('ButtonTitlePos', points([caption])),
            ('MenuTitleBasePos', title_code), ('ButtonTitleBasePos', caption_code)]
    keys += [('ButtonPos_%02d' % r, points(pts)) for r, pts in enumerate(rows, 1)]
    keys.append(('ReturnPos', points([RETURN_POS])))
    return keys


def common_sections(theme, index, general_extra, content, caption_height):
    general = [('SelectColor', ','.join(str(v) for v in theme['select'])),
               ('ActionColor', ','.join(str(v) for v in theme['action']))] + general_extra
    return [
        ('Template', [('Name', theme['name']), ('Version', '1.0'), ('Index', index)]),
        ('General', general),
        ('MenuTitle', style_lines(theme['title'], -32, 700, 1, 1)),
        ('ButtonTitle', style_lines(theme['caption'], caption_height, 400, 1, 0) +
         [('ContentRect', ','.join(str(v) for v in content))]),
    ]


# ---- the pack ---------------------------------------------------------------------------------

def write_common(folder, theme, size, content):
    bg = Canvas(CANVAS_W, CANVAS_H)
    theme['draw'](bg, random.Random(theme['seed']))
    bg.save_bmp(os.path.join(folder, 'Background.bmp'))
    frame, frame_mask, shape_mask, select_mask = frame_set(size, content, theme)
    for name, pic in [('Frame', frame), ('FrameMask', frame_mask), ('ShapeMask', shape_mask),
                      ('SelectMask', select_mask)]:
        pic.save_bmp(os.path.join(folder, name + '.bmp'))
    for name, pic in zip(['Return', 'ReturnMask', 'ReturnSelectMask'], mark_set(RETURN_SIZE, theme, glyph_return)):
        pic.save_bmp(os.path.join(folder, name + '.bmp'))
    icon_picture(bg, frame, frame_mask).save_bmp(os.path.join(folder, 'IconMiddle.bmp'))
    return bg


def make_menu(folder, theme, index):
    bg = write_common(folder, theme, MENU_BUTTON, MENU_CONTENT)
    sections = common_sections(theme, index, [('Pattern_num', len(theme['patterns'])), ('MovieMenu', 0)],
                               MENU_CONTENT, -18)
    for n, kind in enumerate(theme['patterns'], 1):
        title, title_code, caption, caption_code, rows = menu_pattern(kind)
        check_layout(rows, MENU_BUTTON, 0 if kind == 'columns' else 24, caption_above=kind == 'stagger')
        sections.append(('ButtonInfo%d' % n, button_info(title, title_code, caption, caption_code, rows)))
        pattern_picture(bg, rows, MENU_BUTTON).save_bmp(os.path.join(folder, 'Pattern%d.bmp' % n))
    write_ini(os.path.join(folder, 'Template.ini'), sections)


def make_music(folder, theme, index):
    write_common(folder, theme, MUSIC_BUTTON, MUSIC_CONTENT)
    for prefix, glyph in [('EntryReturn', glyph_return), ('LeftArrow', glyph_left), ('RightArrow', glyph_right)]:
        size = RETURN_SIZE if prefix == 'EntryReturn' else ARROW_SIZE
        for suffix, pic in zip(['', 'Mask', 'SelectMask'], mark_set(size, theme, glyph)):
            pic.save_bmp(os.path.join(folder, prefix + suffix + '.bmp'))
    rows = music_rows()
    check_layout(rows, MUSIC_BUTTON, 18)
    sections = common_sections(theme, index, [], MUSIC_CONTENT, -14)
    sections.append(('MusicName', style_lines(theme['title'], -28, 700, 1, 1)))
    sections.append(('OtherText', style_lines(theme['caption'], -20, 400, 1, 0)))
    sections.append(('ButtonInfo', button_info((320, 64), 4, (MUSIC_BUTTON[0] // 2, MUSIC_BUTTON[1] + 4), 3, rows)))
    sections.append(('MusicButtonInfo', [
        ('MusicNamePos', '320,150'), ('MusicNameBaseTextPos', 4),
        ('ArtistNamePos', '320,206'), ('ArtistNameBaseTextPos', 4),
        ('MusicLengthPos', '320,256'), ('MusicLengthBaseTextPos', 4),
        ('MemoPos', '320,320'), ('MemoBaseTextPos', 4),
        ('LeftArrowPos', '64,396'), ('RightArrowPos', '480,396'), ('ReturnPos', points([RETURN_POS])),
    ]))
    write_ini(os.path.join(folder, 'Template.ini'), sections)


def make_calendar(folder, theme, index):
    write_common(folder, theme, CALENDAR_BUTTON, CALENDAR_CONTENT)
    write_ini(os.path.join(folder, 'Template.ini'), common_sections(theme, index, [], CALENDAR_CONTENT, -14))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    for type_folder, themes, make in [('MenuTemplate', MENU_THEMES, make_menu),
                                      ('MusicTemplate', MUSIC_THEMES, make_music),
                                      ('CalendarTemplate', CALENDAR_THEMES, make_calendar)]:
        base = os.path.join(args.out, type_folder)
        shutil.rmtree(base, ignore_errors=True)
        for index, theme in enumerate(themes):
            folder = os.path.join(base, theme['folder'])
            os.makedirs(folder)
            make(folder, theme, index)


if __name__ == '__main__':
    main()
