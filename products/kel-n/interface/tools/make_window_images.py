#!/usr/bin/env python3
"""Draws the pictures of the Kel-N window (bars, buttons, knobs, the controls strip with its labels, the panels,
icons and the maker-level frame pictures) and writes each at single and double resolution ("_2x") as 8-bit RGBA
PNG files into ../resources. Every picture is a function of design points, sampled per pixel (small pictures 4 x 4,
large flat ones once), so both resolutions show the same shapes; the output depends on nothing but this file.
Run it again after changing a shape and commit its outputs."""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools"))
from png_drawing import in_round_box, segment_distance, supersample, write_png  # noqa: E402
OUT = os.path.join(HERE, "..", "resources")

WARM = (255, 196, 53)
BLUE = (83, 161, 210)
GREY = (200, 200, 200)
WHITE = (255, 255, 255)
RED = (216, 6, 6)
DARK = (22, 28, 36)
PANEL = (30, 37, 47)
RIM = (70, 80, 96)


def render(width, height, scale, shade, samples):
    """shade(x, y) in design points gives (r, g, b, a) with a in 0..1, or None; averaged per pixel."""
    w, h = width * scale, height * scale
    pixels = bytearray()
    n = samples * samples
    for py in range(h):
        for px in range(w):
            acc = supersample(shade, px, py, samples, scale)
            if acc[3] <= 0.0:
                pixels += b"\x00\x00\x00\x00"
                continue
            pixels += bytes([min(255, round(acc[i] / acc[3])) for i in range(3)] + [min(255, round(255 * acc[3] / n))])
    return w, h, pixels


# ----- shapes


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def box(width, height, radius, top, bottom, rim, alpha=1.0):
    """A rounded box with a vertical gradient from top to bottom and a one-point rim."""
    def shade(x, y):
        if not in_round_box(x, y, 0, 0, width, height, radius):
            return None
        if not in_round_box(x, y, 1, 1, width - 1, height - 1, max(radius - 1, 0)):
            return rim + (alpha,)
        return mix(top, bottom, y / height) + (alpha,)
    return shade


def layered(*shades):
    """The last shade that paints a point wins (no blending: every layer is opaque where it paints)."""
    def shade(x, y):
        result = None
        for s in shades:
            c = s(x, y)
            if c is not None:
                result = c
        return result
    return shade


def strokes(lines, colour, width, alpha=1.0, dx=0.0, dy=0.0):
    """Polylines (lists of points) stroked width points wide, moved by (dx, dy)."""
    segments = []
    for line in lines:
        for i in range(len(line) - 1):
            segments.append((line[i][0] + dx, line[i][1] + dy, line[i + 1][0] + dx, line[i + 1][1] + dy))
    if not segments:
        return lambda x, y: None
    left = min(min(s[0], s[2]) for s in segments) - width
    right = max(max(s[0], s[2]) for s in segments) + width
    top = min(min(s[1], s[3]) for s in segments) - width
    bottom = max(max(s[1], s[3]) for s in segments) + width

    def shade(x, y):
        if x < left or x > right or y < top or y > bottom:
            return None
        d = min(segment_distance(x, y, *s) for s in segments)
        return colour + (alpha,) if d <= width / 2 else None
    return shade


def ring(cx, cy, inner, outer, colour, alpha=1.0):
    def shade(x, y):
        r = math.hypot(x - cx, y - cy)
        return colour + (alpha,) if inner <= r <= outer else None
    return shade


def disc(cx, cy, radius, centre_colour, edge_colour, alpha=1.0):
    def shade(x, y):
        r = math.hypot(x - cx, y - cy)
        if r > radius:
            return None
        return mix(centre_colour, edge_colour, (r / radius) ** 2) + (alpha,)
    return shade


# ----- a stroke font for the labels and the logo: glyphs on a 4 x 6 grid

GLYPHS = {
    "A": [[(0, 6), (0, 2), (2, 0), (4, 2), (4, 6)], [(0, 3.5), (4, 3.5)]],
    "B": [[(0, 0), (0, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)], [(0, 0), (3, 0), (4, 1), (4, 2), (3, 3)]],
    "C": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5)]],
    "D": [[(0, 0), (0, 6), (2.5, 6), (4, 4.5), (4, 1.5), (2.5, 0), (0, 0)]],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "G": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 3.5), (2.5, 3.5)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "I": [[(2, 0), (2, 6)], [(1, 0), (3, 0)], [(1, 6), (3, 6)]],
    "K": [[(0, 0), (0, 6)], [(4, 0), (0, 3.5)], [(1.3, 2.7), (4, 6)]],
    "L": [[(0, 0), (0, 6), (4, 6)]],
    "M": [[(0, 6), (0, 0), (2, 3), (4, 0), (4, 6)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    "O": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]],
    "P": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]],
    "R": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)], [(2, 3), (4, 6)]],
    "S": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "W": [[(0, 0), (1, 6), (2, 3), (3, 6), (4, 0)]],
    "X": [[(0, 0), (4, 6)], [(4, 0), (0, 6)]],
    "Y": [[(0, 0), (2, 3), (4, 0)], [(2, 3), (2, 6)]],
    "-": [[(0.5, 3), (3.5, 3)]],
    " ": [],
}


def text_lines(text, x, y, size):
    """The strokes of text with its top-left at (x, y), glyphs size points high; and its width."""
    unit = size / 6.0
    advance = 6.0 * unit
    lines = []
    for i, ch in enumerate(text):
        for line in GLYPHS[ch]:
            lines.append([(x + i * advance + px * unit, y + py * unit) for px, py in line])
    return lines, len(text) * advance - 2.0 * unit


def text_shade(text, cx, y, size, colour, alpha=1.0, weight=1.0):
    _, width = text_lines(text, 0, 0, size)
    lines, _ = text_lines(text, cx - width / 2, y, size)
    return strokes(lines, colour, weight, alpha)


# ----- the pictures


def button(width, height, top, bottom, rim, radius=3):
    return box(width, height, radius, top, bottom, rim)


BUTTON_STATES = {
    "Normal": ((44, 52, 64), (30, 36, 46), (62, 72, 88)),
    "Active": ((60, 70, 86), (42, 50, 62), (96, 108, 128)),
    "Down": ((24, 28, 36), (36, 42, 52), (62, 72, 88)),
    "On": ((92, 74, 34), (64, 50, 22), (150, 120, 50)),
    "Off": ((34, 38, 44), (28, 32, 38), (54, 58, 66)),
}


def button_family(pictures, name, width, height, states, radius=3, on=None):
    for state in states:
        top, bottom, rim = BUTTON_STATES[state]
        if state == "On" and on is not None:
            top, bottom, rim = on
        pictures[name + state + ".png"] = (width, height, button(width, height, top, bottom, rim, radius), 4)


def knob_back(size, active, rim_colour):
    c = size / 2.0
    body = disc(c, c, c - 4, (70, 80, 96) if active else (58, 66, 80), (26, 30, 38))
    edge = ring(c, c, c - 4, c - 2.6, rim_colour)
    return layered(ring(c, c, c - 2.6, c - 1, (10, 12, 16), 0.6), body, edge)


def knob_overlay(size, colour, radius_from, radius_to, weight, glow):
    """A pointer from radius_from to radius_to, pointing up (the knob turns the picture)."""
    c = size / 2.0
    pointer = strokes([[(c, c - radius_from), (c, c - radius_to)]], colour, weight)
    if not glow:
        return pointer
    halo = ring(c, c, radius_to - 1.0, radius_to + 0.6, colour, 0.35)
    return layered(halo, pointer)


def knob_family(pictures, name, size, pointer_from, pointer_to, back=True, overlay=True, colour=WARM):
    if back:
        pictures[name + "BackNormal.png"] = (size, size, knob_back(size, False, RIM), 4)
        pictures[name + "BackActive.png"] = (size, size, knob_back(size, True, (110, 124, 146)), 4)
    if overlay:
        pictures[name + "OverlayNormal.png"] = (size, size, knob_overlay(size, GREY, pointer_from, pointer_to, 2.0, False), 4)
        pictures[name + "OverlayActive.png"] = (size, size, knob_overlay(size, WHITE, pointer_from, pointer_to, 2.0, False), 4)
        pictures[name + "OverlayRotate.png"] = (size, size, knob_overlay(size, colour, pointer_from, pointer_to, 2.4, True), 4)
        pictures[name + "OverlayDown.png"] = (size, size, knob_overlay(size, colour, pointer_from, pointer_to, 2.4, False), 4)


def outer_ring_back(size, active):
    """The pan ring around a small level knob: only the ring is drawn, the middle stays free."""
    c = size / 2.0
    colour = (110, 124, 146) if active else RIM
    return layered(ring(c, c, c - 8, c - 1, (26, 30, 38)), ring(c, c, c - 2.6, c - 1.4, colour),
                   ring(c, c, c - 8, c - 7, colour))


def outer_ring_overlay(size, colour, weight):
    c = size / 2.0
    return strokes([[(c, 2.0), (c, 7.0)]], colour, weight)


# The controls strip: the cut positions of its seven slices, the knob's left in each and the label texts.
STRIP_WIDTH = 806
# Taller than the row's place above the display: the Space buttons below the knob reach over its top margin.
STRIP_HEIGHT = 150
SLICES = [0, 91, 201, 317, 491, 601, 711, STRIP_WIDTH]
LABELS = ["BRIGHTNESS", "CHARACTER", "DISTANCE", "SPACE", "DECAY RATE", "STEREO WIDTH", "MIX"]
KNOB_LEFT = [1, 20, 20, 20, 20, 20, 20]
LARGE_KNOB = 58
SPACE_KNOB_WIDTH = 134
SPACE_KNOB_HEIGHT = 126


def controls_labels():
    shades = []
    for i, text in enumerate(LABELS):
        width = SPACE_KNOB_WIDTH if i == 3 else LARGE_KNOB
        centre = SLICES[i] + KNOB_LEFT[i] + width / 2.0
        # Inside its slice even where the text is wider than the knob.
        half = len(text) * 7.0 / 2.0
        centre = min(max(centre, SLICES[i] + half + 3), SLICES[i + 1] - half - 3)
        # Under the knobs; the Space label between the two lowest Space buttons.
        y = 140 if i == 3 else 100
        shades.append(text_shade(text, centre, y, 7, (167, 190, 205), 0.9, 1.1))
    for cut in SLICES[1:-1]:
        shades.append(strokes([[(cut - 0.5, 18), (cut - 0.5, 100)]], (255, 255, 255), 1.0, 0.06))
    return layered(*shades)


def controls_background():
    width, height = 600, 156

    def shade(x, y):
        t = y / height
        c = mix((34, 44, 58), (16, 22, 30), t)
        # A soft light from the middle of the top edge.
        glow = max(0.0, 1.0 - math.hypot((x - width / 2) / (width * 0.6), y / (height * 1.2)))
        return mix(c, (52, 66, 84), glow * 0.5) + (1.0,)
    return shade


def bar_strip(width, height, top, bottom, line):
    def shade(x, y):
        if y < 1.0:
            return line + (1.0,)
        return mix(top, bottom, y / height) + (1.0,)
    return shade


def logo_bar():
    width, height = 1200, 38
    base = bar_strip(width, height, (24, 30, 38), (14, 18, 24), (14, 18, 24))
    # The logo sits in the left cap, which the offset of -175 points shows from x = 175 on.
    logo = text_shade("KEL-N", 175 + 60, 13, 12, WARM, 1.0, 2.0)
    rule = strokes([[(0, 37.5), (width, 37.5)]], (60, 72, 90), 1.0)
    return layered(base, logo, rule)


def bottom_bar():
    width, height = 1060, 27
    return bar_strip(width, height, (28, 34, 44), (16, 20, 26), (64, 76, 94))


def output_background():
    width, height = 131, 94
    return box(width, height, 5, (36, 44, 56), (24, 30, 38), (78, 90, 108), 0.97)


def arrow_icon(size, mirrored):
    """A curved arrow turning left (undo) or right (redo)."""
    c = size / 2.0
    points = []
    for k in range(13):
        a = math.radians(200 - k * 160 / 12)
        points.append((c + 4.5 * math.cos(a), c + 1.5 - 4.5 * math.sin(a)))
    head = [points[0], (points[0][0] - 0.2, points[0][1] - 3.4)], [points[0], (points[0][0] + 3.2, points[0][1] - 0.6)]
    lines = [points, head[0], head[1]]
    if mirrored:
        lines = [[(size - x, y) for x, y in line] for line in lines]
    return strokes(lines, GREY, 1.5)


def triangle_icon(size, pointing_right):
    def shade(x, y):
        u = x if pointing_right else size - x
        half = (size / 2.0 - 1) * (1 - (u - 2) / (size - 4))
        return GREY + (1.0,) if 2 <= u <= size - 2 and abs(y - size / 2.0) <= half else None
    return shade


def icons(pictures):
    pictures["IconUndo.png"] = (14, 14, arrow_icon(14, False), 4)
    pictures["IconRedo.png"] = (14, 14, arrow_icon(14, True), 4)
    pictures["IconPrevious.png"] = (10, 10, triangle_icon(10, False), 4)
    pictures["IconNext.png"] = (10, 10, triangle_icon(10, True), 4)
    corners = [[(1.5, 4.5), (1.5, 1.5), (4.5, 1.5)], [(7.5, 1.5), (10.5, 1.5), (10.5, 4.5)],
               [(10.5, 7.5), (10.5, 10.5), (7.5, 10.5)], [(4.5, 10.5), (1.5, 10.5), (1.5, 7.5)]]
    pictures["IconFullScreen.png"] = (12, 12, strokes(corners, GREY, 1.4), 4)
    pictures["IconMenu.png"] = (12, 12, strokes([[(2, 3), (10, 3)], [(2, 6), (10, 6)], [(2, 9), (10, 9)]], GREY, 1.4), 4)
    pictures["IconResize.png"] = (12, 12, strokes([[(2, 10), (10, 2)], [(6, 10), (10, 6)], [(10, 10), (10, 10)]], GREY, 1.4), 4)
    power = [[(7 + 4.5 * math.sin(math.radians(a)), 7.5 - 4.5 * math.cos(math.radians(a))) for a in range(35, 330, 15)],
             [(7, 1.5), (7, 7)]]
    pictures["IconBypass.png"] = (14, 14, strokes(power, GREY, 1.5), 4)
    body = box(14, 14, 0, (0, 0, 0), (0, 0, 0), (0, 0, 0))

    def lock(colour, open_shackle):
        shackle = [(4.5, 7), (4.5, 4.5), (5.5, 2.5), (8.5, 2.5), (9.5, 4.5), (9.5, 5.5 if open_shackle else 7)]

        def case(x, y):
            return colour + (1.0,) if in_round_box(x, y, 3, 6.5, 11, 12.5, 1) else None
        return layered(strokes([shackle], colour, 1.4), case)
    del body
    pictures["IconLockMixOff.png"] = (14, 14, lock((130, 136, 146), True), 4)
    pictures["IconLockMixOn.png"] = (14, 14, lock(WARM, False), 4)
    pictures["IconRemove.png"] = (12, 12, strokes([[(3, 3), (9, 9)], [(9, 3), (3, 9)]], GREY, 1.5), 4)


def space_icons(active):
    """Six room outlines growing clockwise from the smallest at the lower left, at the Space buttons' points
    (each drawn two points lower in its 24 x 22 button)."""
    points = [(32, 123), (0, 63), (32, 0), (120, 0), (150, 63), (120, 123)]
    colour = WARM if active else (150, 160, 172)
    shades = []
    for j, (px, py) in enumerate(points):
        half_w = 3 + j * 1.6
        half_h = 2.5 + j * 1.1
        cx, cy = px + 12, py + 2 + 11
        shades.append(strokes([[(cx - half_w, cy - half_h), (cx + half_w, cy - half_h), (cx + half_w, cy + half_h),
                                (cx - half_w, cy + half_h), (cx - half_w, cy - half_h)]], colour, 1.2))
    return layered(*shades)


def predelay_icons(active):
    """Five frames: free (a clock hand) and the note values 1/4 to 1/32 (a note head with 0 to 3 flags)."""
    frame_w, frame_h = 48, 20
    colour = WARM if active else (150, 160, 172)
    shades = []
    for f in range(5):
        x0 = f * frame_w
        cx, cy = x0 + frame_w / 2.0, frame_h / 2.0
        if f == 0:
            shades.append(ring(cx, cy, 5.0, 6.2, colour))
            shades.append(strokes([[(cx, cy), (cx, cy - 4)], [(cx, cy), (cx + 3, cy)]], colour, 1.2))
            continue
        shades.append(disc(cx - 2, cy + 4, 2.3, colour, colour))
        shades.append(strokes([[(cx + 0.2, cy + 4), (cx + 0.2, cy - 6)]], colour, 1.1))
        for k in range(f - 1):
            shades.append(strokes([[(cx + 0.2, cy - 6 + 2.4 * k), (cx + 4, cy - 3 + 2.4 * k)]], colour, 1.1))
    return layered(*shades)


def curve_peak():
    return layered(disc(6, 6, 5, (255, 255, 255), (200, 200, 200)), ring(6, 6, 4.2, 5, (40, 40, 40), 0.6))


def curve_select():
    return ring(12, 12, 8, 10, (255, 255, 255), 0.5)


def main():
    os.makedirs(OUT, exist_ok=True)
    # name: (width, height, shade, samples)
    pictures = {}
    button_family(pictures, "ButtonBar", 30, 20, ["Normal", "Active", "Down", "On"])
    pictures["ButtonBarFullScreen.png"] = (22, 20, button(22, 20, (92, 74, 34), (64, 50, 22), (150, 120, 50)), 4)
    button_family(pictures, "ButtonDark", 30, 22, ["Normal", "Active", "Down"])
    button_family(pictures, "ButtonHover", 30, 26, ["Normal", "Active", "Down", "On"])
    for state, (top, bottom, rim) in [("Normal", ((90, 40, 40), (70, 28, 28), (130, 60, 60))),
                                      ("Active", ((130, 52, 52), (100, 36, 36), (180, 80, 80))),
                                      ("Down", ((60, 24, 24), (80, 30, 30), (130, 60, 60)))]:
        cross = strokes([[(5, 5), (11, 11)], [(11, 5), (5, 11)]], WHITE, 1.5)
        pictures["ButtonDelete" + state + ".png"] = (16, 16, layered(box(16, 16, 3, top, bottom, rim), cross), 4)
    button_family(pictures, "ButtonBypass", 20, 20, ["Normal", "Active", "Down", "On", "Off"], radius=4,
                  on=((150, 20, 20), (110, 8, 8), (216, 60, 60)))
    button_family(pictures, "ButtonPredelaySync", 48, 20, ["Normal", "Active", "Down"])
    pictures["SpaceIconsNormal.png"] = (174, 147, space_icons(False), 4)
    pictures["SpaceIconsActive.png"] = (174, 147, space_icons(True), 4)
    pictures["PredelayIconsOff.png"] = (240, 20, predelay_icons(False), 4)
    pictures["PredelayIconsOn.png"] = (240, 20, predelay_icons(True), 4)
    pictures["PredelayMenu.png"] = (60, 40, box(60, 40, 4, (28, 33, 42), (22, 26, 34), RIM, 0.96), 4)

    knob_family(pictures, "KnobLarge", LARGE_KNOB, 10, 24)
    knob_family(pictures, "KnobInner", 32, 0, 0, overlay=False)
    knob_family(pictures, "KnobSmall", 32, 5, 13, back=False)
    pictures["KnobOuterBackNormal.png"] = (LARGE_KNOB, LARGE_KNOB, outer_ring_back(LARGE_KNOB, False), 4)
    pictures["KnobOuterBackActive.png"] = (LARGE_KNOB, LARGE_KNOB, outer_ring_back(LARGE_KNOB, True), 4)
    for state, colour, weight in [("Normal", GREY, 2.0), ("Active", WHITE, 2.0), ("Rotate", WARM, 2.4),
                                  ("Down", WARM, 2.4)]:
        pictures["KnobOuterOverlay" + state + ".png"] = (LARGE_KNOB, LARGE_KNOB, outer_ring_overlay(LARGE_KNOB, colour, weight), 4)
    # The Space knob is wider than high: its middle is the middle of the six Space buttons.
    space = SPACE_KNOB_WIDTH
    for state, active in [("Normal", False), ("Active", True)]:
        c = (space / 2.0, SPACE_KNOB_HEIGHT / 2.0)
        r = SPACE_KNOB_HEIGHT / 2.0 - 8
        body = layered(ring(c[0], c[1], r - 2, r, (110, 124, 146) if active else RIM),
                       disc(c[0], c[1], r - 2, (40, 48, 60) if active else (32, 38, 48), (20, 24, 30)))
        pictures["KnobSpaceBack" + state + ".png"] = (space, SPACE_KNOB_HEIGHT, body, 2)
    for state, colour, weight in [("Normal", GREY, 2.4), ("Active", WHITE, 2.4), ("Rotate", WARM, 3.0),
                                  ("Down", WARM, 3.0)]:
        c = (space / 2.0, SPACE_KNOB_HEIGHT / 2.0)
        r = SPACE_KNOB_HEIGHT / 2.0 - 8
        pointer = strokes([[(c[0], c[1] - r + 3), (c[0], c[1] - r + 12)]], colour, weight)
        pictures["KnobSpaceOverlay" + state + ".png"] = (space, SPACE_KNOB_HEIGHT, pointer, 2)

    pictures["ControlsBackground.png"] = (600, 156, controls_background(), 1)
    pictures["ControlsLabels.png"] = (STRIP_WIDTH, STRIP_HEIGHT, controls_labels(), 2)
    pictures["LogoBar.png"] = (1200, 38, logo_bar(), 1)
    pictures["BottomBar.png"] = (1060, 27, bottom_bar(), 1)
    pictures["OutputBackground.png"] = (131, 94, output_background(), 2)
    pictures["CurvePeak.png"] = (12, 12, curve_peak(), 4)
    pictures["CurveSelect.png"] = (24, 24, curve_select(), 4)
    icons(pictures)

    # The maker-level window's frame pictures: the activity light, the help hint, the value pop-up, the
    # dialogs and the MIDI learn labels.
    pictures["LightOff.png"] = (12, 12, disc(6, 6, 3.5, (70, 70, 70), (40, 40, 40)), 4)
    pictures["LightOn.png"] = (12, 12, layered(disc(6, 6, 5.5, (255, 120, 60), (255, 120, 60), 0.25),
                                               disc(6, 6, 3.5, (255, 210, 120), (255, 130, 40))), 4)
    pictures["HelpHintBackground.png"] = (120, 60, box(120, 60, 6, (40, 48, 60), (30, 36, 46), RIM, 0.95), 4)
    pictures["ParameterValueDisplayBackground.png"] = (30, 22, box(30, 22, 4, (34, 40, 50), (28, 33, 42), RIM, 0.94), 4)
    button_family(pictures, "ButtonDialog", 100, 18, ["Normal", "Active", "Down"])
    pictures["DialogGeneric.png"] = (350, 230, box(350, 230, 8, (40, 48, 60), (24, 30, 38), RIM, 0.98), 2)
    pictures["MidiLearnLabel.png"] = (32, 23, box(32, 23, 4, (92, 74, 34), (64, 50, 22), (150, 120, 50)), 4)
    pictures["MidiLearnLabelBackground.png"] = (128, 32, box(128, 32, 5, (40, 48, 60), (30, 36, 46), RIM, 0.9), 2)

    for name, (width, height, shade, samples) in sorted(pictures.items()):
        for scale, suffix in [(1, ""), (2, "_2x")]:
            w, h, pixels = render(width, height, scale, shade, samples)
            write_png(os.path.join(OUT, name[:-4] + suffix + ".png"), w, h, pixels)


if __name__ == "__main__":
    main()
