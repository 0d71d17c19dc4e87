"""Draws the toolkit's test pictures: a proportional glyph picture (a row of 256 markers over the glyphs), a
monospaced strip of 256 glyphs without markers, a picture of two stacked frames and a nine-part frame. Run from
this folder; the outputs are committed."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools"))
from png_drawing import write_png  # noqa: E402


def glyph_width(i):
    """Glyph 0 is 7 wide and glyph 1 is 5 wide, as the tests ask; the others 3 to 6."""
    return {0: 7, 1: 5}.get(i, 3 + i % 4)


def proportional():
    widths = [glyph_width(i) for i in range(256)]
    width, height = sum(widths), 11
    pixels = [0] * (width * height * 4)
    column = 0
    for i, w in enumerate(widths):
        pixels[column * 4:column * 4 + 4] = [255, 255, 255, 255]  # the marker of glyph i
        for y in range(1, height):
            for x in range(w):
                # Each glyph's own shade: column 0 of its rows holds its index, so a test can tell glyphs apart.
                shade = i if x == 0 else (40 + 20 * y) % 256
                at = (y * width + column + x) * 4
                pixels[at:at + 4] = [shade, 255 - shade, (x * 30) % 256, 255]
        column += w
    write_png("glyphs_proportional.png", width, height, pixels)


def monospaced():
    width, height = 2560, 20
    pixels = [0] * (width * height * 4)
    for y in range(1, height):
        for x in range(width):
            if (x % 10) in (2, 7) or y in (4, 15):
                at = (y * width + x) * 4
                pixels[at:at + 4] = [x // 10, 0, 0, 255]
    write_png("glyphs_monospaced.png", width, height, pixels)


def two_frames():
    width, height = 6, 8
    pixels = []
    for y in range(height):
        for x in range(width):
            frame = y // 4
            pixels += [200 if frame == 0 else 20, 10 * x, 30 * (y % 4), 255]
    write_png("two_frames.png", width, height, pixels)


def nine_part():
    width, height = 9, 9
    pixels = []
    for y in range(height):
        for x in range(width):
            band = (0 if y < 3 else 1 if y < 6 else 2) * 3 + (0 if x < 3 else 1 if x < 6 else 2)
            pixels += [band * 25, x * 20, y * 20, 255]
    write_png("nine_part.png", width, height, pixels)


if __name__ == "__main__":
    proportional()
    monospaced()
    two_frames()
    nine_part()
