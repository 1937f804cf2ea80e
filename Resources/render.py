#!/usr/bin/env python3
# Renders svg/*.svg (background.svg, logo.svg, ...) into PNGs of the same names beside this file.
#
# Debian packages: librsvg2-bin (rsvg-convert), python3-pil, python3-numpy
#   apt-get install librsvg2-bin python3-pil python3-numpy
#   python3 render.py
#
# Output is deterministic: the only randomness is the surface texture of the background,
# drawn from a fixed seed.
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SVG_DIR = os.path.join(HERE, "svg")

# name: (width, height, PIL mode written to the PNG)
IMAGES = {
    "background": (800, 420, "RGB"),
    "decimal-point": (11, 33, "RGBA"),
    "enable-faces": (54, 108, "RGB"),
    "logo": (253, 54, "RGBA"),
    "digit-strip": (20, 330, "RGBA"),
    "fader-thumb": (140, 67, "RGBA"),
}
SEED = 20240611
CYAN = (89, 203, 255)

TOPBAR_ROWS = (0, 78)                       # brushed strip
SIDE_PANELS = ((0, 106), (694, 800))        # columns of the side plates
SIDE_ROWS = (81, 420)


def rasterize(name, w, h):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, name + ".png")
        subprocess.run(["rsvg-convert", "--width", str(w), "--height", str(h), "--format", "png",
                        "--output", out, os.path.join(SVG_DIR, name + ".svg")], check=True)
        img = Image.open(out)
        img.load()
    if img.size != (w, h):
        sys.exit(f"{name}: rendered {img.size}, expected {(w, h)}")
    return img.convert("RGBA")


def smooth_rows(noise, length):
    """Box-smooth each row of the noise field along x (a brushed grain)."""
    k = np.ones(length) / length
    pad = np.pad(noise, ((0, 0), (length, length)), mode="wrap")
    out = np.apply_along_axis(lambda r: np.convolve(r, k, mode="same"), 1, pad)
    return out[:, length:-length]


def texture_background(img):
    rng = np.random.default_rng(SEED)
    a = np.asarray(img.convert("RGB"), dtype=np.float32)
    h, w, _ = a.shape
    gain = np.zeros((h, w), dtype=np.float32)

    # brushed top bar: long streaks plus a faint per-row tone
    y0, y1 = TOPBAR_ROWS
    rows = y1 - y0
    streak = smooth_rows(rng.normal(0, 1, (rows, w)), 24) * 0.085
    row_tone = rng.normal(0, 1, (rows, 1)) * 0.012
    gain[y0:y1] += streak + row_tone

    # matte side plates: fine grain
    s0, s1 = SIDE_ROWS
    for x0, x1 in SIDE_PANELS:
        gain[s0:s1, x0:x1] += rng.normal(0, 1, (s1 - s0, x1 - x0)) * 0.02

    # the rest of the panel: a very light grain so flat areas do not band
    rest = np.ones((h, w), dtype=bool)
    rest[y0:y1] = False
    for x0, x1 in SIDE_PANELS:
        rest[s0:s1, x0:x1] = False
    gain[rest] += rng.normal(0, 1, int(rest.sum())) * 0.008

    out = a * (1.0 + gain[..., None])
    # quantise the texture to whole levels, then clamp
    out = np.clip(np.rint(out), 0, 255).astype(np.uint8)
    return Image.fromarray(out, "RGB")


def tint_transparent(img, rgb):
    """Give fully transparent pixels the glyph colour, so filtered scaling never pulls in black."""
    a = np.array(img)
    clear = a[..., 3] == 0
    a[clear, 0:3] = rgb
    return Image.fromarray(a, "RGBA")


PNG_COLOUR_TYPE = {"RGB": 2, "RGBA": 6}


def check_outputs():
    """Read the PNGs back and check the facts the plug-in's drawing code relies on."""
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    for name, (w, h, mode) in IMAGES.items():
        with open(os.path.join(HERE, name + ".png"), "rb") as fh:
            head = fh.read(29)
        pw, ph = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
        depth, ctype, interlace = head[24], head[25], head[28]
        expect((pw, ph) == (w, h), f"{name}: size {pw}x{ph}, expected {w}x{h}")
        expect(depth == 8 and interlace == 0, f"{name}: bit depth {depth}, interlace {interlace}")
        expect(ctype == PNG_COLOUR_TYPE[mode], f"{name}: colour type {ctype}, expected {mode}")

    alpha = {n: np.asarray(Image.open(os.path.join(HERE, n + ".png")))[..., 3]
             for n in ("decimal-point", "digit-strip", "fader-thumb")}
    thumb = alpha["fader-thumb"]
    expect(thumb[20, 18:123].min() == 255, "fader-thumb: index line on row 20 is not opaque over x 18..122")
    expect(thumb[13:45, 66:76].min() == 255, "fader-thumb: stem x 66..75 is not opaque over rows 13..44")
    expect(thumb[56:].max() == 0, "fader-thumb: rows 56..66 must stay clear (they reach the readouts at 0 %)")
    dot_rows = np.nonzero(alpha["decimal-point"].max(axis=1) > 128)[0].tolist()
    expect(dot_rows == [25, 26, 27], f"decimal-point: dot on rows {dot_rows}, expected 25..27")
    for d in range(10):
        cell = alpha["digit-strip"][33 * d:33 * d + 33]
        expect(cell.max() == 255, f"digit-strip: digit {d} is missing")
        expect(cell[0].max() == 0 and cell[-1].max() == 0, f"digit-strip: digit {d} touches its cell's edge")
    if problems:
        sys.exit("\n".join(problems))


def render_all():
    for name, (w, h, mode) in IMAGES.items():
        img = rasterize(name, w, h)
        if name == "background":
            img = texture_background(img)
        elif name in ("decimal-point", "digit-strip"):
            img = tint_transparent(img, CYAN)
        if mode == "RGB":
            ground = Image.new("RGBA", img.size, (0, 0, 0, 255))
            img = Image.alpha_composite(ground, img.convert("RGBA")).convert("RGB")
        img.save(os.path.join(HERE, name + ".png"), optimize=True)


if __name__ == "__main__":
    render_all()
    check_outputs()
