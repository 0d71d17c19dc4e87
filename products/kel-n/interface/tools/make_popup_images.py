#!/usr/bin/env python3
"""Draws the pictures of the Kel-N band pop-up (its panel, the enable icons, the two borders, the drop-down mark,
the shape menu and the two shape icon strips) and writes each at single and double resolution ("_2x") as 8-bit
RGBA PNG files into ../resources. Every picture is a function of design points made from simple shapes (rounded
boxes, rings, strokes along curves), sampled 4 x 4 per pixel, so both resolutions show the same shapes; run it
again after changing a shape and commit its outputs."""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools"))
from png_drawing import in_round_box as rounded_box, supersample, write_png  # noqa: E402

SAMPLES = 4
OUT = os.path.join(HERE, "..", "resources")

WARM = (230, 190, 120)
BLUE = (83, 161, 210)
GREY = (150, 154, 162)
ICON = 22


def render(width, height, scale, shade):
    """shade(x, y) in design points gives (r, g, b, a) with channels 0..255 and alpha 0..1, or None; averaged
    over the samples of each pixel. The arithmetic is the one the single-resolution pictures were first made
    with, so they keep their bytes."""
    pixels = []
    for py in range(height * scale):
        for px in range(width * scale):
            acc = supersample(shade, px, py, SAMPLES, scale)
            alpha = acc[3] / (SAMPLES * SAMPLES)
            if alpha <= 0.0:
                pixels += [0, 0, 0, 0]
                continue
            pixels += [round(acc[i] / acc[3]) for i in range(3)] + [round(255 * alpha)]
    return pixels


def panel(width, height, radius, fill, rim):
    def shade(x, y):
        if not rounded_box(x, y, 0, 0, width, height, radius):
            return None
        inner = rounded_box(x, y, 1, 1, width - 1, height - 1, radius - 1)
        return fill + (0.92,) if inner else rim + (0.95,)

    return shade


def power_icon(colour, alpha):
    """The enable icon: a ring open at the top with a bar through the gap."""
    c = ICON / 2

    def shade(x, y):
        r = math.hypot(x - c, y - c)
        angle = math.degrees(math.atan2(x - c, c - y))
        on_ring = 4.6 <= r <= 6.4 and abs(angle) >= 38
        on_bar = abs(x - c) <= 0.9 and 3.4 <= y <= c + 0.5
        return colour + (alpha,) if on_ring or on_bar else None

    return shade


def curve_strip(curves, colour, alpha):
    """One 22-point frame per curve: the curve (y from 0 at the top to 1 at the bottom as a function of x from 0
    to 1) stroked across the frame's middle."""
    width = ICON * len(curves)

    def shade(x, y):
        frame = min(int(x // ICON), len(curves) - 1)
        fx = (x - frame * ICON - 3) / (ICON - 6)
        if not 0.0 <= fx <= 1.0:
            return None
        fy = 5 + curves[frame](fx) * (ICON - 10)
        # Distance to the curve, measured against its local slope so steep parts stay as thick as flat ones.
        h = 1e-3
        slope = (curves[frame](min(fx + h, 1.0)) - curves[frame](max(fx - h, 0.0))) / (2 * h) * (ICON - 10) / (ICON - 6)
        d = abs(y - fy) / math.sqrt(1 + slope * slope)
        return colour + (alpha,) if d <= 0.85 else None

    return shade


def smooth(t):
    return 0.5 + 0.5 * math.tanh(t)


def bell(x):
    return 0.65 - 0.5 * math.exp(-((x - 0.5) / 0.14) ** 2)


def low_shelf(x):
    return 0.2 + 0.5 * smooth((x - 0.45) * 8)


def high_shelf(x):
    return 0.7 - 0.5 * smooth((x - 0.55) * 8)


def low_cut(x):
    return 0.35 + 0.6 * (1 - smooth((x - 0.3) * 9))


def high_cut(x):
    return 0.35 + 0.6 * smooth((x - 0.7) * 9)


def notch(x):
    return 0.3 + 0.65 * math.exp(-((x - 0.5) / 0.06) ** 2)


def triangle(width, height, colour):
    def shade(x, y):
        half = (height - y) / height * width / 2
        return colour + (1.0,) if 0 <= y <= height and abs(x - width / 2) <= half else None

    return shade


def stripe(colour):
    return lambda x, y: colour + (1.0,)


def main():
    os.makedirs(OUT, exist_ok=True)
    # name: (width, height, shade), in design points
    pictures = {
        "EQParameterDisplay.png": (60, 40, panel(60, 40, 4, (34, 40, 50), (70, 78, 92))),
        "ShapeMenu.png": (40, 40, panel(40, 40, 4, (28, 33, 42), (70, 78, 92))),
        "IconEnabled.png": (ICON, ICON, power_icon(GREY, 0.8)),
        "IconEnabledOn.png": (ICON, ICON, power_icon(WARM, 1.0)),
        "IconEnabledOnBlue.png": (ICON, ICON, power_icon(BLUE, 1.0)),
        "EQParameterDisplayDecayBorder.png": (2, 16, stripe(BLUE)),
        "EQParameterDisplayEQBorder.png": (2, 16, stripe(WARM)),
        "IconDropDown.png": (7, 4, triangle(7, 4, (255, 255, 255))),
    }
    # Post EQ shapes in the order of their parameter: Bell, Low Shelf, Low Cut, High Shelf, High Cut.
    post = [bell, low_shelf, low_cut, high_shelf, high_cut]
    # Decay Rate EQ shapes: Bell, Low Shelf, High Shelf, Notch.
    decay = [bell, low_shelf, high_shelf, notch]
    pictures["ShapeEQIconsOff.png"] = (ICON * 5, ICON, curve_strip(post, GREY, 0.8))
    pictures["ShapeEQIconsOn.png"] = (ICON * 5, ICON, curve_strip(post, WARM, 1.0))
    pictures["ShapeDecayIconsOff.png"] = (ICON * 4, ICON, curve_strip(decay, GREY, 0.8))
    pictures["ShapeDecayIconsOn.png"] = (ICON * 4, ICON, curve_strip(decay, BLUE, 1.0))
    for name, (width, height, shade) in sorted(pictures.items()):
        for scale, suffix in [(1, ""), (2, "_2x")]:
            write_png(os.path.join(OUT, name[:-4] + suffix + ".png"), width * scale, height * scale,
                      render(width, height, scale, shade))


if __name__ == "__main__":
    main()
