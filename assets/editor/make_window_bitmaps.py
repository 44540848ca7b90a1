#!/usr/bin/env python3
"""Draws the editor window's mode-button faces (67 x 23 plates in the states normal, on,
disabled and hover; the captions are drawn by the buttons), one BMP per resource id under
bitmaps/, the same on every run.

usage: make_window_bitmaps.py --out DIR [--list]
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
sys.path.insert(0, HERE)
from bitmap_canvas import Canvas, gradient_colour, write_bitmaps  # noqa: E402
from make_strip_bitmaps import PLATE  # noqa: E402


def plate(w, h, state):
    """A square-cornered plate with a vertical gradient and a one-pixel border (the buttons
    have no mask, so no corner is left to show through)."""
    top, bottom, _ = PLATE[state]
    c = Canvas(w, h, (0x6A, 0x7F, 0x9C))
    for y in range(1, h - 1):
        c.rect(1, y, w - 1, y + 1, gradient_colour(top, bottom, y, h))
    return c

# Per mode button: normal, on, disabled, hover (and a disabled-on face for the movie settings).
FACES = [
    (15134, 15135, 15132, 15133),  # menu tree
    (15138, 15139, 15136, 15137),  # templates
    (15130, 15131, 15128, 15129),  # fonts
    (15126, 15127, 15124, 15125),  # explorer
    (15571, 15573, 15574, 15572),  # movie information
    (15576, 15578, 15579, 15577),  # movie settings
    (15697, 15683, 15684, 15682),  # secret title
    (15689, 15691, 15692, 15690),  # DVD-Video settings
    (15685, 15687, 15688, 15686),  # opening movie
    (15693, 15694, 15695, 15696),  # project settings
]
DISABLED_ON = 15585


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--list", action="store_true", help="print the resource rows")
    args = parser.parse_args()
    size = (67, 23)
    bitmaps = {}
    for normal, on, disabled, hover in FACES:
        bitmaps[normal] = plate(size[0], size[1], "normal")
        bitmaps[on] = plate(size[0], size[1], "on")
        bitmaps[disabled] = plate(size[0], size[1], "disabled")
        bitmaps[hover] = plate(size[0], size[1], "hover")
    bitmaps[DISABLED_ON] = plate(size[0], size[1], "pushed")
    write_bitmaps(bitmaps, args.out, args.list)


if __name__ == "__main__":
    main()
