#!/usr/bin/env python3
"""Draws the pictures of the Kel-M band knobs, the threshold slider and the piano strip's note label and writes
them as 8-bit RGBA PNG files into ../resources. Every picture is made here from simple shapes (rings, arcs, ticks,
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


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (w, h, shade) in sorted(PICTURES.items()):
        write_png(os.path.join(OUT, name), w, h, render(w, h, shade))


if __name__ == "__main__":
    main()
