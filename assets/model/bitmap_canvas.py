"""The drawing surface of the bitmap scripts: a canvas of RGB pixels with rectangles, discs
and single pixels, written out as a bottom-up 24-bit BMP, the palette they share, the rounded
shapes and gradients of their button plates, and the writing of a table of bitmaps."""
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

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = c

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


def gradient_colour(top, bottom, y, h):
    """The colour of row y of a vertical gradient from top to bottom over h rows."""
    t = y / max(1, h - 1)
    return tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))


def inside_rounded(w, h, r, x, y):
    """True where (x, y) lies inside a w x h rectangle with corners of radius r."""
    cx = r if x < r else (w - 1 - r if x > w - 1 - r else x)
    cy = r if y < r else (h - 1 - r if y > h - 1 - r else y)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rounded_mask(w, h, r):
    """A button mask: white inside a rectangle with corners of radius r, black outside."""
    c = Canvas(w, h, BLACK)
    for y in range(h):
        for x in range(w):
            if inside_rounded(w, h, r, x, y):
                c.set(x, y, WHITE)
    return c


def write_bitmaps(bitmaps, out, list_rows):
    """The end of the scripts that draw into a {resource id: canvas} table: with list_rows the
    resource rows are printed, else every canvas is written as out/bitmaps/<id>.bmp."""
    if list_rows:
        for number in sorted(bitmaps):
            print('{%d, "bitmaps/%d.bmp"},' % (number, number))
        return
    folder = os.path.join(out, "bitmaps")
    os.makedirs(folder, exist_ok=True)
    for number, canvas in bitmaps.items():
        with open(os.path.join(folder, "%d.bmp" % number), "wb") as f:
            f.write(canvas.bmp())
