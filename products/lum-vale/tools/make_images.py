#!/usr/bin/env python3
"""Draws Lum Vale's four editor images and writes them into resources/: the 998 x 499 background texture
(a JPEG of fine brushed grain), the 192 x 62 product logo and the 90 x 24 maker logo (white shapes on
transparency: the editor draws only their alpha, engraved) and the 30 x 54 link button strip (three 30 x 18
states: normal, under the mouse, pressed). Run from anywhere: python3 products/lum-vale/tools/make_images.py
(needs a C compiler and libjpeg for the texture)."""

import math
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
from png_drawing import FONT_5X7, write_png  # noqa: E402

OUT = os.path.join(HERE, "..", "resources")


def texture(width=998, height=499):
    rng = random.Random(81)
    # Horizontal grain: each row a slowly wandering level, each pixel a little noise; tiles without seams
    # because every term repeats over the width and the rows' levels over the height.
    rows = [0.5 + 0.5 * math.sin(2 * math.pi * (3 * y / height)) * 0.3 + rng.uniform(-0.25, 0.25)
            for y in range(height)]
    out = bytearray()
    for y in range(height):
        for x in range(width):
            wave = math.sin(2 * math.pi * (x / width * 7 + y / height * 2)) * 0.08
            v = 128 + 60 * (rows[y] - 0.5) + 40 * wave + rng.uniform(-12, 12)
            g = max(0, min(255, int(v)))
            out += bytes((g, g, g))
    return out


def write_jpeg(path, width, height, rgb):
    with tempfile.TemporaryDirectory() as folder:
        encoder = os.path.join(folder, "ppm_to_jpeg")
        subprocess.run(["cc", "-O2", "-o", encoder, os.path.join(HERE, "ppm_to_jpeg.c"), "-ljpeg"], check=True)
        subprocess.run([encoder, path], input=b"P6 %d %d 255\n" % (width, height) + bytes(rgb), check=True)


def text_alpha(width, height, words, cell, left, top, samples=4):
    """Coverage (0..1) of the 5 x 7 font's cells of `cell` pixels, supersampled."""
    lit = set()
    for i, ch in enumerate(words):
        for gy, row in enumerate(FONT_5X7[ch]):
            for gx, bit in enumerate(row):
                if bit == "1":
                    lit.add((6 * i + gx, gy))
    alpha = [0.0] * (width * height)
    for y in range(height):
        for x in range(width):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    fx = (x + (sx + 0.5) / samples - left) / cell
                    fy = (y + (sy + 0.5) / samples - top) / cell
                    if fx >= 0 and fy >= 0 and (int(fx), int(fy)) in lit:
                        hits += 1
            alpha[y * width + x] = hits / (samples * samples)
    return alpha


def rgba(width, height, alpha, colour=(255, 255, 255)):
    out = bytearray()
    for a in alpha:
        out += bytes((*colour, round(255 * min(1.0, a))))
    return out


def product_logo():
    w, h = 192, 62
    alpha = text_alpha(w, h, "LUM VALE", 4.0, 1, 6)
    # A valley line under the name: two slopes meeting low in the middle.
    for x in range(w):
        t = (x - w / 2) / (w / 2)
        yc = 56 - 6 * abs(t)
        for y in range(h):
            d = abs(y - yc)
            if d < 1.5:
                alpha[y * w + x] = max(alpha[y * w + x], 1.5 - d if d > 0.5 else 1.0)
    return rgba(w, h, alpha)


def maker_logo():
    w, h = 90, 24
    alpha = text_alpha(w, h, "TRESSLING", 1.6, 2, 2)
    for x in range(2, w - 2):
        for y in (18, 19):
            alpha[y * w + x] = max(alpha[y * w + x], 0.8)
    return rgba(w, h, alpha)


def link_strip():
    w, h = 30, 18
    states = [((150, 150, 150), (60, 60, 60)), ((190, 190, 170), (70, 70, 60)), ((110, 110, 110), (40, 40, 40))]
    out = bytearray()
    for face, ink in states:
        for y in range(h):
            for x in range(w):
                edge = x in (0, w - 1) or y in (0, h - 1)
                r = 0.0
                # Two interlocking rings of a chain.
                for cx in (11.0, 19.0):
                    d = math.hypot((x + 0.5 - cx) / 1.4, y + 0.5 - 9.0)
                    r = max(r, max(0.0, 1.0 - abs(d - 3.6) / 1.1))
                c = [round(face[i] * (1 - r) + ink[i] * r) for i in range(3)]
                if edge:
                    c = list(ink)
                out += bytes((*c, 255))
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    write_jpeg(os.path.join(OUT, "Texture.jpg"), 998, 499, texture())
    write_png(os.path.join(OUT, "ProductLogo.png"), 192, 62, product_logo())
    write_png(os.path.join(OUT, "MakerLogo.png"), 90, 24, maker_logo())
    write_png(os.path.join(OUT, "LinkButton.png"), 30, 54, link_strip())


if __name__ == "__main__":
    main()
