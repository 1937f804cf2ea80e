#!/usr/bin/env python3
"""Builds the vector sources of the Glimmerbox window art (svg/background.svg, svg/logo.svg, ...).

All geometry lives here; the SVGs are written at exact pixel size with whole-pixel edges.
Text is converted to outlines with fontTools, so rendering never depends on installed fonts.

Debian packages: python3-fonttools, fonts-urw-base35 (URW Gothic), fonts-dejavu-core (DejaVu Sans).

    python3 make_svgs.py          # writes svg/*.svg next to this file
"""
import math
import os

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
SVG_DIR = os.path.join(HERE, "svg")

FONT_WORDMARK = "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf"
FONT_SMALL = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# ---------------------------------------------------------------- palette
P_LOW = "#15181d"
P_PANEL = "#1e2228"
P_RAISED = "#2b3038"
P_EDGE = "#3a414b"
GLASS = "#07090c"
CYAN = "#59cbff"
CYAN_PALE = "#c9efff"
TEXT_LIGHT = "#d8dde3"
ORANGE_DEEP = "#ff8a1f"
ORANGE_LIGHT = "#ffb347"
OFF_GREY = "#5c626b"

# ---------------------------------------------------------------- window layout (pixels)
W, H = 800, 420
TOPBAR_H = 78                       # rows 0..77; groove at 78..79
SIDE_LEFT_END = 106                 # left side panel covers x 0..105, gap line at 106
SIDE_RIGHT_START = 693              # right side panel covers x 694..799, gap line at 693
ENABLE_FACE = (22, 11, 54, 54)      # where the enable face is drawn
ENABLE_WELL = (20, 9, 58, 58)       # recess around it (covers the dark square x 21..74, y 11..64)
GRILLE_X = (110, 211)               # five slots, x 110..210
GRILLE_Y0, GRILLE_PITCH, GRILLE_SLOT_H = 18, 9, 5   # rows 18..22, 27..31, ... 54..58
FADER_CENTRES = (210, 400, 590)
SLOT_W, SLOT_Y0, SLOT_Y1 = 10, 94, 325          # slots x c-4..c+5, rows 94..325
THUMB_X = (140, 330, 520)
THUMB_W, THUMB_H = 140, 67
THUMB_TOP_AT_0, THUMB_TOP_AT_1 = 278, 83
THUMB_INDEX_ROW = 20
READOUT_X = (159, 349, 539)
READOUT_Y, READOUT_W, READOUT_H = 336, 100, 39  # glass x x0..x0+99, rows 336..374
CELL_X = (163, 353, 543)            # left digit cell of each readout
CELL_Y = 339
CELL_W, CELL_H = 20, 33
POINT_OFFSET, POINT_W, LAST_DIGIT_OFFSET = 60, 11, 71
LABEL_BASELINE = 396

# ---------------------------------------------------------------- seven-segment geometry (cell coords)
SEG_L, SEG_R = 2.5, 15.5            # upright ink box, before the slant
SEG_T, SEG_B = 4.0, 28.0            # the baseline is row 28 (the point sits on rows 25..27)
SEG_THICK = 3.0
SEG_GAP = 0.7
SLANT_DEG = 5.0
SEGMENTS_OF_DIGIT = {
    0: "abcdef", 1: "bc", 2: "abdeg", 3: "abcdg", 4: "bcfg",
    5: "acdfg", 6: "acdefg", 7: "abc", 8: "abcdefg", 9: "abcdfg",
}
POINT_CENTRE = (5.5, 26.5)          # in the 11x33 point cell
POINT_RADIUS = 1.75


def f(v):
    """Compact number for SVG attributes."""
    s = ("%.3f" % v).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def thumb_top(value):
    """Top row of the fader thumb for a value in 0..1 (the plug-in truncates)."""
    return math.floor(THUMB_TOP_AT_0 - (THUMB_TOP_AT_0 - THUMB_TOP_AT_1) * value)


# ---------------------------------------------------------------- text to outlines
class Face:
    def __init__(self, path):
        self.font = TTFont(path)
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap()
        self.upm = self.font["head"].unitsPerEm
        self.kern = self._read_kerning()

    def _read_kerning(self):
        """Pair kerning from the GPOS 'kern' feature (format 1 and 2 pair adjustments)."""
        pairs = {}
        classes = []
        if "GPOS" not in self.font:
            return pairs, classes
        gpos = self.font["GPOS"].table
        lookup_ids = set()
        for rec in gpos.FeatureList.FeatureRecord:
            if rec.FeatureTag == "kern":
                lookup_ids.update(rec.Feature.LookupListIndex)
        for li in sorted(lookup_ids):
            lookup = gpos.LookupList.Lookup[li]
            for sub in lookup.SubTable:
                if lookup.LookupType == 9:
                    sub = sub.ExtSubTable
                if getattr(sub, "LookupType", 2) != 2 and lookup.LookupType != 9:
                    continue
                if not hasattr(sub, "Format"):
                    continue
                cov = sub.Coverage.glyphs
                if sub.Format == 1:
                    for i, first in enumerate(cov):
                        for pvr in sub.PairSet[i].PairValueRecord:
                            v = getattr(pvr.Value1, "XAdvance", 0) or 0
                            pairs.setdefault((first, pvr.SecondGlyph), v)
                elif sub.Format == 2:
                    classes.append((set(cov), sub.ClassDef1.classDefs, sub.ClassDef2.classDefs,
                                    sub.Class1Record))
        return pairs, classes

    def kerning(self, a, b):
        pairs, classes = self.kern
        if (a, b) in pairs:
            return pairs[(a, b)]
        for cov, cd1, cd2, recs in classes:
            if a in cov:
                rec = recs[cd1.get(a, 0)].Class2Record[cd2.get(b, 0)]
                v = getattr(rec.Value1, "XAdvance", 0) or 0
                if v:
                    return v
        return 0

    def layout(self, text, size, tracking=0.0, kern=True):
        """Glyph names with their pen x positions (pixels) and the total advance width."""
        scale = size / self.upm
        names = [self.cmap[ord(c)] for c in text]
        out, x = [], 0.0
        for i, n in enumerate(names):
            out.append((n, x))
            x += self.glyphs[n].width * scale
            if i + 1 < len(names):
                if kern:
                    x += self.kerning(n, names[i + 1]) * scale
                x += tracking
        return out, x

    def ink_box(self, text, size, tracking=0.0, kern=True):
        from fontTools.pens.boundsPen import BoundsPen
        scale = size / self.upm
        placed, _ = self.layout(text, size, tracking, kern)
        x0 = y0 = math.inf
        x1 = y1 = -math.inf
        for n, px in placed:
            bp = BoundsPen(self.glyphs)
            self.glyphs[n].draw(bp)
            if bp.bounds:
                bx0, by0, bx1, by1 = bp.bounds
                x0 = min(x0, px + bx0 * scale)
                x1 = max(x1, px + bx1 * scale)
                y0 = min(y0, -by1 * scale)
                y1 = max(y1, -by0 * scale)
        return x0, y0, x1, y1

    def path(self, text, size, x, baseline, tracking=0.0, anchor="start", kern=True, swap=None):
        """SVG path data of the text; anchor 'start', 'middle' or 'end' refers to the ink box."""
        scale = size / self.upm
        placed, _ = self.layout(text, size, tracking, kern)
        ix0, _, ix1, _ = self.ink_box(text, size, tracking, kern)
        if anchor == "middle":
            x -= (ix0 + ix1) / 2
        elif anchor == "end":
            x -= ix1
        else:
            x -= ix0
        pen = SVGPathPen(self.glyphs, ntos=f)
        for i, (n, px) in enumerate(placed):
            n = (swap or {}).get(i, n)
            tp = TransformPen(pen, (scale, 0, 0, -scale, x + px, baseline))
            self.glyphs[n].draw(tp)
        return pen.getCommands(), x

    def glyph_origin(self, text, size, index, x, tracking=0.0, anchor="start", kern=True):
        placed, _ = self.layout(text, size, tracking, kern)
        ix0, _, ix1, _ = self.ink_box(text, size, tracking, kern)
        if anchor == "middle":
            x -= (ix0 + ix1) / 2
        elif anchor == "end":
            x -= ix1
        else:
            x -= ix0
        return x + placed[index][1]


# ---------------------------------------------------------------- small SVG helpers
def rect(x, y, w, h, fill, opacity=None, rx=None, extra=""):
    a = f' rx="{f(rx)}"' if rx else ""
    o = f' opacity="{f(opacity)}"' if opacity is not None else ""
    return f'<rect x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}"{a} fill="{fill}"{o}{extra}/>'


def hline(x0, x1, y, fill, opacity=None):
    """One pixel row from column x0 to x1 inclusive."""
    return rect(x0, y, x1 - x0 + 1, 1, fill, opacity)


def vline(x, y0, y1, fill, opacity=None):
    return rect(x, y0, 1, y1 - y0 + 1, fill, opacity)


def stops_xml(stops):
    out = []
    for st in stops:
        o, c = st[0], st[1]
        a = st[2] if len(st) > 2 else None
        op = f' stop-opacity="{f(a)}"' if a is not None else ""
        out.append(f'<stop offset="{f(o)}" stop-color="{c}"{op}/>')
    return "".join(out)


def lin_grad(gid, stops, x1=0, y1=0, x2=0, y2=1, units=None):
    u = f' gradientUnits="{units}"' if units else ""
    s = stops_xml(stops)
    return f'<linearGradient id="{gid}" x1="{f(x1)}" y1="{f(y1)}" x2="{f(x2)}" y2="{f(y2)}"{u}>{s}</linearGradient>'


def rad_grad(gid, stops, cx, cy, r, fx=None, fy=None, units="userSpaceOnUse"):
    fx = cx if fx is None else fx
    fy = cy if fy is None else fy
    s = stops_xml(stops)
    return (f'<radialGradient id="{gid}" cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}" fx="{f(fx)}" fy="{f(fy)}" '
            f'gradientUnits="{units}">{s}</radialGradient>')


def blur_filter(fid, std, x=-0.5, y=-0.5, w=2, h=2):
    return (f'<filter id="{fid}" x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}" '
            f'color-interpolation-filters="sRGB"><feGaussianBlur stdDeviation="{f(std)}"/></filter>')


def svg_doc(w, h, body, defs="", title=""):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}" '
            f'shape-rendering="geometricPrecision">\n'
            f'<title>{title}</title>\n<defs>{defs}</defs>\n' + "\n".join(body) + "\n</svg>\n")


def poly(points):
    return "M" + " L".join(f"{f(x)},{f(y)}" for x, y in points) + " Z"


# ---------------------------------------------------------------- seven segments
def segment_paths(segs):
    """Path data of the given segments in upright cell coordinates (slant applied by transform)."""
    h = SEG_THICK / 2
    g = SEG_GAP
    xl, xr = SEG_L + h, SEG_R - h                 # centre lines of the verticals
    yt, ym, yb = SEG_T + h, (SEG_T + SEG_B) / 2, SEG_B - h

    def horiz(y, x0, x1):
        x0, x1 = x0 + g, x1 - g
        return poly([(x0, y), (x0 + h, y - h), (x1 - h, y - h), (x1, y), (x1 - h, y + h), (x0 + h, y + h)])

    def vert(x, y0, y1):
        y0, y1 = y0 + g, y1 - g
        return poly([(x, y0), (x + h, y0 + h), (x + h, y1 - h), (x, y1), (x - h, y1 - h), (x - h, y0 + h)])

    shapes = {
        "a": horiz(yt, xl, xr), "g": horiz(ym, xl, xr), "d": horiz(yb, xl, xr),
        "f": vert(xl, yt, ym), "b": vert(xr, yt, ym),
        "e": vert(xl, ym, yb), "c": vert(xr, ym, yb),
    }
    return " ".join(shapes[s] for s in "abcdefg" if s in segs)


def slant_transform(dx=0, dy=0):
    """Slant about the baseline row, then move into place."""
    k = -math.tan(math.radians(SLANT_DEG))
    return f"matrix(1,0,{f(k)},1,{f(dx - k * SEG_B)},{f(dy)})"


def point_path(cx, cy):
    r = POINT_RADIUS
    return (f"M{f(cx - r)},{f(cy)} a{f(r)},{f(r)} 0 1,0 {f(2 * r)},0 "
            f"a{f(r)},{f(r)} 0 1,0 {f(-2 * r)},0 Z")


# ================================================================ digit-strip.png
def build_digits():
    defs = blur_filter("glow", 1.1, -0.3, -0.1, 1.6, 1.2)
    body = []
    for d in range(10):
        p = segment_paths(SEGMENTS_OF_DIGIT[d])
        t = slant_transform(0, CELL_H * d)
        body.append(f'<g id="digit{d}" transform="{t}">'
                    f'<path d="{p}" fill="{CYAN}" opacity="0.55" filter="url(#glow)"/>'
                    f'<path d="{p}" fill="{CYAN}"/></g>')
    return svg_doc(CELL_W, CELL_H * 10, body, defs, "Readout digits 0-9, 20x33 cells")


# ================================================================ decimal-point.png
def build_point():
    defs = blur_filter("glow", 1.0, -1, -1, 3, 3)
    p = point_path(*POINT_CENTRE)
    body = [f'<path d="{p}" fill="{CYAN}" opacity="0.55" filter="url(#glow)"/>',
            f'<path d="{p}" fill="{CYAN}"/>']
    return svg_doc(POINT_W, CELL_H, body, defs, "Readout decimal point")


# ================================================================ fader-thumb.png
def build_thumb():
    w, h = THUMB_W, THUMB_H
    cap_top, cap_bot = 1, 44                  # glass rows 1..43, dark rim around it
    defs = [
        lin_grad("capBody", [(0, "#b4e8ff", 0.30), (0.3, "#a6e2ff", 0.17), (0.75, "#9adcff", 0.12),
                             (1, "#9adcff", 0.20)], 0, cap_top, 0, cap_bot, "userSpaceOnUse"),
        lin_grad("capShine", [(0, "#ffffff", 0.60), (0.3, "#e6f8ff", 0.28), (1, "#e6f8ff", 0.0)],
                 0, 1, 0, 14, "userSpaceOnUse"),
        lin_grad("capSide", [(0, "#ffffff", 0.14), (0.1, "#ffffff", 0.0), (0.9, "#000000", 0.0),
                             (1, "#000000", 0.12)], 0, 0, w, 0, "userSpaceOnUse"),
        lin_grad("stem", [(0, "#a3abb5"), (0.3, "#828a94"), (0.7, "#5b626b"), (1, "#41474f")],
                 66, 0, 76, 0, "userSpaceOnUse"),
        lin_grad("index", [(0, "#59cbff", 1), (0.1, "#b8ecff", 1), (0.9, "#b8ecff", 1), (1, "#59cbff", 1)],
                 18, 0, 123, 0, "userSpaceOnUse"),
        blur_filter("shadow", 3.0, -0.1, -0.5, 1.2, 2.5),
        blur_filter("soft", 1.2, -0.1, -2, 1.2, 5),
    ]
    b = []
    # soft shadow under the cap (fades out before row 56, so it never reaches the readouts)
    b.append(f'<rect x="8" y="{cap_bot - 7}" width="{w - 16}" height="8" rx="4" fill="#000" opacity="0.5" '
             f'filter="url(#shadow)"/>')
    # dark rim: the glass edge seen against the panel
    b.append(f'<rect x="0.5" y="0.5" width="{w - 1}" height="{cap_bot}" rx="4.5" fill="none" '
             f'stroke="#04070a" stroke-opacity="0.6" stroke-width="1"/>')
    # the glass cap
    b.append(rect(1, cap_top, w - 2, cap_bot - cap_top, "url(#capBody)", rx=4))
    b.append(rect(1, cap_top, w - 2, cap_bot - cap_top, "url(#capSide)", rx=4))
    b.append(rect(1, cap_top, w - 2, 13, "url(#capShine)", rx=4))
    # bright top edge, lit left edge, refracted light along the bottom edge
    b.append(hline(4, w - 5, 1, "#f4fcff", 0.95))
    b.append(hline(2, w - 3, 2, "#e4f7ff", 0.4))
    b.append(vline(1, 4, cap_bot - 4, "#d9f4ff", 0.35))
    b.append(vline(w - 2, 4, cap_bot - 4, "#9adcff", 0.18))
    b.append(hline(4, w - 5, cap_bot - 1, CYAN, 0.22))
    b.append(hline(5, w - 6, cap_bot - 2, "#000000", 0.12))
    # stem that rides in the slot, drawn through the glass
    b.append('<path d="M66,13 H76 V45 a1,1 0 0 1 -1,1 H67 a1,1 0 0 1 -1,-1 Z" fill="url(#stem)"/>')
    b.append(vline(66, 14, 44, "#c0c7cf", 0.55))
    b.append(hline(66, 75, 13, "#d3d8de", 0.85))
    b.append(hline(67, 74, 14, "#3a4048", 0.35))
    # index line with a faint halo
    b.append(rect(22, THUMB_INDEX_ROW - 1, 97, 3, CYAN, 0.45, extra=' filter="url(#soft)"'))
    b.append(rect(18, THUMB_INDEX_ROW, 105, 1, "url(#index)"))
    return svg_doc(w, h, b, "".join(defs), "Fader thumb")


# ================================================================ enable-faces.png
def bolt_path(cx, cy, s=1.0):
    """Lightning bolt, about 16x26 px at s=1, centred on (cx, cy)."""
    pts = [(2.5, -13), (-7, 2), (-0.5, 2), (-2.5, 13), (7, -3), (0.5, -3), (2.5, -13)]
    return poly([(cx + x * s, cy + y * s) for x, y in pts[:-1]])


def build_enable():
    defs = []
    body = []
    for i, on in enumerate((False, True)):
        oy = 54 * i
        sid = "on" if on else "off"
        if on:
            face = [(0, ORANGE_LIGHT, None), (0.55, "#ff9d30", None), (1, ORANGE_DEEP, None)]
        else:
            face = [(0, "#6a7079", None), (0.5, OFF_GREY, None), (1, "#50565e", None)]
        defs.append(lin_grad(f"face_{sid}", face, 0, oy + 2, 0, oy + 52, "userSpaceOnUse"))
        defs.append(blur_filter(f"blur_{sid}", 2.2, -1, -1, 3, 3))
        body.append(rect(0, oy, 54, 54, "#0a0c0f"))
        # the cap: 1px dark rim, then the face
        body.append(rect(1, oy + 1, 52, 52, "#07080a", rx=5))
        body.append(rect(2, oy + 2, 50, 50, f"url(#face_{sid})", rx=4))
        if on:
            defs.append(rad_grad("inner_on", [(0, "#fff1c9", 0.85), (0.45, "#ffc76a", 0.45),
                                              (1, "#ff8a1f", 0.0)], 27, oy + 27, 24))
            body.append(rect(2, oy + 2, 50, 50, "url(#inner_on)", rx=4))
        # bevel: light from the top left
        hi = "#ffe2b0" if on else "#8c939c"
        lo = "#b35400" if on else "#3c4148"
        body.append(hline(5, 48, oy + 2, hi, 0.95))
        body.append(vline(2, oy + 5, oy + 48, hi, 0.55))
        body.append(hline(5, 48, oy + 51, lo, 0.9))
        body.append(vline(51, oy + 5, oy + 48, lo, 0.6))
        # the bolt: engraved when off, lit when on
        bolt = bolt_path(27, oy + 27, 1.3)
        if on:
            body.append(f'<path d="{bolt}" fill="#fff6dc" opacity="0.9" filter="url(#blur_{sid})"/>')
            body.append(f'<path d="{bolt}" fill="#fffaf0"/>')
        else:
            body.append(f'<path d="{bolt_path(27.7, oy + 27.9, 1.3)}" fill="#8a9099" opacity="0.7"/>')
            body.append(f'<path d="{bolt}" fill="#33383f"/>')
    return svg_doc(54, 108, body, "".join(defs), "Enable button faces: off (top), on (bottom)")


# ================================================================ logo.png
def build_logo():
    w, h = 253, 54
    gothic = Face(FONT_WORDMARK)
    small = Face(FONT_SMALL)
    word = "Glimmerbox"
    size = 38.0
    baseline = 38
    x0 = 1
    tracking = 0.4
    i_index = word.index("i")
    # the i is set without its dot; the glint takes the dot's place
    wm, _ = gothic.path(word, size, x0, baseline, tracking, swap={i_index: "dotlessi"})
    ix0, iy0, ix1, iy1 = gothic.ink_box(word, size, tracking)
    word_right = x0 + (ix1 - ix0)
    maker, _ = small.path("OSTRA-AUDIO", 8.25, word_right, baseline + 12, tracking=2.6, anchor="end", kern=False)
    from fontTools.pens.recordingPen import RecordingPen
    rec = RecordingPen()
    gothic.glyphs["i"].draw(rec)
    dot = [pt for op, pts in rec.value for pt in pts if pts and pt[1] > 600]
    dcx = sum(p[0] for p in dot) / len(dot)
    dcy = sum(p[1] for p in dot) / len(dot)
    scale = size / gothic.upm
    gx = gothic.glyph_origin(word, size, i_index, x0, tracking) + dcx * scale
    gy = baseline - dcy * scale
    defs = blur_filter("glow", 1.6, -1, -1, 3, 3) + rad_grad(
        "halo", [(0, CYAN, 0.55), (0.4, CYAN, 0.18), (1, CYAN, 0)], gx, gy, 9)
    star = star_path(gx, gy, 9.0, 5.5, 1.1)
    body = [
        f'<path d="{wm}" fill="{TEXT_LIGHT}"/>',
        f'<path d="{maker}" fill="#8a939d"/>',
        f'<circle cx="{f(gx)}" cy="{f(gy)}" r="9" fill="url(#halo)"/>',
        f'<path d="{star}" fill="{CYAN}" filter="url(#glow)" opacity="0.9"/>',
        f'<path d="{star}" fill="{CYAN}"/>',
        f'<circle cx="{f(gx)}" cy="{f(gy)}" r="1.3" fill="#f4fcff"/>',
    ]
    return svg_doc(w, h, body, defs, "Glimmerbox logo")


def star_path(cx, cy, r_vert, r_horiz, waist):
    """Four-point glint: long vertical arms, shorter horizontal ones."""
    pts = []
    for k in range(8):
        a = math.radians(-90 + 45 * k)
        rr = waist if k % 2 else (r_vert if k % 4 == 0 else r_horiz)
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return poly(pts)


# ================================================================ background.png
def build_background():
    small = Face(FONT_SMALL)
    d = []      # defs
    b = []      # body
    # ---- panel ground
    d.append(lin_grad("panel", [(0, "#21252b", None), (1, "#1a1d22", None)], 0, 80, 0, H, "userSpaceOnUse"))
    d.append(rad_grad("panelLight", [(0, "#ffffff", 0.035), (1, "#ffffff", 0)], 400, 150, 330))
    b.append(rect(0, 0, W, H, "url(#panel)"))
    b.append(rect(107, 80, 586, 340, "url(#panelLight)"))

    # ---- top bar
    d.append(lin_grad("topbar", [(0, "#30353d", None), (0.5, "#2a2f36", None), (1, "#252930", None)],
                      0, 0, 0, TOPBAR_H, "userSpaceOnUse"))
    b.append(rect(0, 0, W, TOPBAR_H, "url(#topbar)"))
    b.append(hline(0, W - 1, 0, "#4b535e"))
    b.append(hline(0, W - 1, 1, "#3a414b", 0.6))
    b.append(vline(0, 1, TOPBAR_H - 1, "#3f4650", 0.8))
    b.append(vline(W - 1, 1, TOPBAR_H - 1, "#1b1e23", 0.8))
    b.append(hline(0, W - 1, TOPBAR_H - 1, "#1f2329"))
    b.append(hline(0, W - 1, TOPBAR_H, "#0b0d10"))          # groove
    b.append(hline(0, W - 1, TOPBAR_H + 1, "#111317"))
    b.append(hline(0, W - 1, TOPBAR_H + 2, "#30363f", 0.7))  # lip of the panel below

    # ---- enable well
    wx, wy, ww, wh = ENABLE_WELL
    b.append(rect(wx - 1, wy - 1, ww + 2, wh + 2, "#1c1f24", rx=5))
    b.append(rect(wx, wy, ww, wh, "#0a0c0f", rx=4))
    b.append(hline(wx + 3, wx + ww - 4, wy, "#040506"))
    b.append(hline(wx + 4, wx + ww - 5, wy + wh, "#454c57", 0.9))      # bottom lip highlight
    b.append(vline(wx + ww, wy + 4, wy + wh - 5, "#3a414b", 0.6))

    # ---- grille
    gx0, gx1 = GRILLE_X
    for k in range(5):
        y = GRILLE_Y0 + k * GRILLE_PITCH
        b.append(rect(gx0, y, gx1 - gx0, GRILLE_SLOT_H, "#0b0d10", rx=2.5))
        b.append(rect(gx0 + 2, y, gx1 - gx0 - 4, 1, "#050607"))
        b.append(rect(gx0 + 2, y + 1, gx1 - gx0 - 4, 1, "#08090c"))
        b.append(hline(gx0 + 2, gx1 - 3, y + GRILLE_SLOT_H, "#414853", 0.85))

    # ---- side panels
    d.append(lin_grad("side", [(0, "#1b1e23", None), (1, "#16191d", None)], 0, 80, 0, H, "userSpaceOnUse"))
    # perforation: 2x2 holes on a 6 px pitch, lit lip below-right
    d.append('<pattern id="perf" x="0" y="0" width="6" height="6" patternUnits="userSpaceOnUse">'
             '<rect x="2" y="2" width="2" height="2" fill="#08090b"/>'
             '<rect x="2" y="4" width="2" height="1" fill="#2a2f37"/>'
             '<rect x="4" y="2" width="1" height="2" fill="#23272e"/></pattern>')
    for x0, x1 in ((0, SIDE_LEFT_END - 1), (SIDE_RIGHT_START + 1, W - 1)):
        sw = x1 - x0 + 1
        b.append(rect(x0, 81, sw, H - 81, "url(#side)"))
        b.append(hline(x0, x1, 81, "#31363e", 0.9))
        b.append(vline(x0, 82, H - 2, "#2c3138", 0.8) if x0 > 0 else vline(0, 82, H - 2, "#2a2f36", 0.6))
        b.append(vline(x1, 82, H - 1, "#111317", 0.9))
        # perforated field, aligned to the pattern grid
        fx0 = x0 + 10 - (x0 + 10) % 6
        fx1 = x1 - 9 - (x1 - 9) % 6
        b.append(rect(fx0, 120, fx1 - fx0, 264, "url(#perf)"))
        cx = (x0 + x1 + 1) / 2
        for sy in (101, 403):
            b.append(screw(d, cx, sy, "s%d_%d" % (x0, sy), angle=(35 if sy < 200 else -20) + (x0 % 7) * 9))
    b.append(vline(SIDE_LEFT_END, 81, H - 1, "#0d0f12"))
    b.append(vline(SIDE_LEFT_END + 1, 82, H - 1, "#2d323a", 0.8))
    b.append(vline(SIDE_RIGHT_START, 81, H - 1, "#0d0f12"))
    b.append(vline(SIDE_RIGHT_START - 1, 82, H - 1, "#16191d", 0.8))
    # bottom edge of the window
    b.append(hline(0, W - 1, H - 1, "#0e1013"))

    # ---- channel separators
    for x in (305, 495):
        b.append(vline(x, 96, 404, "#14171b"))
        b.append(vline(x + 1, 96, 404, "#2a2f37", 0.7))

    # ---- faders
    d.append(lin_grad("slot", [(0, "#020304", None), (0.06, "#06080a", None), (1, "#0a0c0f", None)],
                      0, SLOT_Y0, 0, SLOT_Y1 + 1, "userSpaceOnUse"))
    for c in FADER_CENTRES:
        sx = c - 4
        # surround and slot
        b.append(rect(sx - 1, SLOT_Y0 - 1, SLOT_W + 2, SLOT_Y1 - SLOT_Y0 + 3, "#15181c", rx=5))
        b.append(rect(sx, SLOT_Y0, SLOT_W, SLOT_Y1 - SLOT_Y0 + 1, "url(#slot)", rx=4))
        b.append(vline(sx + 1, SLOT_Y0 + 3, SLOT_Y1 - 3, "#000000", 0.6))         # inner shadow, left wall
        b.append(vline(sx + SLOT_W - 2, SLOT_Y0 + 3, SLOT_Y1 - 3, "#1a1e24", 0.8))  # far wall catches light
        b.append(hline(sx + 2, sx + SLOT_W - 3, SLOT_Y1 + 1, "#4a525d", 0.9))      # bottom lip
        b.append(vline(sx + SLOT_W, SLOT_Y0 + 4, SLOT_Y1 - 3, "#2f353d", 0.7))
        # scale: one tick every 10 %, at the row the thumb's index line takes at that value
        for k in range(11):
            y = thumb_top(k / 10) + THUMB_INDEX_ROW
            major = k in (0, 5, 10)
            ln = 11 if major else 6
            col, op = ("#6f8d9b", 0.95) if major else ("#4d6370", 0.9)
            b.append(hline(sx - 7 - ln + 1, sx - 7, y, col, op))
            b.append(hline(sx + SLOT_W + 6, sx + SLOT_W + 6 + ln - 1, y, col, op))
            if major:
                b.append(rect(sx - 7 - ln - 2, y, 1, 1, CYAN, 0.55))
                b.append(rect(sx + SLOT_W + 6 + ln + 1, y, 1, 1, CYAN, 0.55))

    # ---- readouts
    d.append(lin_grad("bezel", [(0, "#14171b", None), (1, "#2d323a", None)], 0, READOUT_Y - 3, 0,
                      READOUT_Y + READOUT_H + 3, "userSpaceOnUse"))
    d.append(lin_grad("reflect", [(0, "#ffffff", 0.07), (1, "#ffffff", 0.015)], 0, READOUT_Y, 0,
                      READOUT_Y + 13, "userSpaceOnUse"))
    d.append(lin_grad("glassTint", [(0, "#0c1218", None), (1, GLASS, None)], 0, READOUT_Y, 0,
                      READOUT_Y + READOUT_H, "userSpaceOnUse"))
    ghost8 = segment_paths("abcdefg")
    for n, (rx0, cx0) in enumerate(zip(READOUT_X, CELL_X)):
        rx1 = rx0 + READOUT_W - 1
        ry0, ry1 = READOUT_Y, READOUT_Y + READOUT_H - 1
        # raised bezel, then the glass
        b.append(rect(rx0 - 3, ry0 - 3, READOUT_W + 6, READOUT_H + 6, "url(#bezel)", rx=3))
        b.append(rect(rx0 - 2, ry0 - 2, READOUT_W + 4, READOUT_H + 4, "#101216", rx=2))
        b.append(rect(rx0, ry0, READOUT_W, READOUT_H, "url(#glassTint)"))
        b.append(hline(rx0, rx1, ry0, "#000000"))
        b.append(vline(rx0, ry0, ry1, "#020304"))
        b.append(hline(rx0 + 1, rx1, ry1, "#1b2129"))
        b.append(vline(rx1, ry0 + 1, ry1, "#161b21"))
        # unlit segments
        for off in (0, 20, 40, LAST_DIGIT_OFFSET):
            b.append(f'<path d="{ghost8}" fill="{CYAN}" opacity="0.065" '
                     f'transform="{slant_transform(cx0 + off, CELL_Y)}"/>')
        pcx = cx0 + POINT_OFFSET + POINT_CENTRE[0]
        b.append(f'<path d="{point_path(pcx, CELL_Y + POINT_CENTRE[1])}" fill="{CYAN}" opacity="0.065"/>')
        # reflection over the top third, cut diagonally
        b.append(f'<path d="{poly([(rx0 + 1, ry0 + 1), (rx1, ry0 + 1), (rx1, ry0 + 4), (rx0 + 1, ry0 + 15)])}" '
                 f'fill="url(#reflect)"/>')
        # label
        cxm = rx0 + READOUT_W / 2
        lab, lx = small.path(f"PHASE {n + 1}", 10.95, cxm, LABEL_BASELINE, tracking=2.2, anchor="middle",
                             kern=False)
        b.append(f'<path d="{lab}" fill="{TEXT_LIGHT}" opacity="0.6"/>')
        lw = small.ink_box(f"PHASE {n + 1}", 10.95, 2.2, False)
        half = (lw[2] - lw[0]) / 2
        for sgn in (-1, 1):
            xa = cxm + sgn * (half + 7)
            xb = cxm + sgn * (half + 19)
            b.append(hline(int(min(xa, xb)), int(max(xa, xb)), LABEL_BASELINE - 4, "#4d6370", 0.9))
    return svg_doc(W, H, b, "".join(d), "Glimmerbox window background")


def screw(defs, cx, cy, gid, angle):
    defs.append(rad_grad(gid, [(0, "#7b838d", None), (0.55, "#4a5159", None), (1, "#2b3037", None)],
                         cx - 2, cy - 2.5, 6.5))
    a = math.radians(angle)
    dx, dy = 3.6 * math.cos(a), 3.6 * math.sin(a)
    return (f'<g><circle cx="{f(cx + 0.8)}" cy="{f(cy + 1)}" r="5.6" fill="#000" opacity="0.45"/>'
            f'<circle cx="{f(cx)}" cy="{f(cy)}" r="5.5" fill="#0c0e11"/>'
            f'<circle cx="{f(cx)}" cy="{f(cy)}" r="4.7" fill="url(#{gid})"/>'
            f'<line x1="{f(cx - dx)}" y1="{f(cy - dy)}" x2="{f(cx + dx)}" y2="{f(cy + dy)}" '
            f'stroke="#15181c" stroke-width="1.4" stroke-linecap="round"/>'
            f'<line x1="{f(cx - dx + 0.5)}" y1="{f(cy - dy + 0.7)}" x2="{f(cx + dx + 0.5)}" '
            f'y2="{f(cy + dy + 0.7)}" stroke="#8d959f" stroke-width="0.5" stroke-opacity="0.5"/></g>')


BUILDERS = {
    "background": build_background,
    "decimal-point": build_point,
    "enable-faces": build_enable,
    "logo": build_logo,
    "digit-strip": build_digits,
    "fader-thumb": build_thumb,
}


def main():
    os.makedirs(SVG_DIR, exist_ok=True)
    for name, build in BUILDERS.items():
        with open(os.path.join(SVG_DIR, name + ".svg"), "w", encoding="utf-8") as fh:
            fh.write(build())


if __name__ == "__main__":
    main()
