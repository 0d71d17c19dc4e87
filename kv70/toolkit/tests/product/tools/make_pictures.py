"""Draws the toolkit test product's pictures into the folder given: the content's background (nine parts with
a tiled middle), the pages' nine-part panel and the tile face. Deterministic: the same bytes on every run.
The sizes are those of TestProductLayout.h."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "tools"))
from png_drawing import in_round_box, supersample, write_png  # noqa: E402


def coverage(inside, x, y, samples=4):
    """The share of pixel (x, y) for which inside(px, py) holds."""
    return supersample(lambda px, py: (1, 1, 1, 1) if inside(px, py) else None, x, y, samples)[3] / samples ** 2


def background(size=160, border=8):
    """A dark frame of `border` pixels around diagonal bands of blue and teal."""
    pixels = []
    for y in range(size):
        for x in range(size):
            if x < border or y < border or x >= size - border or y >= size - border:
                pixels += [40, 44, 52, 255]
            else:
                band = ((x + y) // 16) % 4
                pixels += [[38, 70, 110], [44, 96, 120], [52, 120, 112], [44, 96, 120]][band] + [255]
    write_png("background.png", size, size, pixels)


def panel(size=48, border=12):
    """A light rounded panel with a darker rim, transparent outside its corners."""
    pixels = []
    for y in range(size):
        for x in range(size):
            cover = coverage(lambda px, py: in_round_box(px, py, 0, 0, size, size, border), x, y)
            inner = coverage(lambda px, py: in_round_box(px, py, 3, 3, size - 3, size - 3, border - 3), x, y)
            shade = [90 + int(120 * inner), 100 + int(120 * inner), 110 + int(110 * inner)]
            pixels += shade + [int(round(255 * cover))]
    write_png("panel.png", size, size, pixels)


def tile(size=64):
    """An amber disc on a dark square."""
    pixels = []
    centre = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            inside = coverage(lambda px, py: (px - centre - 0.5) ** 2 + (py - centre - 0.5) ** 2 <= 24 ** 2, x, y)
            dark = [30, 32, 36]
            amber = [224, 170, 40]
            pixels += [int(round(d + (a - d) * inside)) for d, a in zip(dark, amber)] + [255]
    write_png("tile.png", size, size, pixels)


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    os.chdir(sys.argv[1])
    background()
    panel()
    tile()
