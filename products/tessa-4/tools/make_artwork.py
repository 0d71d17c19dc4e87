#!/usr/bin/env python3
"""Draws Tessa-4's seven pictures of the editor's image list (the pointer, the knob, the chassis, the two
selectors and the two microswitches) at the form's sizes and places, and writes them as PNG files into
resources/. Run from anywhere: python3 products/tessa-4/tools/make_artwork.py"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools"))
from png_drawing import font_cells, write_png  # noqa: E402

OUT = os.path.join(os.path.dirname(__file__), "..", "resources")


class Picture:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.rgb = [list(colour) for _ in range(width * height)]

    def put(self, x, y, colour, alpha=1.0):
        if 0 <= x < self.width and 0 <= y < self.height:
            p = self.rgb[y * self.width + x]
            for i in range(3):
                p[i] = round(p[i] * (1 - alpha) + colour[i] * alpha)

    def box(self, left, top, width, height, colour):
        for y in range(top, top + height):
            for x in range(left, left + width):
                self.put(x, y, colour)

    def frame(self, left, top, width, height, light, dark):
        for x in range(left, left + width):
            self.put(x, top, dark)
            self.put(x, top + height - 1, light)
        for y in range(top, top + height):
            self.put(left, y, dark)
            self.put(left + width - 1, y, light)

    def text(self, x, y, words, colour, scale=1):
        for dx, dy in font_cells(words, scale):
            self.box(x + dx, y + dy, scale, scale, colour)

    def centred(self, cx, y, words, colour, scale=1):
        self.text(cx - (len(words) * 6 * scale - scale) // 2, y, words, colour, scale)

    def disc(self, cx, cy, radius, shade):
        """shade(dx, dy, r) -> colour; edges blended over the key colour already there."""
        for y in range(int(cy - radius) - 1, int(cy + radius) + 2):
            for x in range(int(cx - radius) - 1, int(cx + radius) + 2):
                cover = 0
                for sy in range(4):
                    for sx in range(4):
                        dx, dy = x + (sx + 0.5) / 4 - cx, y + (sy + 0.5) / 4 - cy
                        cover += math.hypot(dx, dy) <= radius
                if cover:
                    dx, dy = x + 0.5 - cx, y + 0.5 - cy
                    self.put(x, y, shade(dx, dy, math.hypot(dx, dy)), cover / 16)

    def save(self, name, keyed=None):
        # Keyed pictures keep the key colour exact where nothing covers them; partly covered edge pixels may
        # not land on it by chance.
        data = []
        for p in self.rgb:
            if keyed is not None and tuple(p) != keyed and all(abs(p[i] - keyed[i]) <= 1 for i in range(3)):
                p = [min(255, keyed[0] + 2), keyed[1], keyed[2]]
            data += [max(0, min(255, c)) for c in p[:3]] + [255]
        write_png(os.path.join(OUT, name), self.width, self.height, data)


def pointer():
    key = (0x66, 0x66, 0x66)
    p = Picture(10, 10, key)
    p.disc(5, 5, 3.2, lambda dx, dy, r: (255, 190 - int(20 * r), 60))
    p.save("IndexPointer.png", key)


def knob():
    key = (0, 0, 0)
    p = Picture(49, 49, key)
    p.disc(24.5, 24.5, 23.5, lambda dx, dy, r: (38, 38, 42))
    def face(dx, dy, r):
        light = 0.5 - 0.5 * (dx + dy) / 30
        v = int(62 + 60 * light)
        ring = 1.0 if r < 17 else 0.8
        return (int(v * ring), int(v * ring), int((v + 6) * ring))
    p.disc(24.5, 24.5, 21.5, face)
    p.disc(24.5, 24.5, 13, lambda dx, dy, r: (int(96 - 20 * (dx + dy) / 13), int(96 - 20 * (dx + dy) / 13), 104))
    p.save("Drejeknap.png", key)


def selector(pointing_right):
    key = (0, 0, 0)
    p = Picture(30, 10, key)
    for x in range(30):
        if pointing_right:
            half = 4 if x < 22 else max(0, 4 - (x - 21))
        else:
            half = 4 if x > 7 else max(0, 4 - (8 - x))
        for y in range(5 - half, 5 + half):
            lit = 1.0 - abs(y - 4.5) / 6
            p.put(x, y, (int(255 * lit), int(170 * lit), 20))
    p.save("SelectorRight.png" if pointing_right else "SelectorLeft.png", key)


def microswitch(colour, name):
    key = (0, 0, 0)
    p = Picture(13, 13, key)
    p.disc(6.5, 6.5, 5.8, lambda dx, dy, r: tuple(int(c * (1.0 - r / 12) + 255 * max(0, 0.35 - r / 10)) for c in colour))
    p.save(name, key)


def chassis():
    w, h = 645, 478
    p = Picture(w, h, (58, 60, 64))
    # A brushed face: a slow vertical shade with fine horizontal grain.
    for y in range(h):
        base = 70 - int(22 * y / h)
        for x in range(w):
            g = base + ((x * 7 + y * 13) % 5) - 2
            p.rgb[y * w + x] = [g, g + 1, g + 4]
    p.frame(0, 0, w, h, (110, 112, 118), (20, 20, 24))
    p.frame(2, 2, w - 4, h - 4, (24, 24, 28), (96, 98, 104))
    ink, dim = (225, 228, 232), (150, 154, 160)

    # Logo and manual.
    p.box(12, 6, 105, 48, (26, 27, 30))
    p.frame(12, 6, 105, 48, (100, 102, 108), (10, 10, 12))
    p.text(20, 14, "TESSA-4", (255, 176, 40), 2)
    p.text(20, 36, "VOSTRAND", dim)
    p.text(20, 45, "AUDIO", dim)
    p.box(528, 10, 40, 40, (26, 27, 30))
    p.frame(528, 10, 40, 40, (100, 102, 108), (10, 10, 12))
    p.centred(548, 16, "?", ink, 2)
    p.centred(548, 36, "MANUAL", dim)
    p.text(140, 20, "STEREO EQUALISER", ink, 2)

    # The chart's well and the meters' lit scales (the meter images cover them from the top).
    p.frame(12, 66, 554, 110, (110, 112, 118), (12, 12, 14))
    p.box(13, 67, 552, 108, (17, 17, 17))
    p.box(588, 85, 29, 86, (22, 22, 24))
    for x0 in (591, 604):
        for y in range(80):
            db = -y / 2.0
            colour = (230, 40, 30) if db > -3 else (240, 200, 30) if db > -12 else (40, 210, 60)
            if y % 4 == 3:
                colour = tuple(c // 3 for c in colour)
            p.box(x0, 88 + y, 10, 1, colour)
    for db, label in ((0, "0"), (-10, "10"), (-20, "20"), (-30, "30"), (-40, "40")):
        p.text(619, 88 + int(-db * 2) - 3, label, dim)
    p.centred(604, 176, "L  R", dim)

    # Columns: band captions and the rows' names.
    columns = {26: "LOW CUT", 96: "BAND 1", 166: "BAND 2", 236: "BAND 3", 306: "BAND 4", 376: "BAND 5",
               446: "HIGH CUT", 553: "OUTPUT"}
    for left, caption in columns.items():
        y = 202 if left == 553 else 184
        p.centred(left + 24, y, caption, ink)
    for left in (96, 166, 236, 306, 376):
        for top in (214, 303, 392):
            p.box(left + 7, top + 62, 34, 16, (17, 17, 17))
    for top in (303, 392):
        for left in (26, 446):
            p.box(left + 7, top + 62, 34, 16, (17, 17, 17))
    p.box(553 + 7, 214 + 62, 34, 16, (17, 17, 17))

    # Switch legends.
    p.text(58, 217, "SH", dim)
    p.text(450, 217, "SH", dim)
    for x in (136, 206, 276, 346, 416):
        p.box(x - 1, 193, 15, 15, (24, 24, 26))
        p.text(x + 16, 197, "ON", dim)
    for x in (74, 434):
        p.box(x - 1, 213, 15, 15, (24, 24, 26))

    # Slope selectors, their legends and wells.
    for i, label in enumerate(("48", "24", "12", "6", "OFF")):
        y = 229 + 12 * i
        p.box(16, y, 30, 10, (28, 28, 30))
        p.box(474, y, 30, 10, (28, 28, 30))
        p.text(48, y + 2, label, dim)
        p.text(456 - 6 * len(label), y + 2, label, dim)
    p.text(16, 219, "SLOPE", ink)
    p.text(474, 219, "SLOPE", ink)

    # Edit mode and band type.
    p.text(531, 340, "EDIT", ink)
    for i, label in enumerate(("LINK", "LEFT", "RIGHT", "L=R")):
        y = 351 + 12 * i
        p.box(531, y, 30, 10, (28, 28, 30))
        p.text(564, y + 2, label, dim)
    p.text(531, 410, "TYPE", ink)
    for i in range(4):
        y = 421 + 12 * i
        p.box(531, y, 30, 10, (28, 28, 30))
        p.text(564, y + 2, "TYPE " + str(i + 1), dim)

    # A/B, copy, recall and reset.
    for x, label in ((535, "A/B"), (571, "A=B"), (607, "RCL")):
        p.box(x - 1, 312, 15, 15, (24, 24, 26))
        p.centred(x + 6, 330, label, dim)
    p.box(490, 193, 15, 15, (24, 24, 26))
    p.text(508, 197, "RESET", dim)
    p.save("Chassis.png")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    pointer()
    knob()
    chassis()
    selector(True)
    selector(False)
    microswitch((40, 230, 70), "GreenMicroswitch.png")
    microswitch((240, 40, 30), "RedMicroswitch.png")
