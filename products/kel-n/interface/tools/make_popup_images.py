#!/usr/bin/env python3
"""Draws the pictures of the Kel-N band pop-up (its panel, the enable icons, the two borders, the drop-down mark,
the shape menu and the two shape icon strips) and writes them as 8-bit RGBA PNG files into ../resources. Every
picture is made here from simple shapes (rounded boxes, rings, strokes along curves), sampled 4 x 4 per pixel; run
it again after changing a shape and commit its outputs."""

import math
import os
import struct
import zlib

SAMPLES = 4
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources")

WARM = (230, 190, 120)
BLUE = (83, 161, 210)
GREY = (150, 154, 162)
ICON = 22


def write_png(path, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(width, height, shade):
    """shade(x, y) gives (r, g, b, a) with channels 0..255 and alpha 0..1 at a point, or None; averaged over
    the samples of each pixel."""
    pixels = []
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c is None:
                        continue
                    r, g, b, a = c
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (SAMPLES * SAMPLES)
            if alpha <= 0.0:
                pixels += [0, 0, 0, 0]
                continue
            pixels += [round(acc[i] / acc[3]) for i in range(3)] + [round(255 * alpha)]
    return pixels


def rounded_box(x, y, left, top, right, bottom, radius):
    """Whether a point lies inside a box with rounded corners."""
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) <= radius


def panel(width, height, radius, fill, rim):
    def shade(x, y):
        if not rounded_box(x, y, 0, 0, width, height, radius):
            return None
        inner = rounded_box(x, y, 1, 1, width - 1, height - 1, radius - 1)
        return fill + (0.92,) if inner else rim + (0.95,)

    return render(width, height, shade)


def power_icon(colour, alpha):
    """The enable icon: a ring open at the top with a bar through the gap."""
    c = ICON / 2

    def shade(x, y):
        r = math.hypot(x - c, y - c)
        angle = math.degrees(math.atan2(x - c, c - y))
        on_ring = 4.6 <= r <= 6.4 and abs(angle) >= 38
        on_bar = abs(x - c) <= 0.9 and 3.4 <= y <= c + 0.5
        return colour + (alpha,) if on_ring or on_bar else None

    return render(ICON, ICON, shade)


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

    return render(width, ICON, shade)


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

    return render(width, height, shade)


def stripe(width, height, colour):
    return render(width, height, lambda x, y: colour + (1.0,))


def main():
    os.makedirs(OUT, exist_ok=True)
    pictures = {
        "EQParameterDisplay.png": (60, 40, panel(60, 40, 4, (34, 40, 50), (70, 78, 92))),
        "ShapeMenu.png": (40, 40, panel(40, 40, 4, (28, 33, 42), (70, 78, 92))),
        "IconEnabled.png": (ICON, ICON, power_icon(GREY, 0.8)),
        "IconEnabledOn.png": (ICON, ICON, power_icon(WARM, 1.0)),
        "IconEnabledOnBlue.png": (ICON, ICON, power_icon(BLUE, 1.0)),
        "EQParameterDisplayDecayBorder.png": (2, 16, stripe(2, 16, BLUE)),
        "EQParameterDisplayEQBorder.png": (2, 16, stripe(2, 16, WARM)),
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
    for name, (width, height, pixels) in sorted(pictures.items()):
        write_png(os.path.join(OUT, name), width, height, pixels)


if __name__ == "__main__":
    main()
