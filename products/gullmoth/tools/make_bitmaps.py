#!/usr/bin/env python3
"""Draws the editor's bitmaps 10000 to 10007 as 24-bit BMP files in ../resources (embedded into the plug-in
file by src/GullmothBitmaps.cpp). Every picture is our own: flat shapes, anti-aliased by their distance to the
pixel centre, and the 5 x 7 pixel font of tools/png_drawing.py. Deterministic: running it again writes the same
bytes. Knob strips keep magenta (255, 0, 255) where the background shows through."""

import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
from png_drawing import font_cells  # noqa: E402

OUT = os.path.join(HERE, "..", "resources")

KEY = (255, 0, 255)
PANEL_TOP = (46, 52, 50)
PANEL_BOTTOM = (30, 34, 33)
ENGRAVE = (214, 206, 180)
BRASS = (196, 160, 92)
SHADOW = (16, 18, 18)
PANEL_UNDER_KNOBS = (39, 44, 42)
KNOB_COLOURS = [(150, 46, 40), (40, 86, 132), (52, 118, 70), (170, 128, 36)]

class Picture:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.pixels = [list(colour) for _ in range(width * height)]
        self.painted = [False] * (width * height)

    def keyed(self):
        """Every pixel no shape touched becomes the colour key."""
        for i, touched in enumerate(self.painted):
            if not touched:
                self.pixels[i][:] = KEY

    def blend(self, x, y, colour, coverage):
        if coverage <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        self.painted[y * self.width + x] = True
        p = self.pixels[y * self.width + x]
        if coverage >= 1:
            p[0], p[1], p[2] = colour
            return
        for i in range(3):
            p[i] = int(round(p[i] + (colour[i] - p[i]) * coverage))

    def fill(self, left, top, right, bottom, colour):
        for y in range(max(top, 0), min(bottom, self.height)):
            for x in range(max(left, 0), min(right, self.width)):
                self.pixels[y * self.width + x][:] = colour
                self.painted[y * self.width + x] = True

    def gradient(self, left, top, right, bottom, upper, lower):
        for y in range(top, bottom):
            t = (y - top) / max(bottom - top - 1, 1)
            colour = tuple(int(round(upper[i] + (lower[i] - upper[i]) * t)) for i in range(3))
            self.fill(left, y, right, y + 1, colour)

    def shape(self, left, top, right, bottom, distance, colour):
        """Paints where distance(x, y) < 0 (pixel centres), anti-aliased over one pixel."""
        for y in range(max(int(top), 0), min(int(math.ceil(bottom)), self.height)):
            for x in range(max(int(left), 0), min(int(math.ceil(right)), self.width)):
                d = distance(x + 0.5, y + 0.5)
                self.blend(x, y, colour, min(1.0, max(0.0, 0.5 - d)))

    def disc(self, cx, cy, radius, colour):
        self.shape(cx - radius - 1, cy - radius - 1, cx + radius + 1, cy + radius + 1,
                   lambda x, y: math.hypot(x - cx, y - cy) - radius, colour)

    def ring(self, cx, cy, radius, width, colour):
        self.shape(cx - radius - width, cy - radius - width, cx + radius + width, cy + radius + width,
                   lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) - width / 2, colour)

    def segment(self, ax, ay, bx, by, width, colour):
        def distance(x, y):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            return math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2
        self.shape(min(ax, bx) - width, min(ay, by) - width, max(ax, bx) + width, max(ay, by) + width,
                   distance, colour)

    def box(self, left, top, right, bottom, radius, colour):
        def distance(x, y):
            cx = min(max(x, left + radius), right - radius)
            cy = min(max(y, top + radius), bottom - radius)
            return math.hypot(x - cx, y - cy) - radius
        self.shape(left - 1, top - 1, right + 1, bottom + 1, distance, colour)

    def text(self, x, y, words, colour, scale=1):
        """Top-left of the first glyph at (x, y); glyphs 6 units apart."""
        for dx, dy in font_cells(words, scale):
            self.fill(x + dx, y + dy, x + dx + scale, y + dy + scale, colour)

    def centred_text(self, cx, y, words, colour, scale=1):
        self.text(int(round(cx - (6 * len(words) - 1) * scale / 2)), y, words, colour, scale)

    def paste(self, other, x0, y0):
        for y in range(other.height):
            row = self.pixels[(y0 + y) * self.width + x0:(y0 + y) * self.width + x0 + other.width]
            for x, p in enumerate(row):
                p[:] = other.pixels[y * other.width + x]

    def bmp(self):
        row_bytes = (self.width * 3 + 3) // 4 * 4
        body = bytearray()
        for y in range(self.height - 1, -1, -1):
            row = bytearray()
            for p in self.pixels[y * self.width:(y + 1) * self.width]:
                row += bytes((p[2], p[1], p[0]))
            row += bytes(row_bytes - len(row))
            body += row
        header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
        return header + info + bytes(body)


def screw(p, cx, cy):
    p.disc(cx, cy, 6, SHADOW)
    p.disc(cx, cy, 5, (150, 150, 140))
    p.segment(cx - 3.5, cy - 3.5, cx + 3.5, cy + 3.5, 1.6, (70, 70, 66))


def background():
    p = Picture(500, 402, PANEL_TOP)
    p.gradient(0, 0, 500, 402, PANEL_TOP, PANEL_BOTTOM)
    # The selector's bay at the top and the brass trim below it.
    p.fill(0, 0, 500, 66, (24, 27, 26))
    p.fill(0, 66, 500, 69, BRASS)
    p.text(18, 18, "GULLMOTH", ENGRAVE, 2)
    p.text(18, 40, "REVERB", BRASS, 2)
    p.text(384, 18, "ANALOG", ENGRAVE, 2)
    p.text(384, 40, "ECHO", BRASS, 2)
    # The power switch's label, left of its place (315, 97)-(421, 127).
    p.text(255, 105, "POWER", ENGRAVE, 2)
    for x in (315, 421):
        p.segment(x, 92, x, 132, 1, SHADOW)
    # The knob names, under each knob's place.
    for left, top, name in ((55, 130, "MIC LEVEL"), (162, 133, "DELAY"), (264, 134, "REPEAT"),
                            (369, 135, "DEPTH")):
        p.centred_text(left + 43.5, top + 166, name, ENGRAVE, 2)
    p.fill(20, 330, 480, 332, BRASS)
    p.centred_text(250, 346, "TAPE-FREE ANALOG DELAY", (150, 146, 128), 2)
    # The about area (461, 383)-(495, 397).
    p.box(461, 383, 495, 397, 3, (60, 66, 64))
    p.text(464, 387, "ABOUT", ENGRAVE, 1)
    for cx, cy in ((10, 80), (490, 80), (10, 392), (452, 392)):
        screw(p, cx, cy)
    return p


def knob_strip(cap):
    frames, frame_height, width = 36, 161, 87
    # Edges are smoothed against the panel's tone under the knobs; what no shape touches is the key.
    face = Picture(width, frame_height, PANEL_UNDER_KNOBS)
    cx, cy = 43.5, 52.0
    # The scale: eleven ticks over 270 degrees.
    for i in range(11):
        a = math.radians(-135 + 27 * i)
        s, c = math.sin(a), -math.cos(a)
        face.segment(cx + s * 36, cy + c * 36, cx + s * 41, cy + c * 41, 2, ENGRAVE)
    face.disc(cx, cy + 2, 32, SHADOW)
    face.disc(cx, cy, 31, (28, 28, 28))
    face.disc(cx, cy, 26, cap)
    face.ring(cx, cy, 26, 1.5, tuple(min(255, v + 50) for v in cap))
    face.box(8, 112, 79, 124, 4, (20, 22, 22))
    strip = Picture(width, frames * frame_height, KEY)
    for f in range(frames):
        frame = Picture(width, frame_height, KEY)
        frame.pixels = [list(px) for px in face.pixels]
        frame.painted = list(face.painted)
        a = math.radians(-135 + 270 * f / (frames - 1))
        s, c = math.sin(a), -math.cos(a)
        frame.segment(cx + s * 6, cy + c * 6, cx + s * 24, cy + c * 24, 4, (240, 236, 220))
        # The level bar under the knob shows the value too.
        lit = int(round(65 * f / (frames - 1)))
        if lit > 0:
            frame.fill(11, 115, 11 + lit, 121, (236, 176, 64))
        frame.keyed()
        strip.paste(frame, 0, f * frame_height)
    return strip


def input_selector():
    p = Picture(243, 128, (24, 27, 26))
    for row, selected in ((0, "MIC"), (1, "LINE")):
        top = row * 64
        p.box(4, top + 6, 239, top + 58, 8, (40, 44, 43))
        p.box(6, top + 8, 237, top + 56, 7, (56, 61, 59))
        for name, x in (("MIC", 40), ("LINE", 160)):
            on = name == selected
            p.disc(x, top + 32, 9, SHADOW)
            p.disc(x, top + 32, 7, (250, 196, 72) if on else (70, 60, 40))
            p.text(x + 16, top + 25, name, ENGRAVE if on else (110, 108, 98), 2)
        # The lever leans to the side chosen.
        lever = 108 if row == 0 else 134
        p.segment(121, top + 46, lever, top + 18, 6, (180, 180, 172))
        p.disc(121, top + 46, 6, (90, 90, 86))
    return p


def power_switch():
    p = Picture(106, 120, (30, 34, 33))
    for row in range(4):
        top = row * 30
        on = row % 2 == 1
        pressed = row >= 2
        sink = 1 if pressed else 0
        p.box(2, top + 2, 104, top + 28, 5, SHADOW)
        p.box(3 + sink, top + 3 + sink, 103 - (1 - sink), top + 27, 4,
              (64, 68, 66) if not pressed else (36, 39, 38))
        p.disc(22 + sink, top + 15 + sink, 7, (60, 10, 10))
        p.disc(22 + sink, top + 15 + sink, 5, (255, 48, 40) if on else (96, 24, 20))
        p.text(40 + sink, top + 8 + sink, "ON" if on else "OFF", ENGRAVE, 2)
    return p


def about():
    p = Picture(500, 376, (22, 25, 24))
    p.box(8, 8, 492, 368, 10, BRASS)
    p.box(11, 11, 489, 365, 8, (32, 36, 35))
    p.centred_text(250, 56, "GULLMOTH REVERB", ENGRAVE, 4)
    p.centred_text(250, 112, "VST ANALOG DELAY PLUGIN", BRASS, 2)
    p.centred_text(250, 150, "VERSION 2.0.0.2", ENGRAVE, 2)
    p.centred_text(250, 186, "ONDREL, INC.", ENGRAVE, 2)
    for i in range(6):
        p.ring(250, 276, 12 + 8 * i, 2, tuple(int(v * (1 - i / 8)) for v in BRASS))
    p.centred_text(250, 340, "CLICK TO CLOSE", (150, 146, 128), 1)
    return p


def main():
    os.makedirs(OUT, exist_ok=True)
    pictures = {10000: background(), 10007: about(), 10005: input_selector(), 10006: power_switch()}
    for i, cap in enumerate(KNOB_COLOURS):
        pictures[10001 + i] = knob_strip(cap)
    for number, picture in sorted(pictures.items()):
        with open(os.path.join(OUT, "bmp%d.bmp" % number), "wb") as out:
            out.write(picture.bmp())


if __name__ == "__main__":
    main()
