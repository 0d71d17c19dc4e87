"""Draws the toolkit test product's pictures into the folder given: the content's background (nine parts with
a tiled middle), the pages' nine-part panel, the tile face, the switches' two-frame strip, the knob's strip and
the slider's handle and the level meter's strip. Deterministic: the same bytes on every run.
The sizes are those of TestProductLayout.h."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "tools"))
from png_drawing import in_round_box, segment_distance, supersample, write_png  # noqa: E402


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


def button(width=120, height=28):
    """Two frames, one above the other: a grey rounded face (off) and a green one (on) in a slate rim, both
    light enough for the dark captions."""
    pixels = []
    for frame, face in enumerate(([150, 156, 164], [96, 168, 112])):
        for y in range(height):
            for x in range(width):
                cover = coverage(lambda px, py: in_round_box(px, py, 0, 0, width, height, 6), x, y)
                rim = coverage(lambda px, py: in_round_box(px, py, 2, 2, width - 2, height - 2, 4), x, y)
                shade = [int(round(r + (f - r) * rim)) for f, r in zip(face, [100, 108, 120])]
                pixels += shade + [int(round(255 * cover))]
    write_png("button.png", width, height * 2, pixels)


def knob(size=40, frames=31):
    """A dark disc with a light pointer turning from -135 to +135 degrees over the frames."""
    pixels = []
    centre = size / 2
    for frame in range(frames):
        angle = math.radians(-135 + 270 * frame / (frames - 1))
        tip = (centre + 15 * math.sin(angle), centre - 15 * math.cos(angle))
        for y in range(size):
            for x in range(size):
                disc = coverage(lambda px, py: math.hypot(px - centre, py - centre) <= 18, x, y)
                mark = coverage(lambda px, py: segment_distance(px, py, centre, centre, *tip) <= 1.6, x, y)
                dark = [52, 58, 66]
                light = [236, 210, 120]
                colour = [int(round(d + (l - d) * mark)) for d, l in zip(dark, light)]
                pixels += colour + [int(round(255 * disc))]
    write_png("knob.png", size, size * frames, pixels)


def handle(width=24, height=12):
    """Two frames: an amber handle with a dark middle line, and a grey one for the disabled look."""
    pixels = []
    for face in ([224, 170, 40], [140, 140, 140]):
        for y in range(height):
            for x in range(width):
                line = y in (height // 2 - 1, height // 2)
                pixels += ([30, 32, 36] if line else face) + [255]
    write_png("handle.png", width, height * 2, pixels)


def meter(width=20, height=80, levels=10):
    """A level meter: `levels` frames of a dark slot lit green from the bottom by one more segment each, then
    two frames drawn over them, the clip light off (transparent) and on (red at the top)."""
    pixels = []
    segment = (height - 4) // levels
    for frame in range(levels):
        for y in range(height):
            for x in range(width):
                lit = 2 <= x < width - 2 and y >= height - 2 - frame * segment and y < height - 2
                gap = (height - 2 - y) % segment == 0
                pixels += ([70, 210, 100] if lit and not gap else [24, 28, 34]) + [255]
    for clip in (False, True):
        for y in range(height):
            for x in range(width):
                on = clip and 2 <= x < width - 2 and 2 <= y < 2 + segment - 1
                pixels += [230, 50, 40, 255] if on else [0, 0, 0, 0]
    write_png("meter.png", width, height * (levels + 2), pixels)


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    os.chdir(sys.argv[1])
    background()
    panel()
    tile()
    button()
    knob()
    handle()
    meter()
