#!/usr/bin/env python3
"""Composes the full 800x420 window from the six PNGs, the way the plug-in draws it.

    python3 preview.py [OUT_DIR]       # default /tmp; writes art-preview-*.png

Debian package: python3-pil
"""
import math
import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))

ENABLE_POS = (22, 11)
LOGO_POS = (539, 12)
BADGE_POS = (770, 6)
THUMB_X = (140, 330, 520)
CELL_X = (163, 353, 543)
CELL_Y = 339
DIGIT_W, DIGIT_H = 20, 33
POINT_OFFSET, LAST_DIGIT_OFFSET = 60, 71


def load(name):
    return Image.open(os.path.join(HERE, name + ".png")).convert("RGBA")


def thumb_top(value):
    return math.floor(278 - 195 * value)


def readout_text(value):
    return "%.1f" % (value * 100.0)


def text_cells(text, left):
    """(x, char) for a readout: right-aligned, the point in its narrow cell."""
    whole, frac = text.split(".")
    cells = [(left + LAST_DIGIT_OFFSET, frac), (left + POINT_OFFSET, ".")]
    for i, ch in enumerate(reversed(whole)):
        cells.append((left + POINT_OFFSET - DIGIT_W * (i + 1), ch))
    return cells


def badge():
    b = Image.new("RGBA", (24, 24), (0, 0, 0, 0))
    d = ImageDraw.Draw(b)
    d.ellipse((0, 0, 23, 23), fill=(214, 40, 40, 255))
    d.rectangle((10, 4, 13, 13), fill=(255, 255, 255, 255))
    d.rectangle((10, 17, 13, 20), fill=(255, 255, 255, 255))
    return b


def compose(values, enabled, with_badge=False):
    names = ("background", "decimal-point", "enable-faces", "logo", "digit-strip", "fader-thumb")
    bg, point, faces, logo, digits, thumb = (load(name) for name in names)
    win = bg.copy()

    def put(img, pos):
        win.alpha_composite(img, dest=pos)

    face_y = 54 if enabled else 0
    put(faces.crop((0, face_y, 54, face_y + 54)), ENABLE_POS)
    put(logo, LOGO_POS)
    for x, v in zip(THUMB_X, values):
        put(thumb, (x, thumb_top(v)))
    for left, v in zip(CELL_X, values):
        for x, ch in text_cells(readout_text(v), left):
            if ch == ".":
                put(point, (x, CELL_Y))
            else:
                d = int(ch)
                put(digits.crop((0, DIGIT_H * d, DIGIT_W, DIGIT_H * (d + 1))), (x, CELL_Y))
    if with_badge:
        put(badge(), BADGE_POS)
    return win.convert("RGB")


SCENES = {
    "min-off": ((0.0, 0.0, 0.0), False, False),
    "mid-on": ((0.5, 0.5, 0.5), True, False),
    "max-on": ((1.0, 1.0, 1.0), True, False),
    "badge-mixed": ((0.0, 0.5, 1.0), True, True),
}


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "/tmp"
    for name, (values, on, with_badge) in SCENES.items():
        path = os.path.join(out_dir, "art-preview-%s.png" % name)
        compose(values, on, with_badge).save(path)
        print(path)


if __name__ == "__main__":
    main()
