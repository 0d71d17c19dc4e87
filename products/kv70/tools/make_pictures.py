"""Draws KV 70's editor pictures into the folder given: the menus' background (picture 17420, a light panel
with a thin rim, stretched in nine parts) and the handles of the product form's selectors (pictures 101 to 103:
the tall knobs' bar, the horizontal selectors' thumb and the meters' marker) and 104 (the wide knobs' bar), and
the face of the forms' on/off switches (picture 105: an off and an on frame, stretched in nine parts).
Deterministic: the same bytes on every run."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from png_drawing import in_round_box, supersample, write_png  # noqa: E402


def menu_background(folder, size=24):
    """A near-white panel with a grey rim of one pixel."""
    pixels = []
    for y in range(size):
        for x in range(size):
            rim = x == 0 or y == 0 or x == size - 1 or y == size - 1
            pixels += [150, 150, 150, 255] if rim else [246, 246, 244, 255]
    write_png(os.path.join(folder, "menu_background.png"), size, size, pixels)


# The selectors' panel, the product form's knob colour.
PANEL = (203, 198, 188)


def handle(folder, name, width, height, inset, mark):
    """A dark rounded bar inset from the picture's edges with a line in the product's red across its middle
    (along its long side), on the selectors' panel colour (the pictures are drawn without blending); mark: "h"
    for a horizontal line, "v" for a vertical one."""
    left, top, right, bottom = inset[0], inset[1], width - inset[0], height - inset[1]
    radius = min(right - left, bottom - top) / 3.0

    def shade(x, y):
        if not in_round_box(x, y, left, top, right, bottom, radius):
            return None
        centre = abs(y - height / 2.0) < 1.0 if mark == "h" else abs(x - width / 2.0) < 1.0
        return (175, 41, 8, 1.0) if centre else (60, 60, 62, 1.0)

    pixels = []
    for py in range(height):
        for px in range(width):
            r, g, b, a = supersample(shade, px, py, 4)
            cover = a / 16.0
            pixels += [int(round(r / 16.0 + PANEL[0] * (1 - cover))), int(round(g / 16.0 + PANEL[1] * (1 - cover))),
                       int(round(b / 16.0 + PANEL[2] * (1 - cover))), 255]
    write_png(os.path.join(folder, name), width, height, pixels)


# The switches' faces: off a light face in a thin grey rim, on a warm face in a rim of the product's red.
SWITCH_FRAMES = (((246, 245, 242), (150, 146, 138), 1), ((247, 214, 196), (175, 41, 8), 2))


def switch_face(folder, size=24):
    """Two square frames stacked, off above on: a flat face inside a rim of one (off) or two (on) pixels; the
    picture map stretches each with borders of three pixels, so the rims and the faces fit every switch."""
    pixels = []
    for face, rim, width in SWITCH_FRAMES:
        for y in range(size):
            for x in range(size):
                edge = min(x, y, size - 1 - x, size - 1 - y) < width
                pixels += list(rim if edge else face) + [255]
    write_png(os.path.join(folder, "switch_face.png"), size, 2 * size, pixels)


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    menu_background(out)
    handle(out, "fader_handle.png", 84, 16, (14, 2), "h")
    handle(out, "slider_handle.png", 12, 24, (1, 2), "v")
    handle(out, "meter_handle.png", 4, 12, (0, 0), "v")
    handle(out, "bar_handle.png", 124, 8, (2, 1), "h")
    switch_face(out)
