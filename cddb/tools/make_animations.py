#!/usr/bin/env python3
"""Draws cddbclient's two progress animations (96 x 96 pixels, 24 frames, 8 frames a
second): a turning disc under a magnifying glass for lookups and a turning disc with a
rising arrow for submissions.

Each is written as an uncompressed 8-bit AVI clip (the animation resource) and as a
24-bit BMP strip of the same frames side by side (what the animation control plays here).

usage: make_animations.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys

SIZE = 96
FRAMES = 24
FPS = 8

# A fixed palette: 6x6x6 colour cube and a grey ramp.
PALETTE = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
PALETTE += [(int(i * 255 / 39),) * 3 for i in range(40)]
PALETTE = PALETTE[:256]


def nearest(c):
    r, g, b = c
    best, bd = 0, 1 << 30
    # Grey ramp for greys, the cube for the rest.
    for i, (pr, pg, pb) in enumerate(PALETTE):
        d = (pr - r) ** 2 + (pg - g) ** 2 + (pb - b) ** 2
        if d < bd:
            best, bd = i, d
    return best


def disc_pixel(x, y, angle):
    cx = cy = SIZE / 2 - 0.5
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r > 40 or r < 6:
        return None
    if r < 13:
        return (200, 200, 210) if r > 9 else (120, 120, 130)
    a = math.atan2(dy, dx) - angle
    shine = 0.5 + 0.5 * math.cos(2 * a)
    hue = (a / (2 * math.pi)) % 1.0
    rainbow = [int(255 * (0.5 + 0.5 * math.cos(2 * math.pi * (hue + k / 3.0)))) for k in range(3)]
    base = 150 + int(80 * shine)
    mix = 0.25 * shine
    c = tuple(int(base * (1 - mix) + rainbow[k] * mix) for k in range(3))
    if r > 38.5:
        c = (90, 90, 100)
    return c


def query_overlay(x, y, f):
    # A magnifying glass circling over the disc.
    t = 2 * math.pi * f / FRAMES
    gx, gy = 58 + 10 * math.cos(t), 58 + 10 * math.sin(t)
    d = math.hypot(x - gx, y - gy)
    if 11 <= d <= 14:
        return (40, 60, 140)
    # handle
    hx, hy = x - gx, y - gy
    if hx > 8 and hy > 8 and abs(hx - hy) < 3 and hx < 26:
        return (120, 70, 30)
    if d < 11:
        return "lens"
    return None


def submit_overlay(x, y, f):
    # An arrow rising through the frame.
    top = 80 - (f * 4) % 60
    cx = 70
    if top <= y <= top + 10 and abs(x - cx) <= (y - top):
        return (30, 150, 60)
    if top + 10 < y <= top + 24 and abs(x - cx) <= 4:
        return (30, 150, 60)
    return None


def frame(kind, f):
    angle = 2 * math.pi * f / FRAMES
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            c = disc_pixel(x, y, angle) or (236, 233, 216)
            o = query_overlay(x, y, f) if kind == "query" else submit_overlay(x, y, f)
            if o == "lens":
                c = tuple(min(255, int(v * 0.8 + 60)) for v in c)
            elif o:
                c = o
            row.append(c)
        pixels.append(row)
    return pixels


def bmp_strip(frames):
    width, height = SIZE * len(frames), SIZE
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for fr in frames:
            for (r, g, b) in fr[y]:
                row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def chunk(tag, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return tag + struct.pack("<I", len(payload)) + payload + pad


def lst(kind, payload):
    return b"LIST" + struct.pack("<I", len(payload) + 4) + kind + payload


def avi(frames, cache):
    frame_bytes = SIZE * SIZE
    indexed = []
    for fr in frames:
        out = bytearray()
        for y in range(SIZE - 1, -1, -1):
            for c in fr[y]:
                if c not in cache:
                    cache[c] = nearest(c)
                out.append(cache[c])
        indexed.append(bytes(out))
    avih = struct.pack("<IIIIIIIIII4I", 1000000 // FPS, frame_bytes * FPS, 0, 0x10, len(frames), 0, 1,
                       frame_bytes, SIZE, SIZE, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, 1, FPS, 0, len(frames),
                       frame_bytes, 0xFFFFFFFF, 0, 0, 0, SIZE, SIZE)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    palette += b"\0" * (1024 - len(palette))
    strf = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, frame_bytes, 0, 0, 256, 0) + palette
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_payload = b""
    index = b""
    offset = 4
    for data in indexed:
        index += struct.pack("<4sIII", b"00db", 0x10, offset, len(data))
        c = chunk(b"00db", data)
        movi_payload += c
        offset += len(c)
    movi = lst(b"movi", movi_payload)
    body = b"AVI " + hdrl + movi + chunk(b"idx1", index)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cache = {}
    for kind in ("query", "submit"):
        frames = [frame(kind, f) for f in range(FRAMES)]
        with open(os.path.join(out, kind + ".avi"), "wb") as fh:
            fh.write(avi(frames, cache))
        with open(os.path.join(out, kind + ".bmp"), "wb") as fh:
            fh.write(bmp_strip(frames))


if __name__ == "__main__":
    main()
