#!/usr/bin/env python3
"""Draws the pictures of the Kel-M band knobs, the threshold slider, the piano strip's note label and the surround
speaker panel (speakers, background, stereo placement strips) and the external spectrum list's row highlight and icons
(these also at scale 2, "_2x") and writes them as 8-bit RGBA PNG files into ../resources. Every picture is made here from simple shapes (rings, arcs, ticks,
rounded boxes), sampled 4 x 4 per pixel; run it again after changing a shape and commit its outputs."""

import math
import os
import struct
import zlib

SAMPLES = 4
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources")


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
    """shade(x, y) gives (r, g, b, a) in 0..1 at a point, or None; averaged over the samples of each pixel."""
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


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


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


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (w, h, shade) in sorted(PICTURES.items()):
        write_png(os.path.join(OUT, name), w, h, render(w, h, shade))
    for name, (w, h, shade) in sorted(LIST_PICTURES.items()):
        for scale, suffix in ((1, ""), (2, "_2x")):
            scaled = (lambda f, k: lambda x, y: f(x / k, y / k))(shade, scale)
            write_png(os.path.join(OUT, name.replace(".png", suffix + ".png")), w * scale, h * scale,
                      render(w * scale, h * scale, scaled))
    for name, (w, h, shade) in sorted(PANEL_PICTURES.items()):
        for scale, suffix in ((1, ""), (2, "_2x")):
            scaled = (lambda f, k: lambda x, y: f(x / k, y / k))(shade, scale)
            write_png(os.path.join(OUT, name.replace(".png", suffix + ".png")), w * scale, h * scale,
                      render(w * scale, h * scale, scaled))


if __name__ == "__main__":
    main()
