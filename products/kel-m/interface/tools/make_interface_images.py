#!/usr/bin/env python3
"""Draws the pictures of the Kel-M band knobs, the threshold slider, the piano strip's note label and the surround
speaker panel (speakers, background, stereo placement strips), the external spectrum list's row highlight and icons,
and the equaliser window's own artwork (bars, panels, button and knob styles, icons, captions) with the pictures of
the maker-level base that it shows (About box, dialog buttons, help hint, MIDI light, MIDI learn overlay, hold
picture); ../resources/SIZES.md gives their sizes and reasons. All but the first group are written at scales 1 and
2 ("_2x"), as 8-bit RGBA PNG files into ../resources. Every picture is made here from simple shapes (rings, arcs,
ticks, rounded boxes, a small stroke font), sampled 4 x 4 per pixel; the output is the same bytes on every run. Run
it again after changing a shape and commit its outputs."""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools"))
from png_drawing import segment_distance, supersample, write_png  # noqa: E402

SAMPLES = 4
OUT = os.path.join(HERE, "..", "resources")


def render(width, height, shade):
    """shade(x, y) gives (r, g, b, a) in 0..1 at a point, or None; averaged over the samples of each pixel."""
    pixels = []
    for py in range(height):
        for px in range(width):
            acc = supersample(shade, px, py, SAMPLES)
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha <= 0.0:
                pixels += [0, 0, 0, 0]
                continue
            pixels += [round(255 * acc[i] / acc[3]) for i in range(3)] + [round(255 * alpha)]
    return pixels


def polar(x, y, cx, cy):
    """Radius and angle in turns, clockwise from straight up."""
    dx, dy = x - cx, y - cy
    return math.hypot(dx, dy), (math.atan2(dx, -dy) / (2 * math.pi)) % 1.0


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def rgb(r, g, b, a=255):
    return (r / 255, g / 255, b / 255, a / 255)


RING = 64          # the dynamic-range ring around the gain knob
KNOB = 40          # the gain and Q knobs
RC = RING / 2


def ring_back(active):
    base = rgb(58, 60, 66) if not active else rgb(74, 77, 85)
    rim = rgb(30, 31, 35)

    def shade(x, y):
        r, t = polar(x, y, RC, RC)
        if 20.5 <= r <= 31.0:
            # A faint scale dot every 30 degrees of the 300-degree travel, the gap at the bottom left empty.
            a = (t + 150 / 360) % 1.0
            if 29.0 <= r <= 30.5 and a <= 300 / 360 + 1e-6 and abs((a * 360 + 15) % 30 - 15) < 1.2:
                return rgb(150, 152, 160)
            return mix(base, rim, max(0.0, (r - 27.0) / 4.0)) if r > 27.0 else base
        return None
    return shade


def radial_tick(inner, outer, half_width, color):
    def shade(x, y):
        dx, dy = x - RC, y - RC
        # Straight up is -y: the tick runs along it, dx across it.
        if inner <= -dy <= outer and abs(dx) <= half_width:
            return color
        return None
    return shade


def range_arc(x, y):
    r, t = polar(x, y, RC, RC)
    if 24.0 <= r <= 30.0:
        # Bright at the range's end (straight up), darker going back anticlockwise towards the gain.
        back = (1.0 - t) % 1.0
        return mix(rgb(255, 176, 48), rgb(150, 70, 14), min(1.0, back / (150 / 360)))
    return None


def level_arc(x, y):
    r, _ = polar(x, y, RC, RC)
    if 21.0 <= r <= 23.6:
        return rgb(96, 226, 170)
    return None


def ring_overlay(x, y):
    dx, dy = x - RC, y - RC
    if 21.5 <= -dy <= 30.5 and abs(dx) <= 1.1:
        return rgb(235, 235, 240)
    return None


def knob_body(active):
    c = KNOB / 2
    top = rgb(112, 116, 126) if not active else rgb(132, 137, 148)
    bottom = rgb(48, 50, 56) if not active else rgb(60, 63, 70)

    def shade(x, y):
        r, _ = polar(x, y, c, c)
        if r <= 18.0:
            if r > 16.8:
                return rgb(22, 23, 26)
            return mix(top, bottom, y / KNOB)
        return None
    return shade


def knob_pointer(x, y):
    c = KNOB / 2
    dx, dy = x - c, y - c
    if 6.0 <= -dy <= 15.5 and abs(dx) <= 1.2:
        return rgb(250, 250, 250)
    return None


def slider_handle(active):
    face = rgb(196, 198, 204) if not active else rgb(236, 238, 244)

    def shade(x, y):
        if 0.5 <= x <= 18.5 and 0.5 <= y <= 8.5:
            if abs(y - 4.5) <= 0.6:
                return rgb(60, 60, 66)
            if x < 1.5 or x > 17.5 or y < 1.5 or y > 7.5:
                return rgb(40, 40, 46)
            return face
        return None
    return shade


def rounded_box(w, h, radius, fill, edge):
    def shade(x, y):
        qx = max(abs(x - w / 2) - (w / 2 - radius), 0.0)
        qy = max(abs(y - h / 2) - (h / 2 - radius), 0.0)
        d = math.hypot(qx, qy)
        if d > radius:
            return None
        return edge if d > radius - 1.0 else fill
    return shade


def gain_marker(x, y):
    # A tick with a small flag on its anticlockwise side, towards a range that ends below the gain; the ring
    # draws the mirror image for a range above it, so the flag always points into the arc.
    dx, dy = x - RC, y - RC
    along = -dy
    if 23.0 <= along <= 31.0 and abs(dx) <= 1.1:
        return rgb(255, 255, 255)
    if 26.0 <= along <= 30.0 and -1.1 - (30.0 - along) <= dx < -1.1:
        return rgb(255, 255, 255)
    return None


SPEAKER = 18       # the surround panel's speaker icons; the panel turns and tints them
PANEL_W, PANEL_H = 190, 160
PLACEMENT_W, PLACEMENT_H = 56, 26   # one frame of the placement strips; the button leaves 4 points of it
PLACEMENT_COLOURS = [(255, 255, 255), (255, 65, 65), (255, 186, 0), (125, 255, 125), (90, 211, 251)]


def speaker(x, y):
    # White so that the panel's multiplying tint gives the colour; it faces down, towards the listener.
    c = SPEAKER / 2
    if 3.0 <= y <= 7.5 and abs(x - c) <= 3.0:
        return rgb(255, 255, 255)
    if 7.5 < y <= 15.0 and abs(x - c) <= 3.0 + (y - 7.5) * 0.75:
        return rgb(225, 225, 225) if y < 14.0 else rgb(255, 255, 255)
    return None


def speaker_top(x, y):
    # The speaker with a chevron above it: mounted overhead.
    c = SPEAKER / 2
    if 0.5 <= y <= 3.5 and abs(abs(x - c) - (y - 0.5) * 1.2) <= 0.9 and abs(x - c) <= 4.5:
        return rgb(255, 255, 255)
    if 5.0 <= y <= 8.5 and abs(x - c) <= 2.5:
        return rgb(255, 255, 255)
    if 8.5 < y <= 15.0 and abs(x - c) <= 2.5 + (y - 8.5) * 0.75:
        return rgb(225, 225, 225) if y < 14.0 else rgb(255, 255, 255)
    return None


def speaker_lfe(x, y):
    # A box with a large cone: the subwoofer.
    r, _ = polar(x, y, SPEAKER / 2, SPEAKER / 2)
    inside = 2.0 <= x <= 16.0 and 2.0 <= y <= 16.0
    if not inside:
        return None
    if x < 3.2 or x > 14.8 or y < 3.2 or y > 14.8:
        return rgb(255, 255, 255)
    if r <= 5.2 and r >= 3.8 or r <= 1.6:
        return rgb(255, 255, 255)
    return rgb(120, 120, 120, 140)


def surround_background(x, y):
    qx = max(abs(x - PANEL_W / 2) - (PANEL_W / 2 - 6.0), 0.0)
    qy = max(abs(y - PANEL_H / 2) - (PANEL_H / 2 - 6.0), 0.0)
    d = math.hypot(qx, qy)
    if d > 6.0:
        return None
    if d > 5.0:
        return rgb(18, 17, 20, 255)
    if d > 4.0:
        return mix(rgb(88, 84, 92), rgb(46, 44, 50), y / PANEL_H)   # a rim, lit from above
    return mix(rgb(60, 57, 64), rgb(42, 40, 45), y / PANEL_H)


def placement_frame(index, active):
    """One frame: a rounded pill holding two dots (left and right channel) in the placement's colour; Mid
    joins them with a bar, Side rings them."""
    col = PLACEMENT_COLOURS[index]
    bright = 1.0 if active else 0.8
    lit = rgb(*(round(v * bright) for v in col))
    dim = rgb(95, 93, 100)
    w, h = PLACEMENT_W - 4, PLACEMENT_H - 4
    box = rounded_box(w, h, 5.0, rgb(38, 36, 41) if not active else rgb(52, 50, 57), rgb(12, 12, 14))

    def shade(x, y):
        if x > w or y > h:
            return None
        base = box(x, y)
        if base is None:
            return None
        cy = h / 2
        for k, cx in enumerate((w / 2 - 10.0, w / 2 + 10.0)):
            r = math.hypot(x - cx, y - cy)
            on = index == 2 or index == k or index >= 3
            if index == 4 and 4.2 <= r <= 5.6:
                return lit
            if r <= 3.4:
                return lit if on and index != 4 else dim
        if index == 3 and abs(y - cy) <= 1.2 and w / 2 - 7.0 <= x <= w / 2 + 7.0:
            return lit
        return base
    return shade


def placement_strip(active):
    def shade(x, y):
        i = min(int(y // PLACEMENT_H), 4)
        return placement_frame(i, active)(x, y - i * PLACEMENT_H)
    return shade


def ambiguous_frame(active):
    w, h = PLACEMENT_W - 4, PLACEMENT_H - 4
    box = rounded_box(w, h, 5.0, rgb(38, 36, 41) if not active else rgb(52, 50, 57), rgb(12, 12, 14))

    def shade(x, y):
        if x > w or y > h:
            return None
        base = box(x, y)
        if base is None:
            return None
        for cx in (w / 2 - 7.0, w / 2, w / 2 + 7.0):
            if math.hypot(x - cx, y - h / 2) <= 1.8:
                return rgb(200, 200, 205) if active else rgb(150, 150, 155)
        return base
    return shade


PICTURES = {
    "KnobDynamicBackNormal.png": (RING, RING, ring_back(False)),
    "KnobDynamicBackActive.png": (RING, RING, ring_back(True)),
    "KnobDynamicOverlayNormal.png": (RING, RING, ring_overlay),
    "KnobDynamicMarkerRange.png": (RING, RING, radial_tick(22.0, 31.0, 1.4, rgb(255, 244, 214))),
    "KnobDynamicMarkerGain.png": (RING, RING, gain_marker),
    "KnobDynamicLevelBack.png": (RING, RING, range_arc),
    "KnobDynamicLevel.png": (RING, RING, level_arc),
    "KnobBandBackNormal.png": (KNOB, KNOB, knob_body(False)),
    "KnobBandBackActive.png": (KNOB, KNOB, knob_body(True)),
    "KnobBandOverlayNormal.png": (KNOB, KNOB, knob_pointer),
    "ThresholdSliderNormal.png": (19, 9, slider_handle(False)),
    "ThresholdSliderActive.png": (19, 9, slider_handle(True)),
    "PianoDisplayLabel.png": (40, 16, rounded_box(40, 16, 4.0, rgb(28, 30, 36, 230), rgb(120, 124, 136, 255))),
}


# The external spectrum list's rows: shapes in points, written at scales 1 and 2 ("_2x").
LIST_ROW = (245, 36)
ICON = 14
AMBER = rgb(247, 198, 63)
WHITE = rgb(255, 255, 255)


def row_highlight(x, y):
    # A warm band that fades out towards the small spectrum, with a bright edge on the left.
    w, h = LIST_ROW
    if x < 2.0:
        return rgb(247, 198, 63, 230)
    t = min(x / (w * 0.8), 1.0)
    return rgb(247, 198, 63, round(70 * (1.0 - t) + 16))


def icon_off(x, y):
    # A ring crossed out: no external spectrum.
    c = ICON / 2
    r = math.hypot(x - c, y - c)
    if abs(r - 5.2) <= 0.8 or segment_distance(x, y, 3.2, 10.8, 10.8, 3.2) <= 0.8:
        return WHITE
    return None


def icon_side_chain(color):
    # A line entering a ring from the left and ending in its centre dot: an input taken from outside.
    def shade(x, y):
        c = ICON / 2
        r = math.hypot(x - c, y - c)
        if abs(r - 5.2) <= 0.8 or r <= 1.8:
            return color
        if abs(y - c) <= 0.8 and x <= c:
            return color
        return None
    return shade


# The surround speaker panel's pictures, written at scales 1 and 2 ("_2x").
PANEL_PICTURES = {
    "SurroundPanelSpeaker.png": (SPEAKER, SPEAKER, speaker),
    "SurroundPanelSpeakerLFE.png": (SPEAKER, SPEAKER, speaker_lfe),
    "SurroundPanelSpeakerTop.png": (SPEAKER, SPEAKER, speaker_top),
    "SurroundPanelBackground.png": (PANEL_W, PANEL_H, surround_background),
    "StereoPlacementMenu.png": (PLACEMENT_W, 5 * PLACEMENT_H + 6,
                                rounded_box(PLACEMENT_W, 5 * PLACEMENT_H + 6, 5.0, rgb(30, 29, 33, 245),
                                            rgb(90, 88, 96, 255))),
    "StereoPlacementItems.png": (PLACEMENT_W, 5 * PLACEMENT_H, placement_strip(False)),
    "StereoPlacementItemsActive.png": (PLACEMENT_W, 5 * PLACEMENT_H, placement_strip(True)),
    "StereoPlacementAmbiguousItem.png": (PLACEMENT_W, PLACEMENT_H, ambiguous_frame(False)),
    "StereoPlacementAmbiguousItemActive.png": (PLACEMENT_W, PLACEMENT_H, ambiguous_frame(True)),
}


LIST_PICTURES = {
    "AnalyzerItemActive.png": (LIST_ROW[0], LIST_ROW[1], row_highlight),
    "IconOff.png": (ICON, ICON, icon_off),
    "IconSideChain.png": (ICON, ICON, icon_side_chain(WHITE)),
    "IconSideChainActive.png": (ICON, ICON, icon_side_chain(AMBER)),
}


# ---------------------------------------------------------------------------------------------------------------
# The equaliser window's own pictures: bars, panels, buttons, knobs, icons and captions, all in points and written
# at scales 1 and 2 ("_2x"). One look throughout: dark translucent panels with a faint lit rim, light line art,
# colour only where a state is on. Large flat areas are sampled sparsely (see render_smooth).

def render_smooth(width, height, shade):
    """As render, but a pixel whose corners and centre agree (within a 512th) takes its centre's colour without
    the 4 x 4 samples: panels and bars are mostly flat, and full sampling of them would take minutes."""
    corners = [[shade(px, py) for px in range(width + 1)] for py in range(height + 1)]
    pixels = []
    n = SAMPLES * SAMPLES
    for py in range(height):
        top, bottom = corners[py], corners[py + 1]
        for px in range(width):
            centre = shade(px + 0.5, py + 0.5)
            probe = (top[px], top[px + 1], bottom[px], bottom[px + 1], centre)
            if all(c is None for c in probe):
                pixels += [0, 0, 0, 0]
                continue
            if centre is not None and all(c is not None and max(abs(c[i] - centre[i]) for i in range(4)) < 1 / 512
                                          for c in probe):
                if centre[3] <= 0.0:
                    pixels += [0, 0, 0, 0]
                else:
                    pixels += [round(255 * centre[i]) for i in range(3)] + [round(255 * centre[3])]
                continue
            acc = supersample(shade, px, py, SAMPLES)
            alpha = acc[3] / n
            if alpha <= 0.0:
                pixels += [0, 0, 0, 0]
                continue
            pixels += [round(255 * acc[i] / acc[3]) for i in range(3)] + [round(255 * alpha)]
    return pixels


def over(*layers):
    """The layers composited bottom to top (straight alpha)."""
    def shade(x, y):
        out = None
        for layer in layers:
            c = layer(x, y)
            if c is None or c[3] <= 0.0:
                continue
            if out is None or c[3] >= 1.0:
                out = c
                continue
            a = c[3] + out[3] * (1.0 - c[3])
            out = tuple((c[i] * c[3] + out[i] * out[3] * (1.0 - c[3])) / a for i in range(3)) + (a,)
        return out
    return shade


def faded(colour, alpha):
    return colour[:3] + (colour[3] * alpha,)


def rect_distance(x, y, x0, y0, x1, y1, radius):
    """Signed distance to a rounded rectangle: negative inside."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    qx = abs(x - cx) - ((x1 - x0) / 2 - radius)
    qy = abs(y - cy) - ((y1 - y0) / 2 - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def box(x0, y0, x1, y1, radius, fill, rim=None, rim_width=1.0, shade_to=None):
    """A rounded box, its fill optionally shading to shade_to at the bottom, with an inner rim."""
    def shade(x, y):
        d = rect_distance(x, y, x0, y0, x1, y1, radius)
        if d > 0.0:
            return None
        if rim is not None and d > -rim_width:
            return rim
        if shade_to is not None:
            return mix(fill, shade_to, min(max((y - y0) / max(y1 - y0, 1e-6), 0.0), 1.0))
        return fill
    return shade


def lit_rim(x0, y0, x1, y1, radius, alpha_top, alpha_bottom):
    """A one-point light edge, brightest along the top: the panels' lit rim."""
    def shade(x, y):
        d = rect_distance(x, y, x0, y0, x1, y1, radius)
        if -1.0 < d <= 0.0:
            t = min(max((y - y0) / max(y1 - y0, 1e-6), 0.0), 1.0)
            return rgb(255, 255, 255, round(alpha_top + (alpha_bottom - alpha_top) * t))
        return None
    return shade


def strokes(paths, colour, half_width, scale=1.0, dx=0.0, dy=0.0):
    """Line art: polylines of (x, y) points with round ends, offset and scaled; a single point makes a dot."""
    segs = []
    for path in paths:
        pts = [(dx + px * scale, dy + py * scale) for px, py in path]
        if len(pts) == 1:
            pts = pts * 2
        segs += list(zip(pts, pts[1:]))
    lo_x = min(min(a[0], b[0]) for a, b in segs) - half_width - 1
    hi_x = max(max(a[0], b[0]) for a, b in segs) + half_width + 1
    lo_y = min(min(a[1], b[1]) for a, b in segs) - half_width - 1
    hi_y = max(max(a[1], b[1]) for a, b in segs) + half_width + 1

    def shade(x, y):
        if not (lo_x <= x <= hi_x and lo_y <= y <= hi_y):
            return None
        for (ax, ay), (bx, by) in segs:
            if ax == bx and ay == by:
                if math.hypot(x - ax, y - ay) <= half_width:
                    return colour
            elif segment_distance(x, y, ax, ay, bx, by) <= half_width:
                return colour
        return None
    return shade


def arc(cx, cy, radius, half_width, start, end, colour):
    """An arc from start to end (turns, clockwise from up)."""
    def shade(x, y):
        r, t = polar(x, y, cx, cy)
        if abs(r - radius) > half_width:
            return None
        if start <= end:
            return colour if start <= t <= end else None
        return colour if t >= start or t <= end else None
    return shade


def disc(cx, cy, radius, colour):
    def shade(x, y):
        return colour if math.hypot(x - cx, y - cy) <= radius else None
    return shade


def ring(cx, cy, radius, half_width, colour):
    def shade(x, y):
        return colour if abs(math.hypot(x - cx, y - cy) - radius) <= half_width else None
    return shade


def shifted(shade, dx, dy):
    return lambda x, y: shade(x - dx, y - dy)


# A small stroke font: capitals, digits and a few signs on a 5 x 7 grid (x 0-4, y 0-6). At scale 1 its
# points fall on pixel centres, so captions are as crisp as a pixel font and stay smooth at scale 2.
GLYPHS = {
    "A": [[(0, 6), (0, 2), (2, 0), (4, 2), (4, 6)], [(0, 4), (4, 4)]],
    "B": [[(0, 0), (0, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)], [(0, 0), (3, 0), (4, 1), (4, 2), (3, 3)]],
    "C": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5)]],
    "D": [[(0, 0), (0, 6), (3, 6), (4, 5), (4, 1), (3, 0), (0, 0)]],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "F": [[(4, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]],
    "G": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 3), (2, 3)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "I": [[(0, 0), (2, 0)], [(1, 0), (1, 6)], [(0, 6), (2, 6)]],
    "J": [[(4, 0), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "K": [[(0, 0), (0, 6)], [(4, 0), (1, 3), (0, 3)], [(1, 3), (4, 6)]],
    "L": [[(0, 0), (0, 6), (4, 6)]],
    "M": [[(0, 6), (0, 0), (2, 3), (4, 0), (4, 6)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    "O": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]],
    "P": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]],
    "Q": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)], [(2, 4), (4, 6)]],
    "R": [[(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)], [(2, 3), (4, 6)]],
    "S": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "U": [[(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]],
    "V": [[(0, 0), (0, 3), (2, 6), (4, 3), (4, 0)]],
    "W": [[(0, 0), (0, 6), (2, 4), (4, 6), (4, 0)]],
    "X": [[(0, 0), (4, 6)], [(4, 0), (0, 6)]],
    "Y": [[(0, 0), (2, 3), (4, 0)], [(2, 3), (2, 6)]],
    "Z": [[(0, 0), (4, 0), (0, 6), (4, 6)]],
    "0": [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]],
    "1": [[(0, 1), (1, 0), (1, 6)], [(0, 6), (2, 6)]],
    "2": [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 2), (0, 6), (4, 6)]],
    "3": [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 2), (3, 3), (1, 3)],
          [(3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "4": [[(3, 6), (3, 0), (0, 4), (4, 4)]],
    "5": [[(4, 0), (0, 0), (0, 3), (3, 3), (4, 4), (4, 5), (3, 6), (0, 6)]],
    "6": [[(3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)]],
    "7": [[(0, 0), (4, 0), (4, 1), (1, 6)]],
    "8": [[(1, 0), (3, 0), (4, 1), (4, 2), (3, 3), (1, 3), (0, 2), (0, 1), (1, 0)],
          [(1, 3), (0, 4), (0, 5), (1, 6), (3, 6), (4, 5), (4, 4), (3, 3)]],
    "9": [[(4, 3), (1, 3), (0, 2), (0, 1), (1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6)]],
    "d": [[(4, 0), (4, 6), (1, 6), (0, 5), (0, 4), (1, 3), (4, 3)]],
    "-": [[(0, 3), (2, 3)]],
    "+": [[(0, 3), (4, 3)], [(2, 1), (2, 5)]],
    "/": [[(4, 0), (0, 6)]],
    ".": [[(0, 6)]],
    ":": [[(0, 2)], [(0, 5)]],
    ">": [[(0, 0), (3, 3), (0, 6)]],
    "<": [[(3, 0), (0, 3), (3, 6)]],
}


def glyph_advance(ch):
    if ch == " ":
        return 3
    return max(px for path in GLYPHS[ch] for px, _ in path) + 2


def text_width(text, size=1.0):
    """Points from the first column to the last lit column."""
    return (sum(glyph_advance(ch) for ch in text) - 1) * size


def text(s, x, y, colour, size=1.0, align=0, weight=0.5):
    """A caption with its top-left column at (x, y) (align 0), centred on x (1) or ending at x (2); size 1 is
    7 points high."""
    left = x - (0, text_width(s, size) / 2, text_width(s, size))[align]
    paths = []
    pen = 0.0
    for ch in s:
        if ch != " ":
            paths += [[(pen + px, py) for px, py in path] for path in GLYPHS[ch]]
        pen += glyph_advance(ch)
    return strokes(paths, colour, weight * size, size, left + 0.5 * size, y + 0.5 * size)


# Palette.
PANEL = rgb(33, 30, 36, 242)
PANEL_LOW = rgb(25, 23, 28, 242)
WELL = rgb(14, 13, 16, 150)
LINE = rgb(214, 211, 220)
DIM_LINE = rgb(150, 146, 156)
CAPTION = rgb(176, 172, 182)
YELLOW = rgb(255, 196, 53)
BLUE = rgb(48, 157, 251)
PURPLE = rgb(168, 118, 255)
RED = rgb(236, 72, 72)


def panel(w, h, radius=7.0, open_bottom=False):
    """A pop-up or panel body filling the picture; with open_bottom its lower corners are square, as it runs
    under the bottom bar."""
    bottom = h + radius if open_bottom else h
    return over(box(0, 0, w, bottom, radius, rgb(10, 9, 12, 235)),
                box(1, 1, w - 1, bottom - 1, radius - 1, PANEL, shade_to=PANEL_LOW),
                lit_rim(1, 1, w - 1, bottom - 1, radius - 1, 46, 10))


# Window-scale bars. A stretched bar repeats its outer columns, so every column of these is the same.
def bottom_bar(x, y):
    if y < 1.0:
        return rgb(6, 5, 7, 255)
    if y < 2.0:
        return rgb(70, 66, 74, 255)
    return mix(rgb(40, 37, 43), rgb(27, 25, 29), (y - 2.0) / 25.0)


LOGO_X = 187      # the product name's left edge: 12 points into the window at its reference width


def logo_bar():
    base = lambda x, y: rgb(6, 5, 7) if y >= 37.0 else mix(rgb(36, 32, 38), rgb(24, 21, 26), y / 37.0)
    name = text("KEL-M", LOGO_X, 13, rgb(236, 233, 240), size=2.0, weight=0.55)
    tag = text("EQUALIZER", LOGO_X + text_width("KEL-M", 2.0) + 9, 20, rgb(150, 146, 156))
    mark = box(LOGO_X - 1, 8, LOGO_X + 2, 30, 1.0, YELLOW)
    return over(base, shifted(mark, -6, 0), shifted(name, 2, 0), shifted(tag, 2, 0))


# Buttons. Their middle columns are flat: the toolkit stretches button pictures by repeating the middle.
def button_back(w, h, look, radius=4.0):
    fills = {"normal": (rgb(255, 255, 255, 10), rgb(255, 255, 255, 22)),
             "active": (rgb(255, 255, 255, 30), rgb(255, 255, 255, 60)),
             "down": (rgb(0, 0, 0, 90), rgb(255, 255, 255, 40)),
             "on": (rgb(255, 196, 53, 40), rgb(255, 196, 53, 120))}
    fill, edge = fills[look]
    return over(box(0.5, 0.5, w - 0.5, h - 0.5, radius, fill), lit_rim(0.5, 0.5, w - 0.5, h - 0.5, radius,
                                                                      round(edge[3] * 255),
                                                                      round(edge[3] * 255 * 0.5)))


def dark_back(w, h, look):
    fills = {"normal": (rgb(20, 18, 22, 230), 40, 14), "active": (rgb(44, 41, 48, 235), 70, 24),
             "down": (rgb(12, 11, 14, 240), 24, 30)}
    fill, top, bottom = fills[look]
    return over(box(0, 0, w, h, 4.5, rgb(0, 0, 0, 150)), box(0.5, 0.5, w - 0.5, h - 0.5, 4.0, fill),
                lit_rim(0.5, 0.5, w - 0.5, h - 0.5, 4.0, top, bottom))


def dark_state(w, h, colour):
    """A Dark button's state picture: a lamp at the left and, when on, a wash of its colour."""
    lamp = box(3, 6, 5, h - 6, 1.0, colour if colour else rgb(255, 255, 255, 40))
    if colour is None:
        return lamp
    return over(box(0.5, 0.5, w - 0.5, h - 0.5, 4.0, faded(colour, 0.16)),
                lit_rim(0.5, 0.5, w - 0.5, h - 0.5, 4.0, 70, 20), lamp)


def top_lamp(w, h, colour, alpha=1.0):
    """The bottom bar's lamp: a bar across the top of the button (lit, or an empty slot)."""
    return box(1, 1, w - 1, 3, 0.8, faded(colour, alpha))


def hover_back(w, h, look):
    fills = {"normal": None, "active": rgb(255, 255, 255, 22), "down": rgb(0, 0, 0, 60),
             "on": rgb(255, 255, 255, 30)}
    fill = fills[look]
    slot = top_lamp(w, h, rgb(0, 0, 0), 0.55)
    if fill is None:
        return slot
    layers = [box(0, 0, w, h, 3.0, fill), slot]
    if look == "on":
        layers.append(lit_rim(0, 0, w, h, 3.0, 70, 30))
    return over(*layers)


def small_round_back(d, look):
    c = d / 2
    fills = {"normal": rgb(30, 28, 33, 235), "active": rgb(52, 49, 57, 240), "down": rgb(16, 15, 18, 245),
             "off": rgb(120, 32, 32, 235), "red": rgb(170, 44, 44, 240), "reddown": rgb(120, 30, 30, 245),
             "blue": rgb(28, 104, 178, 240)}
    rims = {"normal": 40, "active": 80, "down": 24, "off": 90, "red": 110, "reddown": 60, "blue": 110}
    return over(disc(c, c, c, rgb(0, 0, 0, 160)), disc(c, c, c - 0.8, fills[look]),
                ring(c, c, c - 1.3, 0.5, rgb(255, 255, 255, rims[look])))


# Icons: light line art on transparent, the button fades them.
def icon_power(s, colour, hw=0.75):
    c = s / 2
    r = s * 0.36
    return over(arc(c, c + 0.5, r, hw, 0.11, 0.89, colour), strokes([[(c, 0.9), (c, c + 0.3)]], colour, hw))


def icon_cross(s, colour, hw=0.75, inset=1.5):
    return strokes([[(inset, inset), (s - inset, s - inset)], [(s - inset, inset), (inset, s - inset)]], colour, hw)


def icon_chevron(s, colour, right, hw=0.75):
    a, b = s * 0.35, s * 0.65
    pts = [(a, s * 0.2), (b, s / 2), (a, s * 0.8)] if right else [(b, s * 0.2), (a, s / 2), (b, s * 0.8)]
    return strokes([pts], colour, hw)


def icon_triangle(s, colour, right):
    def shade(x, y):
        u = x if right else s - x
        if 2.0 <= u <= s - 2.0 and abs(y - s / 2) <= (s - 2.0 - u) * 0.62:
            return colour
        return None
    return shade


def icon_side_chain_small(s, colour):
    c = s / 2
    return over(ring(c + 1, c, 2.5, 0.55, colour), disc(c + 1, c, 0.9, colour),
                strokes([[(0.6, c), (c + 1, c)]], colour, 0.55))


def icon_threshold(s, colour):
    # A level line with a mark pressing down on it.
    return over(strokes([[(0.8, s - 2.2), (s - 0.8, s - 2.2)]], colour, 0.55),
                strokes([[(s / 2 - 2.2, 1.2), (s / 2, 3.8), (s / 2 + 2.2, 1.2)]], colour, 0.55))


def icon_auto_badge(s, colour):
    return over(box(0.5, 0.5, s - 0.5, s - 0.5, 2.0, faded(colour, 0.25), rim=colour, rim_width=0.9),
                strokes([[(2.5, s - 2.3), (s / 2, 2.3), (s - 2.5, s - 2.3)], [(3.4, s - 4.2), (s - 3.4, s - 4.2)]],
                        colour, 0.5))


def icon_scissors(s, colour):
    return over(ring(3.0, s - 3.0, 1.9, 0.6, colour), ring(s - 3.0, s - 3.0, 1.9, 0.6, colour),
                strokes([[(4.3, s - 4.5), (s - 2.0, 1.2)], [(s - 4.3, s - 4.5), (2.0, 1.2)]], colour, 0.65))


def icon_undo(s, colour, mirrored):
    c = s / 2
    body = over(arc(c, c + 1, 4.5, 0.75, 0.75, 0.42, colour),
                strokes([[(c - 4.5 - 2.2, c - 0.8), (c - 4.5, c + 1.6), (c - 4.5 + 2.2, c - 0.8)]], colour, 0.75))
    return (lambda x, y: body(s - x, y)) if mirrored else body


def icon_full_screen(s, colour):
    a, b, k = 1.5, s - 1.5, 3.5
    return strokes([[(a, a + k), (a, a), (a + k, a)], [(b - k, a), (b, a), (b, a + k)],
                    [(a, b - k), (a, b), (a + k, b)], [(b - k, b), (b, b), (b, b - k)]], colour, 0.7)


def icon_menu(s, colour):
    return strokes([[(2, 3.5), (s - 2, 3.5)], [(2, s / 2), (s - 2, s / 2)], [(2, s - 3.5), (s - 2, s - 3.5)]],
                   colour, 0.65)


def icon_resize(s, colour):
    a, b = 2.0, s - 2.0
    return strokes([[(a, b), (b, a)], [(b - 4, a), (b, a), (b, a + 4)], [(a, b - 4), (a, b), (a + 4, b)]],
                   colour, 0.65)


def icon_warning(s):
    def tri(x, y):
        top, bottom = 1.5, s - 1.5
        if top <= y <= bottom and abs(x - s / 2) <= (y - top) * 0.6:
            return YELLOW
        return None
    dark = rgb(30, 24, 10)
    return over(tri, strokes([[(s / 2, 6.0), (s / 2, 10.0)], [(s / 2, 12.4)]], dark, 0.8))


def icon_phase(s, colour):
    c = s / 2
    return over(ring(c, c, 3.8, 0.65, colour), strokes([[(c + 4.2, c - 4.2), (c - 4.2, c + 4.2)]], colour, 0.65))


def icon_auto_gain(s, colour):
    letter = [[(1.5, s - 2.0), (s / 2 - 0.8, 2.0), (s - 3.5, s - 2.0)], [(2.6, s - 4.8), (s - 4.6, s - 4.8)]]
    arrow = [[(s - 1.5, 1.5), (s - 1.5, 6.5)], [(s - 3.0, 3.0), (s - 1.5, 1.5), (s - 0.2, 3.0)]]
    return over(strokes(letter, colour, 0.65), strokes(arrow, colour, 0.55))


def icon_metering(s, colour):
    return over(*(box(1.5 + 3.2 * k, s - 1.5 - h, 3.7 + 3.2 * k, s - 1.5, 0.4, colour)
                  for k, h in enumerate((4.0, 7.0, 9.0))))


def icon_freeze(s, colour):
    c = s / 2
    paths = []
    for k in range(3):
        a = k * math.pi / 3
        dx, dy = math.sin(a) * 5.5, -math.cos(a) * 5.5
        paths.append([(c - dx, c - dy), (c + dx, c + dy)])
        for sign in (-1, 1):
            ex, ey = c + sign * dx * 0.62, c + sign * dy * 0.62
            for turn in (-0.55, 0.55):
                b = a + turn + (0 if sign > 0 else math.pi)
                paths.append([(ex, ey), (ex + math.sin(b) * 2.0, ey - math.cos(b) * 2.0)])
    return strokes(paths, colour, 0.55)


def curve_points(f, x0, x1, y_mid, height, n=24):
    return [(x0 + (x1 - x0) * i / n, y_mid - height * f(i / n)) for i in range(n + 1)]


def icon_spectrum_grab(s, colour):
    spectrum = curve_points(lambda t: 0.35 * math.sin(t * 7.0) + 0.25 * math.cos(t * 13.0) - 0.3 * t, 1.5, s - 1.5,
                            s / 2 + 1, 3.0, 16)
    return over(strokes([spectrum], colour, 0.6),
                strokes([[(1, 3), (1, 1), (3, 1)], [(s - 3, 1), (s - 1, 1), (s - 1, 3)],
                         [(1, s - 3), (1, s - 1), (3, s - 1)], [(s - 3, s - 1), (s - 1, s - 1), (s - 1, s - 3)]],
                        colour, 0.55))


def icon_collisions(s, colour):
    a = curve_points(lambda t: math.exp(-((t - 0.4) / 0.22) ** 2), 1, s - 1, s - 3, 7.5)
    b = curve_points(lambda t: 0.85 * math.exp(-((t - 0.65) / 0.2) ** 2), 1, s - 1, s - 3, 7.5)
    return over(strokes([a], colour, 0.6), strokes([b], faded(colour, 0.55), 0.6),
                disc(s * 0.53, s - 3 - 7.5 * 0.78, 1.3, colour))


def icon_settings(s, colour):
    c = s / 2

    def gear(x, y):
        r, t = polar(x, y, c, c)
        tooth = 5.6 if (t * 8) % 1.0 < 0.5 else 4.4
        if 2.0 <= r <= tooth:
            return colour
        return None
    return gear


def icon_eq_match(s, colour):
    a = curve_points(lambda t: 0.7 * math.exp(-((t - 0.35) / 0.2) ** 2) - 0.2, 1, s - 1, s / 2 + 1, 5.0)
    b = curve_points(lambda t: -0.6 * math.exp(-((t - 0.65) / 0.18) ** 2) + 0.2, 1, s - 1, s / 2 + 1, 5.0)
    return over(strokes([a], colour, 0.6), strokes([b], faded(colour, 0.5), 0.6))


def icon_piano(s, colour, lit):
    keys = []
    for k in range(4):
        keys.append(box(1.5 + 3.9 * k, 3, 4.9 + 3.9 * k, s - 3, 0.8, colour))
    black = rgb(20, 18, 22)
    blacks = [box(4.0 + 3.9 * k, 3, 6.3 + 3.9 * k, s / 2 + 1.5, 0.5, black) for k in (0, 1, 2)]
    layers = keys + blacks
    if lit:
        layers.append(box(1.5, s - 2.2, s - 1.5, s - 1.2, 0.4, YELLOW))
    return over(*layers)


def icon_pause(s, colour):
    return over(box(2, 1.5, 4, s - 1.5, 0.5, colour), box(s - 4, 1.5, s - 2, s - 1.5, 0.5, colour))


def icon_side_chain_menu(w, h, colour):
    c = h / 2
    return over(ring(5.5, c, 3.6, 0.6, colour), disc(5.5, c, 1.2, colour),
                strokes([[(0.5, c), (5.5, c)]], colour, 0.6),
                icon_triangle_down(w - 3.0, c, 2.4, colour))


def icon_triangle_down(cx, cy, half, colour):
    def shade(x, y):
        if cy - half * 0.5 <= y <= cy + half * 0.6 and abs(x - cx) <= (cy + half * 0.6 - y) * 0.95:
            return colour
        return None
    return shade


# Filter shapes, in the menu order of the shape button: Bell, Low Shelf, Low Cut, High Shelf, High Cut, Notch,
# Band Pass, Tilt Shelf, Flat Tilt. Each is a response over 0..1 with gains about -1..1, drawn as a line.
def logistic(v):
    return 1.0 / (1.0 + math.exp(-max(min(v, 60.0), -60.0)))


SHAPES = [
    lambda t: 0.85 * math.exp(-((t - 0.5) / 0.15) ** 2),
    lambda t: 0.7 * logistic(-(t - 0.45) / 0.06) - 0.2,
    lambda t: -1.3 * logistic(-(t - 0.3) / 0.035),
    lambda t: 0.7 * logistic((t - 0.55) / 0.06) - 0.2,
    lambda t: -1.3 * logistic((t - 0.7) / 0.035),
    lambda t: -0.95 * math.exp(-((t - 0.5) / 0.055) ** 2),
    lambda t: 0.25 - 1.1 * (1.0 - math.exp(-((t - 0.5) / 0.2) ** 2)),
    lambda t: 0.5 * math.tanh((t - 0.5) / 0.09),
    lambda t: 1.0 * (t - 0.5),
]


def shape_curve(index, x0, x1, y_mid, height, colour, hw):
    """Line at a response: its distance measured along y and corrected for the slope."""
    f = SHAPES[index]

    def shade(x, y):
        if not (x0 <= x <= x1):
            return None
        t = (x - x0) / (x1 - x0)
        v = y_mid - height * f(t)
        lo, hi = max(t - 1e-3, 0.0), min(t + 1e-3, 1.0)
        slope = height * (f(hi) - f(lo)) / ((hi - lo) * (x1 - x0))
        if abs(y - v) / math.sqrt(1.0 + slope * slope) <= hw:
            return colour
        return None
    return shade


SHAPE_FRAME = (PLACEMENT_W, PLACEMENT_H)   # the shape button's frames match the placement button's


def shape_frame(index, active):
    w, h = SHAPE_FRAME[0] - 4, SHAPE_FRAME[1] - 4
    back = rounded_box(w, h, 5.0, rgb(38, 36, 41) if not active else rgb(52, 50, 57), rgb(12, 12, 14))
    axis = strokes([[(8, h / 2), (w - 8, h / 2)]], rgb(255, 255, 255, 30), 0.5)
    line = shape_curve(index, 8, w - 8, h / 2, 7.0, rgb(240, 238, 244) if active else rgb(200, 197, 206), 0.8)

    def shade(x, y):
        if x > w or y > h:
            return None
        return over(back, axis, line)(x, y)
    return shade


def shape_strip(active):
    def shade(x, y):
        i = min(int(y // SHAPE_FRAME[1]), 8)
        return shape_frame(i, active)(x, y - i * SHAPE_FRAME[1])
    return shade


def shape_ambiguous(active):
    return ambiguous_frame(active)


def shape_icons(lit):
    """Nine 22-point frames side by side: the band pop-up's shape selector."""
    colour = rgb(255, 255, 255) if lit else rgb(160, 156, 166)

    def shade(x, y):
        i = min(int(x // 22), 8)
        return shape_curve(i, 4 + 22 * i, 18 + 22 * i, 11, 5.5, colour, 0.7)(x, y)
    return shade


def select_back(w, h, look):
    """Shape and stereo buttons: a frame around the picture of the choice (drawn 1 point in)."""
    rims = {"normal": None, "active": rgb(255, 255, 255, 70), "down": rgb(255, 255, 255, 40)}
    fill = {"normal": None, "active": rgb(255, 255, 255, 8), "down": rgb(0, 0, 0, 50)}[look]
    rim = rims[look]
    if rim is None:
        return lambda x, y: None
    return box(0, 0, w - 2, h - 2, 6.0, fill, rim=rim)


# Knobs. Backs carry a scale over the 300-degree travel; pointers are drawn at 12 o'clock for the toolkit to turn.
def knob_back(size, radius, active, scale_radius=None):
    c = size / 2
    top = rgb(86, 82, 92) if not active else rgb(104, 100, 112)
    bottom = rgb(42, 39, 46) if not active else rgb(52, 49, 57)

    def body(x, y):
        r = math.hypot(x - c, y - c)
        if r > radius:
            return None
        if r > radius - 1.0:
            return rgb(12, 11, 14)
        if r > radius - 2.0:
            return rgb(255, 255, 255, 36 if y < c else 10)
        return mix(top, bottom, (y - (c - radius)) / (2 * radius))
    layers = [disc(c, c, radius + 0.8, rgb(0, 0, 0, 110)), body]
    if scale_radius is not None:
        def dots(x, y):
            r, t = polar(x, y, c, c)
            a = (t + 150 / 360) % 1.0
            if a > 300 / 360 + 1e-6:
                return None
            step = (a * 360 + 15) % 30 - 15
            spot = math.hypot(r - scale_radius, step / 360 * 2 * math.pi * scale_radius)
            return rgb(170, 166, 178) if spot <= 0.9 else None
        layers.append(dots)
    return over(*layers)


def knob_pointer_mark(size, inner, outer, look, hw=1.0):
    c = size / 2
    colour = {"normal": rgb(244, 242, 248), "rotate": rgb(255, 255, 255), "down": YELLOW}[look]
    mark = strokes([[(c, c - inner), (c, c - outer)]], colour, hw * (1.15 if look == "down" else 1.0))
    if look != "rotate":
        return mark
    # Hovering the grab zone: two short arcs either side of the pointer say that it turns.
    r = outer + 2.5 if outer + 4.0 < c else outer - 3.0
    return over(arc(c, c, r, 0.6, 0.025, 0.075, rgb(255, 255, 255, 150)),
                arc(c, c, r, 0.6, 0.925, 0.975, rgb(255, 255, 255, 150)), mark)


KNOB_OUTER = 50     # pan and large knobs; the inner knob sits 10 points inside the pan knob
KNOB_INNER = 30
KNOB_GAIN = 42      # the gain knob sits 11 points inside the 64-point dynamic ring


# Captions of the band panel (at (287, 353); the right part from x 160 follows the right half of the panel).
CAPTIONS_W, CAPTIONS_H = 234, 113


def controls_labels():
    # Knob centres relative to the picture: frequency 314 - 287, gain 398 - 287, Q 488 - 447 + 160.
    y = 83
    return over(text("FREQ", 27, y, CAPTION, align=1), text("GAIN", 111, y, CAPTION, align=1),
                text("Q", 201, y, CAPTION, align=1))


# The band panel: the container's picture, 5 points of glow margin around the body.
CONTROLS_W, CONTROLS_H = 468, 154
GLOW = 5.0


def controls_background():
    x0, y0, x1, y1 = GLOW, GLOW, CONTROLS_W - GLOW, CONTROLS_H - GLOW
    return over(box(x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5, 9.5, rgb(8, 7, 10, 200)),
                box(x0, y0, x1, y1, 9.0, rgb(31, 28, 34, 238), shade_to=rgb(22, 20, 25, 242)),
                lit_rim(x0, y0, x1, y1, 9.0, 50, 12))


def controls_glow(x, y):
    # White, for the container to tint with the band's colour: strong at the body's edge, gone at the margin.
    d = rect_distance(x, y, GLOW, GLOW, CONTROLS_W - GLOW, CONTROLS_H - GLOW, 9.0)
    if d > GLOW:
        return None
    if d <= 0.0:
        return rgb(255, 255, 255, 60)
    return rgb(255, 255, 255, round(170 * (1.0 - d / GLOW) ** 2))


THRESHOLD_W, THRESHOLD_H = 94, 130      # at (384, 347): label, side-chain switch, slider (457, 349) and meter


def threshold_background():
    # No box of its own, as the gain knob and ring reach into it: a recess behind the value label and the
    # slider's groove with a scale, centred on the slider (x 73..92).
    groove_x = 457 - 384 + 9.5
    ticks = [[(groove_x - 11.5, 8 + 111 * k / 10), (groove_x - 9.0, 8 + 111 * k / 10)] for k in range(11)]
    return over(box(422 - 384, 3, 450 - 384, 17, 4.0, rgb(255, 255, 255, 8)),
                box(groove_x - 7.5, 4, groove_x + 7.5, THRESHOLD_H - 4, 4.0, WELL, rim=rgb(255, 255, 255, 16)),
                strokes(ticks, rgb(255, 255, 255, 60), 0.45))


def threshold_level_meter(x, y):
    # A lit column of 2-point segments, cool at the bottom, warm at the top.
    w, h = 13, 111
    if abs(x - w / 2) > 2.5 or (h - y) % 3.0 > 2.0:
        return None
    return mix(rgb(255, 176, 48), rgb(96, 226, 170), y / h)


# The analyser panel and its settings pop-up.
ANALYZER_W, ANALYZER_H = 263, 213    # at (477, 305); 9 points either side of the list, ending under the bar
SETTINGS_W, SETTINGS_H = 172, 116    # at (538, 351); four rows at 366 + 23k, with a tip towards its button


def analyzer_background():
    list_well = box(9, 50, 9 + 245, 50 + 106, 4.0, WELL, rim=rgb(0, 0, 0, 120))
    divider = box(9, 158.5, ANALYZER_W - 9, 159.5, 0.0, rgb(255, 255, 255, 18))
    # The instance name is typed in place: a faint field says so.
    name_field = box(125, 23, 246, 45, 4.0, rgb(255, 255, 255, 7))
    return over(panel(ANALYZER_W, ANALYZER_H, open_bottom=True), list_well, divider, name_field)


def analyzer_settings():
    tip_x = 614 + 14 - 538
    body_h = SETTINGS_H - 6

    def tip(x, y):
        if body_h - 1 <= y <= SETTINGS_H - 0.5 and abs(x - tip_x) <= (SETTINGS_H - 0.5 - y) * 1.1:
            return rgb(25, 23, 28, 250)
        return None
    rows = [box(8, 13 + 23 * k, SETTINGS_W - 8, 37 + 23 * k, 4.0, rgb(255, 255, 255, 6 if k % 2 == 0 else 0))
            for k in range(4)]
    return over(box(0, 0, SETTINGS_W, body_h, 7.0, rgb(6, 5, 8, 240)),
                box(1, 1, SETTINGS_W - 1, body_h - 1, 6.0, rgb(37, 34, 41, 250), shade_to=rgb(25, 23, 28, 250)),
                lit_rim(1, 1, SETTINGS_W - 1, body_h - 1, 6.0, 60, 14), tip, *rows)


# The output panel: at (734, 372), ending 4 points under the top of the bottom bar.
OUTPUT_W, OUTPUT_H = 97, 146


# The EQ match panel: at (496, 382); buttons from 517 to 797, the cancel button at 791..807.
MATCH_W, MATCH_H = 322, 124


def eq_match_labels():
    c = CAPTION
    return over(text("INPUT", 26, 1, c, align=1), text("REFERENCE", 118, 1, c, align=1),
                text("MATCH", 243, 1, c, align=1))


def eq_match_icon(x, y):
    s = 32
    a = curve_points(lambda t: 0.8 * math.exp(-((t - 0.35) / 0.18) ** 2) - 0.15, 5, s - 5, s / 2 + 2, 8.0)
    b = curve_points(lambda t: 0.65 * math.exp(-((t - 0.4) / 0.2) ** 2) - 0.1, 5, s - 5, s / 2 + 2, 8.0)
    return over(ring(s / 2, s / 2, 14.5, 0.75, rgb(255, 255, 255, 90)), strokes([a], LINE, 0.85),
                strokes([b], faded(YELLOW, 0.9), 0.85))(x, y)


def eq_match_error(x, y):
    s = 32

    def tri(px, py):
        top, bottom = 3.0, s - 4.0
        d = abs(px - s / 2) - (py - top) * 0.62
        if top <= py <= bottom and d <= 0.0:
            return rgb(236, 72, 72) if d <= -1.2 else rgb(255, 140, 120)
        return None
    return over(tri, strokes([[(s / 2, 12.0), (s / 2, 20.0)], [(s / 2, 24.0)]], rgb(255, 255, 255), 1.2))(x, y)


# The output meter: segments 28 wide, a caption cell per speaker, the peak read-out's frame on top.
METER_W = 28
METER_CELL = (16, 7)
METER_CELLS = ["LC", "RC", "L", "R", "LSS", "RSS", "LS", "RS", "LSR", "RSR", "T", "", "C", "CS", "C", "LFE"]


def meter_labels():
    parts = [text(name, METER_CELL[0] * k + METER_CELL[0] / 2, 0.5, rgb(200, 196, 206), size=0.8, align=1,
                  weight=0.55) for k, name in enumerate(METER_CELLS) if name]
    return over(*parts)


# The meter and the display tint by taking the tint's hue and (at most) its saturation and keeping the
# picture's lightness: tinted pictures are fully saturated, their lightness the lightness wanted.
def level_meter_part(x, y):
    # One gap row between segments; the upper lit row a little lighter.
    if y >= 2.0:
        return None
    return rgb(255, 31, 31, 255 if 1.0 <= x <= METER_W - 1.0 else 160) if y < 1.0 else \
        rgb(230, 0, 0, 255 if 1.0 <= x <= METER_W - 1.0 else 160)


def peak_label_background():
    return over(box(0, 0, METER_W, 18, 0.0, rgb(12, 11, 14, 240)), box(0, 17, METER_W, 18, 0.0, rgb(255, 255, 255, 28)),
                box(1, 1, METER_W - 1, 16, 3.0, rgb(255, 255, 255, 10)))


# The display's pictures. The handle and its halo take the band's colour (saturated, as the meter's segment).
def curve_peak(x, y):
    c = 6
    r = math.hypot(x - c, y - c)
    if r <= 1.6:
        return rgb(255, 184, 184)
    if r <= 4.2:
        return rgb(255, 26, 26)
    if r <= 5.6:
        return rgb(204, 0, 0, 110)
    return None


def curve_select(x, y):
    c = 12
    r = math.hypot(x - c, y - c)
    if r > 11.5:
        return None
    if abs(r - 8.5) <= 1.0:
        return rgb(255, 61, 61, 230)
    return rgb(255, 41, 41, round(90 * max(0.0, 1.0 - abs(r - 8.5) / 3.0)))


def peak_letter(letter):
    return over(disc(4.5, 4.5, 4.5, rgb(20, 18, 22, 200)), text(letter, 4.5, 1.0, rgb(255, 255, 255), size=0.7,
                                                                 align=1, weight=0.65))


def peak_speaker(x, y):
    return over(disc(4.5, 4.5, 4.5, rgb(20, 18, 22, 200)),
                box(2.2, 3.4, 4.0, 5.6, 0.3, WHITE),
                lambda px, py: WHITE if 4.0 <= px <= 6.8 and abs(py - 4.5) <= (px - 4.0) * 0.9 + 1.1 else None)(x, y)


def solo_border(x, y):
    # The display's left edge while a band is soloed; the right edge is its mirror image.
    return rgb(255, 196, 53, round(110 * (1.0 - x / 24.0) ** 2.2))


def curve_dynamic_range(x, y):
    if abs(y - 2.5) <= 1.1 and 1.0 <= x <= 13.0:
        return rgb(255, 255, 255, 230)
    if abs(y - 2.5) <= 2.5 and (x < 2.0 or x > 12.0):
        return rgb(255, 255, 255, 230)
    return None


def spectrum_peak_dot(x, y):
    r = math.hypot(x - 3.5, y - 3.5)
    if r <= 2.2:
        return rgb(255, 255, 255)
    if r <= 3.4:
        return rgb(0, 0, 0, 140)
    return None


def midi_learn_band_label():
    w, h = 130, 48
    return over(panel(w, h, radius=8.0), text("MIDI LEARN BAND", w / 2, h - 10, CAPTION, align=1))


def gain_q_symbol(colour):
    # Two rings linked: gain and Q tied to each other.
    return over(ring(5.0, 7.0, 2.6, 0.6, colour), ring(9.0, 7.0, 2.6, 0.6, colour))


def pan_mode_state(word):
    return text(word, 13, 3.5, rgb(220, 216, 226), size=1.0, align=1, weight=0.5)


def gain_scale_state(lit):
    colour = rgb(255, 196, 53, 150) if lit else rgb(255, 255, 255, 36)
    return box(2, 6, 28, 10, 1.5, colour)


def scroll_bar(look):
    alpha = {"normal": 70, "active": 130, "down": 170}[look]
    return box(1, 0.5, 5, 23.5, 2.0, rgb(255, 255, 255, alpha))


def slider_back(active):
    groove = box(4, 6, 96, 10, 2.0, rgb(8, 7, 10, 220), rim=rgb(255, 255, 255, 20 if not active else 40))
    ticks = strokes([[(5 + 90 * k / 8, 13.0), (5 + 90 * k / 8, 14.2)] for k in range(9)],
                    rgb(255, 255, 255, 50 if not active else 80), 0.45)
    return over(groove, ticks)


def slider_button(active):
    face = rgb(196, 194, 204) if not active else rgb(236, 234, 244)
    return over(box(0.5, 1.5, 9.5, 14.5, 2.5, rgb(0, 0, 0, 160)),
                box(1, 1, 9, 14, 2.0, face, shade_to=mix(face, rgb(120, 118, 128), 0.6)),
                box(4.5, 4, 5.5, 11, 0.0, rgb(70, 68, 76)))


def value_display_background():
    return over(box(0, 0.5, 30, 22, 5.0, rgb(0, 0, 0, 90)),
                box(0.5, 0, 29.5, 21, 4.5, rgb(238, 236, 242, 240), shade_to=rgb(214, 211, 220, 240)))


def spectrum_peak_label():
    return over(box(0, 0, 30, 16, 5.0, rgb(12, 11, 14, 200), rim=rgb(255, 255, 255, 40)))


def mono_label():
    w, h = PLACEMENT_W - 4, PLACEMENT_H - 4
    return over(box(0, 0, w, h, 5.0, rgb(255, 255, 255, 6), rim=rgb(255, 255, 255, 24)),
                text("MONO", w / 2, 7.5, rgb(150, 146, 156), align=1))


def shape_menu_back():
    return rounded_box(SHAPE_FRAME[0], 9 * SHAPE_FRAME[1] + 6, 5.0, rgb(30, 29, 33, 245), rgb(90, 88, 96, 255))


def output_lights_off():
    return over(*(box(1 + 26 * k, 1, 26 + 26 * k, 3, 0.8, rgb(0, 0, 0, 140)) for k in range(3)))


WINDOW_PICTURES = {
    # Shared pictures of the window.
    "ControlsBackground.png": (CONTROLS_W, CONTROLS_H, controls_background()),
    "ControlsGlow.png": (CONTROLS_W, CONTROLS_H, controls_glow),
    "ControlsLabels.png": (CAPTIONS_W, CAPTIONS_H, controls_labels()),
    "BottomBackgroundLarge.png": (OUTPUT_W, OUTPUT_H, panel(OUTPUT_W, OUTPUT_H, open_bottom=True)),
    "PeakLabelBackground.png": (METER_W, 18, peak_label_background()),
    "EQMatchIcon.png": (32, 32, eq_match_icon),
    "EQMatchError.png": (32, 32, eq_match_error),
    "ShapeEQIconsOff.png": (9 * 22, 22, shape_icons(False)),
    "ShapeEQIconsOn.png": (9 * 22, 22, shape_icons(True)),
    # Bars.
    "BottomBar.png": (1060, 27, bottom_bar),
    "LogoBar.png": (1200, 38, logo_bar()),
    "OutputLightsOff.png": (79, 4, output_lights_off()),
    # Button styles.
    "ButtonBarNormal.png": (30, 20, button_back(30, 20, "normal")),
    "ButtonBarActive.png": (30, 20, button_back(30, 20, "active")),
    "ButtonBarDown.png": (30, 20, button_back(30, 20, "down")),
    "ButtonBarOn.png": (30, 20, button_back(30, 20, "on")),
    "ButtonBarFullScreen.png": (22, 20, over(box(0.5, 0.5, 21.5, 19.5, 4.0, faded(BLUE, 0.3)),
                                             lit_rim(0.5, 0.5, 21.5, 19.5, 4.0, 110, 50))),
    "ButtonBarPhase.png": (27, 20, over(box(0.5, 0.5, 26.5, 19.5, 4.0, faded(BLUE, 0.28)),
                                        box(2, 17, 25, 18.5, 0.7, BLUE))),
    "ButtonBarAutoGain.png": (27, 20, over(box(0.5, 0.5, 26.5, 19.5, 4.0, rgb(240, 189, 68, 70)),
                                           box(2, 17, 25, 18.5, 0.7, rgb(240, 189, 68)))),
    "ButtonBarMetering.png": (27, 20, over(box(0.5, 0.5, 26.5, 19.5, 4.0, rgb(151, 145, 153, 70)),
                                           box(2, 17, 25, 18.5, 0.7, rgb(151, 145, 153)))),
    "ButtonOutputOptionNormal.png": (27, 20, button_back(27, 20, "normal")),
    "ButtonOutputOptionActive.png": (27, 20, button_back(27, 20, "active")),
    "ButtonOutputOptionDown.png": (27, 20, button_back(27, 20, "down")),
    "ButtonOutputOptionOn.png": (27, 20, button_back(27, 20, "on")),
    "ButtonHoverNormal.png": (30, 26, hover_back(30, 26, "normal")),
    "ButtonHoverActive.png": (30, 26, hover_back(30, 26, "active")),
    "ButtonHoverDown.png": (30, 26, hover_back(30, 26, "down")),
    "ButtonHoverOn.png": (30, 26, hover_back(30, 26, "on")),
    "ButtonToggleOff.png": (27, 26, top_lamp(27, 26, rgb(0, 0, 0), 0.55)),
    "ButtonToggleRed.png": (27, 26, over(box(0, 0, 27, 26, 3.0, faded(RED, 0.14)), top_lamp(27, 26, RED))),
    "ButtonDarkNormal.png": (30, 22, dark_back(30, 22, "normal")),
    "ButtonDarkActive.png": (30, 22, dark_back(30, 22, "active")),
    "ButtonDarkDown.png": (30, 22, dark_back(30, 22, "down")),
    "ButtonDarkOff.png": (30, 22, dark_state(30, 22, None)),
    "ButtonDarkYellow.png": (30, 22, dark_state(30, 22, YELLOW)),
    "ButtonDarkBlue.png": (30, 22, dark_state(30, 22, BLUE)),
    "ButtonDarkPurple.png": (30, 22, dark_state(30, 22, PURPLE)),
    "ButtonDarkRed.png": (30, 22, dark_state(30, 22, RED)),
    "ButtonShapeNormal.png": SHAPE_FRAME + (select_back(*SHAPE_FRAME, "normal"),),
    "ButtonShapeActive.png": SHAPE_FRAME + (select_back(*SHAPE_FRAME, "active"),),
    "ButtonShapeDown.png": SHAPE_FRAME + (select_back(*SHAPE_FRAME, "down"),),
    "ButtonStereoNormal.png": SHAPE_FRAME + (select_back(*SHAPE_FRAME, "normal"),),
    "ButtonStereoActive.png": SHAPE_FRAME + (select_back(*SHAPE_FRAME, "active"),),
    "ButtonStereoDown.png": SHAPE_FRAME + (select_back(*SHAPE_FRAME, "down"),),
    "ButtonSoloNormal.png": (20, 20, button_back(20, 20, "normal")),
    "ButtonSoloActive.png": (20, 20, button_back(20, 20, "active")),
    "ButtonSoloDown.png": (20, 20, button_back(20, 20, "down")),
    "ButtonGainScaleNormal.png": (30, 16, over(box(0.5, 0.5, 29.5, 15.5, 3.0, rgb(10, 9, 12, 200)),
                                               lit_rim(0.5, 0.5, 29.5, 15.5, 3.0, 24, 40))),
    "ButtonGainScaleActive.png": (30, 16, over(box(0.5, 0.5, 29.5, 15.5, 3.0, rgb(30, 28, 34, 220)),
                                               lit_rim(0.5, 0.5, 29.5, 15.5, 3.0, 50, 70))),
    "ButtonGainScaleOff.png": (30, 16, gain_scale_state(False)),
    "ButtonGainScaleOn.png": (30, 16, gain_scale_state(True)),
    "ButtonPanModeNormal.png": (26, 14, button_back(26, 14, "normal", 3.0)),
    "ButtonPanModeActive.png": (26, 14, button_back(26, 14, "active", 3.0)),
    "ButtonPanModeDown.png": (26, 14, button_back(26, 14, "down", 3.0)),
    "ButtonPanModeLR.png": (26, 14, pan_mode_state("L/R")),
    "ButtonPanModeMS.png": (26, 14, pan_mode_state("M/S")),
    "ButtonScrollBar.png": (6, 24, scroll_bar("normal")),
    # Band panel buttons.
    "ButtonEnableNormal.png": (22, 22, small_round_back(22, "normal")),
    "ButtonEnableActive.png": (22, 22, small_round_back(22, "active")),
    "ButtonEnableDown.png": (22, 22, small_round_back(22, "down")),
    "ButtonEnableOff.png": (22, 22, small_round_back(22, "off")),
    "ButtonDeleteNormal.png": (22, 22, over(box(0, 0, 22, 22, 5.0, rgb(0, 0, 0, 150)),
                                            box(0.8, 0.8, 21.2, 21.2, 4.2, rgb(30, 28, 33, 235)),
                                            lit_rim(0.8, 0.8, 21.2, 21.2, 4.2, 44, 12))),
    "ButtonDeleteActive.png": (22, 22, over(box(0, 0, 22, 22, 5.0, rgb(0, 0, 0, 150)),
                                            box(0.8, 0.8, 21.2, 21.2, 4.2, rgb(90, 36, 38, 240)),
                                            lit_rim(0.8, 0.8, 21.2, 21.2, 4.2, 80, 24))),
    "ButtonDeleteDown.png": (22, 22, over(box(0, 0, 22, 22, 5.0, rgb(0, 0, 0, 170)),
                                          box(0.8, 0.8, 21.2, 21.2, 4.2, rgb(60, 24, 26, 245)),
                                          lit_rim(0.8, 0.8, 21.2, 21.2, 4.2, 30, 30))),
    "ButtonThresholdNormal.png": (46, 15, button_back(46, 15, "normal", 4.0)),
    "ButtonThresholdActive.png": (46, 15, button_back(46, 15, "active", 4.0)),
    "ButtonThresholdDown.png": (46, 15, button_back(46, 15, "down", 4.0)),
    "ButtonThresholdAutoOn.png": (9, 9, icon_auto_badge(9, LINE)),
    "ButtonDynamicsActive.png": (12, 12, small_round_back(12, "active")),
    "ButtonDynamicsDown.png": (12, 12, small_round_back(12, "down")),
    "ButtonDynamicsRed.png": (12, 12, small_round_back(12, "red")),
    "ButtonDynamicsRedDown.png": (12, 12, small_round_back(12, "reddown")),
    "ButtonDynamicsBlue.png": (12, 12, small_round_back(12, "blue")),
    "ButtonGainQActive.png": (14, 14, disc(7, 7, 7, rgb(255, 255, 255, 30))),
    "ButtonGainQDown.png": (14, 14, disc(7, 7, 7, rgb(0, 0, 0, 90))),
    "ButtonGainQOff.png": (14, 14, gain_q_symbol(DIM_LINE)),
    "ButtonGainQOn.png": (14, 14, gain_q_symbol(YELLOW)),
    "ThresholdBackground.png": (THRESHOLD_W, THRESHOLD_H, threshold_background()),
    "ThresholdLevelMeter.png": (13, 111, threshold_level_meter),
    "Label0dB.png": (18, 7, text("0dB", 0, 0, CAPTION)),
    "MonoLabel.png": (PLACEMENT_W - 4, PLACEMENT_H - 4, mono_label()),
    "ShapeButtonMenu.png": (SHAPE_FRAME[0], 9 * SHAPE_FRAME[1] + 6, shape_menu_back()),
    "ShapeButtonItems.png": (SHAPE_FRAME[0], 9 * SHAPE_FRAME[1], shape_strip(False)),
    "ShapeButtonItemsActive.png": (SHAPE_FRAME[0], 9 * SHAPE_FRAME[1], shape_strip(True)),
    "ShapeButtonAmbiguousItem.png": SHAPE_FRAME + (shape_ambiguous(False),),
    "ShapeButtonAmbiguousItemActive.png": SHAPE_FRAME + (shape_ambiguous(True),),
    # Knobs.
    "KnobOuterBackNormal.png": (KNOB_OUTER, KNOB_OUTER, knob_back(KNOB_OUTER, 19.5, False, 23.3)),
    "KnobOuterBackActive.png": (KNOB_OUTER, KNOB_OUTER, knob_back(KNOB_OUTER, 19.5, True, 23.3)),
    "KnobOuterOverlayNormal.png": (KNOB_OUTER, KNOB_OUTER, knob_pointer_mark(KNOB_OUTER, 15.5, 19.5, "normal")),
    "KnobOuterOverlayRotate.png": (KNOB_OUTER, KNOB_OUTER, knob_pointer_mark(KNOB_OUTER, 15.5, 19.5, "rotate")),
    "KnobOuterOverlayDown.png": (KNOB_OUTER, KNOB_OUTER, knob_pointer_mark(KNOB_OUTER, 15.5, 19.5, "down")),
    "KnobLargeOverlayNormal.png": (KNOB_OUTER, KNOB_OUTER, knob_pointer_mark(KNOB_OUTER, 7.0, 17.0, "normal")),
    "KnobLargeOverlayRotate.png": (KNOB_OUTER, KNOB_OUTER, knob_pointer_mark(KNOB_OUTER, 7.0, 17.0, "rotate")),
    "KnobLargeOverlayDown.png": (KNOB_OUTER, KNOB_OUTER, knob_pointer_mark(KNOB_OUTER, 7.0, 17.0, "down")),
    "KnobInnerBackNormal.png": (KNOB_INNER, KNOB_INNER, knob_back(KNOB_INNER, 13.5, False)),
    "KnobInnerBackActive.png": (KNOB_INNER, KNOB_INNER, knob_back(KNOB_INNER, 13.5, True)),
    "KnobSmallOverlayNormal.png": (KNOB_INNER, KNOB_INNER, knob_pointer_mark(KNOB_INNER, 4.0, 10.5, "normal", 0.9)),
    "KnobSmallOverlayRotate.png": (KNOB_INNER, KNOB_INNER, knob_pointer_mark(KNOB_INNER, 4.0, 10.5, "rotate", 0.9)),
    "KnobSmallOverlayDown.png": (KNOB_INNER, KNOB_INNER, knob_pointer_mark(KNOB_INNER, 4.0, 10.5, "down", 0.9)),
    "KnobGainBackNormal.png": (KNOB_GAIN, KNOB_GAIN, knob_back(KNOB_GAIN, 18.0, False)),
    "KnobGainBackActive.png": (KNOB_GAIN, KNOB_GAIN, knob_back(KNOB_GAIN, 18.0, True)),
    "KnobGainOverlayNormal.png": (KNOB_GAIN, KNOB_GAIN, knob_pointer_mark(KNOB_GAIN, 6.0, 15.5, "normal")),
    "KnobGainOverlayRotate.png": (KNOB_GAIN, KNOB_GAIN, knob_pointer_mark(KNOB_GAIN, 6.0, 15.5, "rotate")),
    "KnobGainOverlayDown.png": (KNOB_GAIN, KNOB_GAIN, knob_pointer_mark(KNOB_GAIN, 6.0, 15.5, "down")),
    # The slider style (the EQ match panel's band count).
    "SliderNormalBack.png": (100, 16, slider_back(False)),
    "SliderActiveBack.png": (100, 16, slider_back(True)),
    "SliderNormalButton.png": (10, 16, slider_button(False)),
    "SliderActiveButton.png": (10, 16, slider_button(True)),
    # Panels.
    "AnalyzerBackground.png": (ANALYZER_W, ANALYZER_H, analyzer_background()),
    "AnalyzerSettings.png": (SETTINGS_W, SETTINGS_H, analyzer_settings()),
    "EQMatchBackground.png": (MATCH_W, MATCH_H, panel(MATCH_W, MATCH_H, radius=9.0)),
    "EQMatchLabels.png": (274, 9, eq_match_labels()),
    "MidiLearnBandLabel.png": (130, 48, midi_learn_band_label()),
    "ParameterValueDisplayBackground.png": (30, 22, value_display_background()),
    # The output meter.
    "MeterLabelsVer.png": (16 * METER_CELL[0], METER_CELL[1], meter_labels()),
    "LevelMeterPart.png": (METER_W, 3, level_meter_part),
    # The display.
    "CurvePeak.png": (12, 12, curve_peak),
    "CurveSelect.png": (24, 24, curve_select),
    "CurvePeakLabelL.png": (9, 9, peak_letter("L")),
    "CurvePeakLabelR.png": (9, 9, peak_letter("R")),
    "CurvePeakLabelM.png": (9, 9, peak_letter("M")),
    "CurvePeakLabelS.png": (9, 9, peak_letter("S")),
    "CurvePeakSpeakerLabel.png": (9, 9, peak_speaker),
    "SoloBorder.png": (24, 64, solo_border),
    "CurveDynamicRange.png": (14, 5, curve_dynamic_range),
    "SpectrumPeakDot.png": (7, 7, spectrum_peak_dot),
    "SpectrumPeakLabel.png": (30, 16, spectrum_peak_label()),
    # Icons.
    "IconEnabled.png": (12, 12, icon_power(12, LINE)),
    "IconEnabledSmall.png": (8, 8, icon_power(8, LINE, 0.6)),
    "IconDelete.png": (10, 10, icon_cross(10, LINE)),
    "IconDeleteSmall.png": (8, 8, icon_cross(8, LINE, 0.6, 1.8)),
    "IconSideChainSmall.png": (8, 8, icon_side_chain_small(8, LINE)),
    "IconThreshold.png": (9, 9, icon_threshold(9, LINE)),
    "IconPreviousSmall.png": (8, 8, icon_chevron(8, LINE, False, 0.65)),
    "IconNextSmall.png": (8, 8, icon_chevron(8, LINE, True, 0.65)),
    "IconScissors.png": (12, 12, icon_scissors(12, LINE)),
    "IconMenu.png": (12, 12, icon_menu(12, LINE)),
    "IconWarning.png": (16, 16, icon_warning(16)),
    "IconBypass.png": (14, 14, icon_power(14, LINE)),
    "IconResize.png": (12, 12, icon_resize(12, LINE)),
    "IconUndo.png": (14, 14, icon_undo(14, LINE, False)),
    "IconRedo.png": (14, 14, icon_undo(14, LINE, True)),
    "IconPrevious.png": (10, 10, icon_triangle(10, LINE, False)),
    "IconNext.png": (10, 10, icon_triangle(10, LINE, True)),
    "IconFullScreen.png": (12, 12, icon_full_screen(12, LINE)),
    "IconPhase.png": (12, 12, icon_phase(12, LINE)),
    "IconAutoGain.png": (12, 12, icon_auto_gain(12, LINE)),
    "IconMetering.png": (12, 12, icon_metering(12, LINE)),
    "IconFreeze.png": (14, 14, icon_freeze(14, LINE)),
    "IconSpectrumGrab.png": (14, 14, icon_spectrum_grab(14, LINE)),
    "IconCollisions.png": (14, 14, icon_collisions(14, LINE)),
    "IconSettings.png": (14, 14, icon_settings(14, LINE)),
    "IconEQMatch.png": (14, 14, icon_eq_match(14, LINE)),
    "IconPiano.png": (18, 18, icon_piano(18, DIM_LINE, False)),
    "IconPianoOn.png": (18, 18, icon_piano(18, LINE, True)),
    "IconPause.png": (10, 10, icon_pause(10, LINE)),
    "IconRecord.png": (10, 10, disc(5, 5, 3.6, RED)),
    "IconSideChainMenu.png": (16, 12, icon_side_chain_menu(16, 12, LINE)),
}


# ---------------------------------------------------------------------------------------------------------------
# The maker-level base's pictures in this window: the About box, dialog buttons, the help hint, the MIDI light, the
# MIDI learn overlay's bar, tags and clear button, and the hold picture of MIDI-driven controls. Their texts are
# drawn black by the toolkit, so everything that carries text is light.

GLYPHS["?"] = [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 2), (2, 4)], [(2, 6)]]

PAPER = rgb(246, 244, 248)
PAPER_LOW = rgb(222, 218, 228)
INK_RIM = rgb(62, 58, 68, 230)


def corner_distance(x, y, x0, y0, x1, y1, radius):
    """As rect_distance, but with a square top-left corner: a tag's point."""
    if x < (x0 + x1) / 2 and y < (y0 + y1) / 2:
        return max(x0 - x, y0 - y, x - x1, y - y1)
    return rect_distance(x, y, x0, y0, x1, y1, radius)


DIALOG_W, DIALOG_H = 350, 230   # text column from (124, 29); labels down to y 29 + 168 and as wide as 45 characters
DIALOG_SIDE = 108               # the dark column with the mark, left of the text


def dialog_generic():
    x0, y0, x1, y1, radius = 4.0, 2.0, DIALOG_W - 4.0, DIALOG_H - 6.0, 10.0

    def card(x, y):
        d = rect_distance(x, y, x0, y0, x1, y1, radius)
        if d > 0.0:
            return None
        if d > -1.0:
            return rgb(10, 9, 12)
        if x < DIALOG_SIDE:
            return mix(rgb(40, 37, 44), rgb(25, 23, 28), (y - y0) / (y1 - y0))
        if x < DIALOG_SIDE + 1.0:
            return rgb(10, 9, 12)
        return mix(PAPER, PAPER_LOW, (y - y0) / (y1 - y0))

    def shadow(x, y):
        d = rect_distance(x, y, x0, y0 + 3.0, x1, y1 + 3.0, radius)
        if d > 4.0:
            return None
        return rgb(0, 0, 0, round(110 * (1.0 - max(d, 0.0) / 4.0) ** 2))
    mx, my = DIALOG_SIDE / 2 + 2.0, 84.0
    bell = curve_points(lambda t: 0.9 * math.exp(-((t - 0.4) / 0.16) ** 2) - 0.1, mx - 26, mx + 26, my + 6, 18.0)
    shelf = curve_points(lambda t: 0.55 * logistic((t - 0.6) / 0.07) - 0.25, mx - 26, mx + 26, my + 6, 18.0)
    mark = over(ring(mx, my, 34.0, 0.9, rgb(255, 255, 255, 60)), strokes([shelf], faded(LINE, 0.6), 1.0),
                strokes([bell], YELLOW, 1.2))
    name = text("KEL-M", mx, 136, rgb(236, 233, 240), size=2.0, align=1, weight=0.55)
    maker = text("DRAVENLIT", mx, 196, DIM_LINE, align=1)
    # Between the date and the legal texts (labels at 29 + 84 and 29 + 142).
    rule = box(124, 153, DIALOG_W - 20, 154, 0.0, rgb(0, 0, 0, 36))
    return over(shadow, card, mark, name, maker, rule)


DIALOG_BUTTON = (100, 18)   # 18: the 32-point bar less 7 above and below; 100: the band chooser sits 15 points in


def dialog_button(look):
    w, h = DIALOG_BUTTON
    fills = {"normal": (rgb(250, 248, 252), rgb(214, 211, 220), 150),
             "active": (rgb(255, 255, 255), rgb(232, 229, 238), 200),
             "down": (rgb(196, 192, 202), rgb(226, 223, 232), 60)}
    top, bottom, light = fills[look]
    return over(box(0, 1, w, h, 5.5, rgb(0, 0, 0, 60)),
                box(0.5, 0.5, w - 0.5, h - 1.0, 5.0, top, rim=INK_RIM if look != "normal" else rgb(90, 86, 96, 220),
                    shade_to=bottom),
                lit_rim(1.5, 1.5, w - 1.5, h - 2.0, 4.0, light, 0))


HINT_W, HINT_H = 120, 60   # stretched: the badge stays in the top-right cap (40 x 20)


def help_hint_background():
    x0, y0, x1, y1 = 1.0, 1.0, HINT_W - 1.0, HINT_H - 4.0

    def shadow(x, y):
        d = rect_distance(x, y, x0 + 1.0, y0 + 3.0, x1 - 1.0, y1 + 3.0, 7.0)
        if d > 3.0:
            return None
        return rgb(0, 0, 0, round(90 * (1.0 - max(d, 0.0) / 3.0) ** 2))
    cx, cy = HINT_W - 18.5, 13.5
    return over(shadow, box(x0, y0, x1, y1, 7.0, rgb(253, 250, 240), rim=INK_RIM, shade_to=rgb(239, 234, 218)),
                disc(cx, cy, 6.5, YELLOW), text("?", cx, cy - 3.5, rgb(40, 30, 10), align=1, weight=0.6))


def light_off():
    return over(disc(6, 6, 4.4, rgb(0, 0, 0, 150)), disc(6, 6, 3.2, rgb(44, 41, 48)),
                arc(6, 6, 4.0, 0.45, 0.3, 0.7, rgb(255, 255, 255, 40)))


def light_on(x, y):
    # A lit lamp with a glow around it, in the level colour of the window.
    r = math.hypot(x - 6, y - 6)
    if r <= 1.3:
        return rgb(228, 255, 240)
    if r <= 3.3:
        return mix(rgb(150, 248, 200), rgb(80, 214, 156), (r - 1.3) / 2.0)
    if r <= 6.0:
        return rgb(96, 226, 170, round(150 * (1.0 - (r - 3.3) / 2.7) ** 2))
    return None


def icon_remove():
    return over(disc(6, 6, 5.5, rgb(44, 40, 48)), icon_cross(12, WHITE, 0.75, 3.7))


TAG_W, TAG_H = 32, 23   # 23 = 2 x 6 + 12 - 1: the clear button stays put when the tag flips upwards


def midi_learn_tag():
    def shade(x, y):
        d = corner_distance(x, y, 0.0, 0.0, TAG_W, TAG_H, 6.0)
        if d > 0.0:
            return None
        if d > -1.0:
            return rgb(78, 58, 14)
        return mix(rgb(255, 232, 150), rgb(244, 200, 88), y / TAG_H)
    return shade


LEARN_BAR_W, LEARN_BAR_H = 128, 32   # 32 = the Close button's 18 and 7 above and below it


def midi_learn_bar(x, y):
    # Every column alike: the bar is stretched across the window.
    if y < 28.0:
        return mix(PAPER, PAPER_LOW, y / 28.0)
    if y < 29.0:
        return YELLOW
    return rgb(0, 0, 0, round(100 * (1.0 - (y - 29.0) / 3.0) ** 2))


HOLD = 96


def hold_overlay():
    # The hardware knob at the start of its travel, asked to turn back (clockwise); the window shows the mirror
    # image for the end of the travel. No text: it would read backwards there.
    c = HOLD / 2
    start = 210 / 360

    def along(turn, r):
        a = turn * 2 * math.pi
        return c + r * math.sin(a), c - r * math.cos(a)
    pointer = strokes([[along(start, 7.0), along(start, 17.0)]], WHITE, 1.3)
    stop = strokes([[along(start, 24.5), along(start, 29.0)]], RED, 1.1)
    end = 345 / 360
    tip_x, tip_y = along(end, 33.0)
    a = end * 2 * math.pi
    tx, ty = math.cos(a), math.sin(a)          # clockwise tangent
    nx, ny = math.sin(a), -math.cos(a)         # outwards
    head = strokes([[(tip_x - 4.0 * tx + 3.6 * nx, tip_y - 4.0 * ty + 3.6 * ny), (tip_x + 0.8 * tx, tip_y + 0.8 * ty),
                     (tip_x - 4.0 * tx - 3.6 * nx, tip_y - 4.0 * ty - 3.6 * ny)]], YELLOW, 1.3)
    return over(box(0, 0, HOLD, HOLD, 14.0, rgb(10, 9, 12, 215)),
                lit_rim(0.5, 0.5, HOLD - 0.5, HOLD - 0.5, 13.5, 50, 12), knob_back(HOLD, 20.0, False, 24.0),
                pointer, stop, arc(c, c, 33.0, 1.3, 235 / 360, end - 0.004, YELLOW), head)


MAKER_PICTURES = {
    "DialogGeneric.png": (DIALOG_W, DIALOG_H, dialog_generic()),
    "ButtonDialogNormal.png": DIALOG_BUTTON + (dialog_button("normal"),),
    "ButtonDialogActive.png": DIALOG_BUTTON + (dialog_button("active"),),
    "ButtonDialogDown.png": DIALOG_BUTTON + (dialog_button("down"),),
    "HelpHintBackground.png": (HINT_W, HINT_H, help_hint_background()),
    "LightOff.png": (12, 12, light_off()),
    "LightOn.png": (12, 12, light_on),
    "IconRemove.png": (12, 12, icon_remove()),
    "MidiLearnLabel.png": (TAG_W, TAG_H, midi_learn_tag()),
    "MidiLearnLabelBackground.png": (LEARN_BAR_W, LEARN_BAR_H, midi_learn_bar),
    "MidiMinMaxOverlay.png": (HOLD, HOLD, hold_overlay()),
}


# ---------------------------------------------------------------------------------------------------------------
# The band value pop-up's own pictures: its stretched background, the shape selector's grid, the enable switch's
# on icon, the slope drop-down's arrow and the band menu button's icon.

POPUP_W, POPUP_H = 48, 36       # stretched: caps of 16 points across and 12 down, the middle flat both ways
POPUP_RADIUS = 6.0


def popup_background():
    """Dark and framed like the panels, but flat: the middle rows and columns repeat, so the fill has no
    gradient and the rim keeps one alpha below the top cap, where the light from above fades out."""
    cap = POPUP_H / 3

    def rim(x, y):
        d = rect_distance(x, y, 1, 1, POPUP_W - 1, POPUP_H - 1, POPUP_RADIUS - 1)
        if -1.0 < d <= 0.0:
            return rgb(255, 255, 255, round(18 + 34 * max(0.0, 1.0 - y / (cap - 2.0))))
        return None
    return over(box(0, 0, POPUP_W, POPUP_H, POPUP_RADIUS, rgb(8, 7, 10, 235)),
                box(1, 1, POPUP_W - 1, POPUP_H - 1, POPUP_RADIUS - 1, PANEL), rim)


SHAPE_ICON = 22                 # the pop-up's shape frames: nine of 22 x 22 side by side
SHAPE_GRID = (9 * SHAPE_ICON, SHAPE_ICON)
SHAPE_MENU_SHADOW = 8           # the grid's right and bottom margins


def shape_menu():
    """The grid opens under the 22-point shape selector, the strip's frames in a row from its top-left corner;
    the margins right and below hold a drop shadow. Faint rules part the frames, as only the hovered and
    chosen frames light up."""
    w, h = SHAPE_GRID

    def shadow(x, y):
        d = rect_distance(x, y, 2.0, 3.0, w + 3.0, h + 4.0, 5.0)
        if d > SHAPE_MENU_SHADOW - 4.0 or x < 2.0 or y < 3.0:
            return None
        return rgb(0, 0, 0, round(120 * (1.0 - max(d + 1.0, 0.0) / (SHAPE_MENU_SHADOW - 3.0)) ** 2))
    rules = strokes([[(SHAPE_ICON * k, 5.0), (SHAPE_ICON * k, h - 5.0)] for k in range(1, 9)],
                    rgb(255, 255, 255, 18), 0.5)
    return over(shadow, box(0, 0, w, h, 4.0, rgb(8, 7, 10, 245)),
                box(1, 1, w - 1, h - 1, 3.0, rgb(30, 29, 33, 250)), lit_rim(1, 1, w - 1, h - 1, 3.0, 46, 14), rules)


SLOPE_BUTTON = (74, 16)         # the slope drop-down draws its icon at its left edge, at its own size


def slope_drop_down():
    """The whole button, clear but for an arrow at its right end: the left end lies in the column of the
    shape selector, and the value text is centred between."""
    return icon_triangle_down(SLOPE_BUTTON[0] - 5.5, SLOPE_BUTTON[1] / 2, 3.0, LINE)


def icon_curve_menu(w, h, colour):
    """A band's curve and a menu arrow: the menu of the selected bands."""
    bell = curve_points(lambda t: math.exp(-((t - 0.5) / 0.2) ** 2), 1.0, 10.5, h - 2.5, 6.5)
    return over(strokes([[(0.8, h - 1.2), (10.7, h - 1.2)]], faded(colour, 0.45), 0.5), strokes([bell], colour, 0.7),
                icon_triangle_down(w - 2.8, h / 2, 2.4, colour))


POPUP_PICTURES = {
    "EQParameterDisplay.png": (POPUP_W, POPUP_H, popup_background()),
    "ShapeMenu.png": (SHAPE_GRID[0] + SHAPE_MENU_SHADOW, SHAPE_GRID[1] + SHAPE_MENU_SHADOW, shape_menu()),
    "IconEnabledOn.png": (12, 12, icon_power(12, YELLOW)),
    "IconDropDown.png": SLOPE_BUTTON + (slope_drop_down(),),
    "IconCurveMenu.png": (16, 12, icon_curve_menu(16, 12, LINE)),
}


def write_both_scales(pictures, draw):
    """Each picture at scales 1 and 2 ("_2x"): its shape is in points, drawn by draw (render or render_smooth)."""
    for name, (w, h, shade) in sorted(pictures.items()):
        for scale, suffix in ((1, ""), (2, "_2x")):
            scaled = (lambda f, k: lambda x, y: f(x / k, y / k))(shade, scale)
            write_png(os.path.join(OUT, name.replace(".png", suffix + ".png")), w * scale, h * scale,
                      draw(w * scale, h * scale, scaled))


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (w, h, shade) in sorted(PICTURES.items()):
        write_png(os.path.join(OUT, name), w, h, render(w, h, shade))
    write_both_scales(LIST_PICTURES, render)
    write_both_scales(PANEL_PICTURES, render)
    write_both_scales(WINDOW_PICTURES, render_smooth)
    write_both_scales(MAKER_PICTURES, render_smooth)
    write_both_scales(POPUP_PICTURES, render_smooth)


if __name__ == "__main__":
    main()
