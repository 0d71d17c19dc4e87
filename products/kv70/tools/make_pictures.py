"""Draws KV 70's editor pictures into the folder given: the menus' background (picture 17420, a light panel
with a thin rim, stretched in nine parts). Deterministic: the same bytes on every run."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from png_drawing import write_png  # noqa: E402


def menu_background(folder, size=24):
    """A near-white panel with a grey rim of one pixel."""
    pixels = []
    for y in range(size):
        for x in range(size):
            rim = x == 0 or y == 0 or x == size - 1 or y == size - 1
            pixels += [150, 150, 150, 255] if rim else [246, 246, 244, 255]
    write_png(os.path.join(folder, "menu_background.png"), size, size, pixels)


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    menu_background(out)
