#!/usr/bin/env python3
"""Draws the Vindrel application icon and writes app/resources/vindrel.png and
app/resources/vindrel.ico.

The picture: a wall tablet (dark bezel, blue screen) showing a battery symbol,
with radio waves leaving its top-right corner. Every shape is a signed distance
function, so each pixel's coverage comes straight from its distance to the edge
(one pixel wide anti-aliasing at any size). The small sizes (16, 24) use thicker
strokes and their own wave geometry so that the drawing stays readable.

Only the Python standard library is used, and the output is byte-for-byte
reproducible:

    python3 tools/make_icon.py            # writes into app/resources/
    python3 tools/make_icon.py OUTDIR     # writes somewhere else
    python3 tools/make_icon.py --hicolor packaging/icons
                                          # the desktop theme's icons: a PNG per size
                                          # and the scalable SVG, drawn from the same
                                          # shapes as the 256 image
"""

import math
import os
import struct
import sys
import zlib

# Design grid: every coordinate below is in units of a 256x256 canvas.
GRID = 256.0

BEZEL = (0x26, 0x32, 0x38)
BEZEL_EDGE = (0x55, 0x64, 0x6E)
SCREEN_TOP = (0x2A, 0x8C, 0xF0)
SCREEN_BOTTOM = (0x0D, 0x4E, 0xB0)
BATTERY_LINE = (0xFF, 0xFF, 0xFF)
BATTERY_FILL = (0x6C, 0xDB, 0x4A)
WAVES = (0xFF, 0x98, 0x10)

# Sizes stored in the ICO, in this order; the 256 image is stored as PNG.
ICO_SIZES = (256, 48, 32, 24, 16)

# The icon's name in the desktop theme (the desktop entry's id) and the theme's sizes.
THEME_NAME = "de.vindrel.Vindrel"
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)


# --- signed distance functions (negative inside) ---------------------------

def sd_round_box(x, y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    qx = abs(x - cx) - (x1 - x0) / 2.0 + r
    qy = abs(y - cy) - (y1 - y0) / 2.0 + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - r


def sd_circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def sd_arc(x, y, cx, cy, radius, a0, a1, width):
    """Stroke of width `width` along a circular arc from angle a0 to a1
    (radians, y pointing down), with round caps."""
    dx, dy = x - cx, y - cy
    a = math.atan2(dy, dx)
    if a0 <= a <= a1:
        return abs(math.hypot(dx, dy) - radius) - width / 2.0
    d = min(math.hypot(x - (cx + radius * math.cos(t)), y - (cy + radius * math.sin(t)))
            for t in (a0, a1))
    return d - width / 2.0


# --- the drawing -------------------------------------------------------------

def layers(size):
    """Returns the drawing for one pixel size as a list of
    (distance function, colour function) pairs in pixel units, painted in order.

    Rectangles are laid out on the pixel grid (edges and stroke widths rounded
    to whole pixels) so that the small sizes stay sharp; the waves are round
    and keep their anti-aliasing, with a minimum stroke width."""
    s = size / GRID
    small = size <= 24

    def snap(v):
        return float(round(v * s))

    def whole(v):
        return float(max(1, round(v * s)))

    # Tablet body and screen.
    tx0, ty0, tx1, ty1 = snap(8.0), snap(86.0), snap(206.0), snap(236.0)
    bezel = whole(15.0)
    sx0, sy0, sx1, sy1 = tx0 + bezel, ty0 + bezel, tx1 - bezel, ty1 - bezel

    # Battery: body plus terminal, centred on the screen.
    line = whole(11.0)
    bw, bh = float(round(112.0 * s)), float(round(66.0 * s))
    tw = whole(14.0)
    th = float(max(2, round(30.0 * s)))
    if (bh - th) % 2:
        th += 1.0  # same parity as the body, so the terminal sits centred
    bx0 = sx0 + float((int(sx1 - sx0) - int(bw + tw)) // 2)
    by0 = sy0 + float((int(sy1 - sy0) - int(bh)) // 2)
    bx1, by1 = bx0 + bw, by0 + bh
    inner = line + float(round(7.0 * s))
    level = 0.72
    fx0, fy0, fy1 = bx0 + inner, by0 + inner, by1 - inner
    fx1 = fx0 + float(max(1, round((bw - 2.0 * inner) * level)))

    # Radio waves from just above the tablet's top-right corner. The two
    # smallest sizes have their own geometry, centred on a pixel so that the
    # arcs come out as clean one-pixel lines.
    if size <= 16:
        wcx, wcy, dot, wave, radii, a0, a1 = 12.5, 4.5, 0.8, 1.1, (3.0,), -95.0, 5.0
    elif size <= 24:
        wcx, wcy, dot, wave, radii, a0, a1 = 18.5, 5.5, 1.1, 1.5, (4.0,), -95.0, 5.0
    else:
        wcx, wcy, dot, wave = 190.0 * s, 70.0 * s, 11.0 * s, max(13.0 * s, 1.3)
        radii, a0, a1 = (30.0 * s, 54.0 * s), -82.0, -8.0
    a0, a1 = math.radians(a0), math.radians(a1)

    def solid(c):
        return lambda x, y: c

    def screen_colour(x, y):
        t = min(max((y - sy0) / (sy1 - sy0), 0.0), 1.0)
        return tuple(a + (b - a) * t for a, b in zip(SCREEN_TOP, SCREEN_BOTTOM))

    def body(x, y):
        return sd_round_box(x, y, tx0, ty0, tx1, ty1, 22.0 * s)

    out = [(body, solid(BEZEL))]
    if not small:
        # A thin lighter rim, so the dark body stands out on dark backgrounds.
        out.append((lambda x, y: abs(body(x, y) + 0.5) - 0.5, solid(BEZEL_EDGE)))
    out += [
        (lambda x, y: sd_round_box(x, y, sx0, sy0, sx1, sy1, 9.0 * s), screen_colour),
        (lambda x, y: abs(sd_round_box(x, y, bx0 + line / 2.0, by0 + line / 2.0,
                                       bx1 - line / 2.0, by1 - line / 2.0, 8.0 * s)) - line / 2.0,
         solid(BATTERY_LINE)),
        (lambda x, y: sd_round_box(x, y, bx1 - line, by0 + (bh - th) / 2.0, bx1 + tw,
                                   by0 + (bh + th) / 2.0, 4.0 * s),
         solid(BATTERY_LINE)),
        (lambda x, y: sd_round_box(x, y, fx0, fy0, fx1, fy1, 3.0 * s), solid(BATTERY_FILL)),
        (lambda x, y: sd_circle(x, y, wcx, wcy, dot), solid(WAVES)),
    ]
    for r in radii:
        out.append((lambda x, y, r=r: sd_arc(x, y, wcx, wcy, r, a0, a1, wave), solid(WAVES)))
    return out


def render(size):
    """Returns the icon as rows of straight (non-premultiplied) RGBA bytes, top row first."""
    drawing = layers(size)
    rows = []
    for j in range(size):
        row = bytearray()
        y = j + 0.5
        for i in range(size):
            x = i + 0.5
            r = g = b = a = 0.0  # premultiplied accumulator
            for sdf, colour in drawing:
                cov = min(max(0.5 - sdf(x, y), 0.0), 1.0)
                if cov <= 0.0:
                    continue
                cr, cg, cb = colour(x, y)
                r = cr * cov + r * (1.0 - cov)
                g = cg * cov + g * (1.0 - cov)
                b = cb * cov + b * (1.0 - cov)
                a = cov + a * (1.0 - cov)
            if a > 0.0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a * 255.0)))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


# --- file formats --------------------------------------------------------------

def png_bytes(rows):
    size = len(rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(rows):
    """32-bit BI_RGB DIB as stored in an ICO: BITMAPINFOHEADER with doubled height,
    BGRA colour rows bottom-up, then the 1-bit AND mask (1 = transparent),
    rows bottom-up and padded to 32 bits."""
    size = len(rows)
    xor = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            xor += bytes((b, g, r, a))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for i in range(size):
            if row[4 * i + 3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def ico_bytes(images):
    """images: list of (size, encoded image bytes)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, blob in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return out + data


def svg_text():
    """The 256 drawing as SVG: the same shapes and colours that layers(256) paints, in the same
    order, with the grid's coordinates unrounded (at 256 every snapped value is already whole)."""
    def hexc(c):
        return "#%02x%02x%02x" % c

    def num(v):
        return ("%.3f" % v).rstrip("0").rstrip(".")

    def arc_point(cx, cy, r, deg):
        a = math.radians(deg)
        return cx + r * math.cos(a), cy + r * math.sin(a)

    # The values layers(256) computes (its scale is 1 there).
    tx0, ty0, tx1, ty1, bezel = 8.0, 86.0, 206.0, 236.0, 15.0
    sx0, sy0, sx1, sy1 = tx0 + bezel, ty0 + bezel, tx1 - bezel, ty1 - bezel
    line, bw, bh, tw, th = 11.0, 112.0, 66.0, 14.0, 30.0
    bx0 = sx0 + float((int(sx1 - sx0) - int(bw + tw)) // 2)
    by0 = sy0 + float((int(sy1 - sy0) - int(bh)) // 2)
    bx1, by1 = bx0 + bw, by0 + bh
    inner = line + 7.0
    fx0, fy0, fy1 = bx0 + inner, by0 + inner, by1 - inner
    fx1 = fx0 + float(round((bw - 2.0 * inner) * 0.72))
    wcx, wcy, dot, wave = 190.0, 70.0, 11.0, 13.0

    def rect(x0, y0, x1, y1, r, extra):
        return ('<rect x="%s" y="%s" width="%s" height="%s" rx="%s" %s/>'
                % (num(x0), num(y0), num(x1 - x0), num(y1 - y0), num(r), extra))

    out = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
        '<defs><linearGradient id="screen" gradientUnits="userSpaceOnUse" x1="0" y1="%s" x2="0" y2="%s">'
        '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient></defs>'
        % (num(sy0), num(sy1), hexc(SCREEN_TOP), hexc(SCREEN_BOTTOM)),
        rect(tx0, ty0, tx1, ty1, 22.0, 'fill="%s"' % hexc(BEZEL)),
        rect(tx0 + 0.5, ty0 + 0.5, tx1 - 0.5, ty1 - 0.5, 21.5,
             'fill="none" stroke="%s" stroke-width="1"' % hexc(BEZEL_EDGE)),
        rect(sx0, sy0, sx1, sy1, 9.0, 'fill="url(#screen)"'),
        rect(bx0 + line / 2.0, by0 + line / 2.0, bx1 - line / 2.0, by1 - line / 2.0, 8.0,
             'fill="none" stroke="%s" stroke-width="%s"' % (hexc(BATTERY_LINE), num(line))),
        rect(bx1 - line, by0 + (bh - th) / 2.0, bx1 + tw, by0 + (bh + th) / 2.0, 4.0,
             'fill="%s"' % hexc(BATTERY_LINE)),
        rect(fx0, fy0, fx1, fy1, 3.0, 'fill="%s"' % hexc(BATTERY_FILL)),
        '<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (num(wcx), num(wcy), num(dot), hexc(WAVES)),
    ]
    for r in (30.0, 54.0):
        x0, y0 = arc_point(wcx, wcy, r, -82.0)
        x1, y1 = arc_point(wcx, wcy, r, -8.0)
        out.append('<path d="M %s %s A %s %s 0 0 1 %s %s" fill="none" stroke="%s" stroke-width="%s" '
                   'stroke-linecap="round"/>'
                   % (num(x0), num(y0), num(r), num(r), num(x1), num(y1), hexc(WAVES), num(wave)))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def write_theme(outdir):
    """OUTDIR/<n>x<n>/apps/<name>.png for each theme size and OUTDIR/scalable/apps/<name>.svg."""
    for size in THEME_SIZES:
        folder = os.path.join(outdir, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, THEME_NAME + ".png"), "wb") as f:
            f.write(png_bytes(render(size)))
    folder = os.path.join(outdir, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, THEME_NAME + ".svg"), "w", encoding="ascii", newline="\n") as f:
        f.write(svg_text())


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--hicolor":
        write_theme(sys.argv[2])
        return
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "app", "resources")
    os.makedirs(outdir, exist_ok=True)

    images = []
    for size in ICO_SIZES:
        rows = render(size)
        if size == 256:
            png = png_bytes(rows)
            with open(os.path.join(outdir, "vindrel.png"), "wb") as f:
                f.write(png)
            images.append((size, png))
        else:
            images.append((size, dib_bytes(rows)))
    with open(os.path.join(outdir, "vindrel.ico"), "wb") as f:
        f.write(ico_bytes(images))


if __name__ == "__main__":
    main()
