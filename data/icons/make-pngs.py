#!/usr/bin/env python3
"""Draw the Varnock application icon as 16x16 and 32x32 pixel art, as PNG
for the icon theme and as XPM for the window (with the 32x32 picture doubled
to 64x64 for screens scaled by two).

The icon is a small oscilloscope: a raised light-grey bezel, a sunken black
screen with a dark-green graticule and a white square-wave trace (a bit
stream on the bus), plus a power LED and two knobs under the screen.

Every pixel is placed by hand-written drawing code below and uses only the
classic 16-colour VGA palette. Pixels outside the bezel are transparent.
Only the Python standard library is used; the PNGs are written with zlib
and struct as 8-bit indexed images with a transparency entry.

Usage:  python3 make-pngs.py [output-directory]
        (defaults to the directory holding this script; set
        VARNOCK_ICON_ASCII=1 to also print each icon as a character map)
"""

import os
import struct
import sys
import zlib

# The 16-colour VGA palette. Index 0 is reserved for "transparent".
VGA = {
    "black":        (0x00, 0x00, 0x00),
    "maroon":       (0x80, 0x00, 0x00),
    "green":        (0x00, 0x80, 0x00),
    "olive":        (0x80, 0x80, 0x00),
    "navy":         (0x00, 0x00, 0x80),
    "purple":       (0x80, 0x00, 0x80),
    "teal":         (0x00, 0x80, 0x80),
    "silver":       (0xC0, 0xC0, 0xC0),
    "grey":         (0x80, 0x80, 0x80),
    "red":          (0xFF, 0x00, 0x00),
    "lime":         (0x00, 0xFF, 0x00),
    "yellow":       (0xFF, 0xFF, 0x00),
    "blue":         (0x00, 0x00, 0xFF),
    "fuchsia":      (0xFF, 0x00, 0xFF),
    "aqua":         (0x00, 0xFF, 0xFF),
    "white":        (0xFF, 0xFF, 0xFF),
}

# Short names used by the drawing code.
K = "black"
W = "white"
L = "silver"   # light grey: bezel face
D = "grey"     # dark grey: shadows
g = "green"    # dark green: graticule
G = "lime"     # power LED


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[None] * size for _ in range(size)]

    def put(self, x, y, colour):
        self.px[y][x] = colour

    def hline(self, x0, x1, y, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y, colour)

    def vline(self, x, y0, y1, colour):
        for y in range(min(y0, y1), max(y0, y1) + 1):
            self.put(x, y, colour)

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            self.hline(x0, x1, y, colour)

    def square_wave(self, x0, x1, y_high, y_low, edges, start_high=True):
        """A one-pixel trace from x0 to x1 switching level at each x in
        edges (the vertical edge is drawn in that column)."""
        level = y_high if start_high else y_low
        for x in range(x0, x1 + 1):
            if x in edges:
                other = y_low if level == y_high else y_high
                self.vline(x, level, other, W)
                level = other
            else:
                self.put(x, level, W)

    def ascii(self):
        key = {None: ".", K: "K", W: "W", L: "L", D: "D", g: "g", G: "G"}
        return "\n".join("".join(key.get(c, "?") for c in row)
                         for row in self.px)


def bezel(c, x0, y0, x1, y1):
    """Raised light-grey box: white top/left edge, black bottom/right edge
    with a dark-grey inner shadow."""
    c.fill(x0, y0, x1, y1, L)
    c.hline(x0, x1, y0, W)
    c.vline(x0, y0, y1, W)
    c.hline(x0, x1, y1, K)
    c.vline(x1, y0, y1, K)


def sunken_screen(c, x0, y0, x1, y1):
    """Black screen set into the bezel: dark-grey top/left lip and white
    bottom/right lip around the black area (x0..x1, y0..y1 is the lip)."""
    c.hline(x0, x1, y0, D)
    c.vline(x0, y0, y1, D)
    c.hline(x0 + 1, x1, y1, W)
    c.vline(x1, y0 + 1, y1, W)
    c.fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, K)


def draw_32():
    c = Canvas(32)
    bezel(c, 0, 0, 31, 31)
    c.hline(1, 30, 30, D)          # inner shadow, bottom
    c.vline(30, 1, 30, D)          # inner shadow, right

    # Screen: black area x 4..27, y 4..22 (24 x 19).
    sunken_screen(c, 3, 3, 28, 23)
    for x in (8, 13, 18, 23):      # graticule, 5 px pitch, 4 px margins
        c.vline(x, 4, 22, g)
    for y in (8, 13, 18):
        c.hline(4, 27, y, g)
    # Bit stream: edges kept off the graticule columns; it stops one
    # pixel short of the white lip so the two do not run together.
    c.square_wave(4, 26, 6, 20, edges=(6, 10, 15, 20, 25))

    # Control strip under the screen.
    c.fill(5, 26, 6, 27, G)        # power LED
    c.put(5, 26, W)                # glint
    c.hline(9, 17, 26, D)          # engraved groove (label strip)
    c.hline(9, 17, 27, W)
    for kx in (20, 25):            # two raised knobs, 3 x 3
        c.hline(kx, kx + 2, 25, W)
        c.vline(kx, 25, 27, W)
        c.put(kx + 1, 26, D)
        c.hline(kx + 1, kx + 2, 27, K)
        c.vline(kx + 2, 26, 27, K)
    return c


def draw_16():
    c = Canvas(16)
    bezel(c, 0, 0, 15, 15)
    c.hline(1, 14, 14, D)
    c.vline(14, 1, 14, D)

    # Screen: black area x 3..12, y 3..11 (10 x 9).
    sunken_screen(c, 2, 2, 13, 12)
    for x in (6, 9):
        c.vline(x, 3, 11, g)
    c.hline(3, 12, 7, g)
    c.square_wave(3, 11, 4, 10, edges=(5, 8, 11))

    c.put(3, 13, G)                # power LED
    c.put(10, 13, K)               # knobs
    c.put(12, 13, K)
    return c


def write_png(path, canvas):
    names = list(VGA)
    index = {name: i + 1 for i, name in enumerate(names)}
    plte = b"\x00\x00\x00" + b"".join(bytes(VGA[n]) for n in names)
    trns = b"\x00"                 # only entry 0 is transparent

    raw = bytearray()
    for row in canvas.px:
        raw.append(0)              # filter: none
        raw.extend(0 if p is None else index[p] for p in row)

    def chunk(kind, data):
        body = kind + data
        return (struct.pack(">I", len(data)) + body
                + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", canvas.size, canvas.size, 8, 3, 0, 0, 0)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", ihdr)
           + chunk(b"PLTE", plte)
           + chunk(b"tRNS", trns)
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def write_xpm(path, canvas, name):
    """The picture as an XPM image, which is also C++ source: the window
    includes it and Qt reads it straight from memory, without looking for an
    image-format plugin."""
    names = [n for n in VGA if any(n in row for row in canvas.px)]
    letters = "abcdefghijklmnop"
    code = {n: letters[i] for i, n in enumerate(names)}
    lines = ['"%d %d %d 1"' % (canvas.size, canvas.size, len(names) + 1),
             '". c None"']
    lines += ['"%s c #%02X%02X%02X"' % ((code[n],) + VGA[n]) for n in names]
    lines += ['"%s"' % "".join("." if p is None else code[p] for p in row)
              for row in canvas.px]
    with open(path, "w") as f:
        f.write("/* XPM */\n/* Drawn by make-pngs.py; do not edit. */\n")
        f.write("static const char* const %s[] = {\n" % name)
        f.write(",\n".join(lines))
        f.write("};\n")


def doubled(canvas):
    """The same picture with every pixel drawn as a 2x2 block: crisp at a
    scale factor of 2, where a smoothed upscale would blur."""
    big = Canvas(canvas.size * 2)
    for y in range(big.size):
        for x in range(big.size):
            big.px[y][x] = canvas.px[y // 2][x // 2]
    return big


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.abspath(__file__))
    icon_32 = draw_32()
    # PNG for the icon theme, XPM for the window; the doubled 32 px picture
    # serves screens scaled by two.
    for size, canvas, formats in ((16, draw_16(), ("png", "xpm")),
                                  (32, icon_32, ("png", "xpm")),
                                  (64, doubled(icon_32), ("xpm",))):
        for kind in formats:
            path = os.path.join(out, "varnock-%d.%s" % (size, kind))
            if kind == "png":
                write_png(path, canvas)
            else:
                write_xpm(path, canvas, "varnock_%d" % size)
            print("wrote", path)
        if os.environ.get("VARNOCK_ICON_ASCII"):
            print(canvas.ascii())


if __name__ == "__main__":
    main()
