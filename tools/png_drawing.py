"""What the products' picture generators share: the PNG writer, the sampling of a shade function over one pixel and
the small distance tests their shapes are made of. Each generator keeps its own colour scale and rounding, so that
its output stays the same bytes."""

import math
import struct
import zlib


def write_png(path, width, height, pixels):
    """pixels: width * height * 4 bytes (or ints 0..255), 8-bit straight RGBA, top row first."""
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def supersample(shade, px, py, samples, scale=1):
    """The sums [r * a, g * a, b * a, a] of shade(x, y) over samples x samples points spread evenly across pixel
    (px, py), in units of 1 / scale pixel; points where shade gives None add nothing."""
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(samples):
        for sx in range(samples):
            c = shade((px + (sx + 0.5) / samples) / scale, (py + (sy + 0.5) / samples) / scale)
            if c is None:
                continue
            r, g, b, a = c
            acc[0] += r * a
            acc[1] += g * a
            acc[2] += b * a
            acc[3] += a
    return acc


def in_round_box(x, y, left, top, right, bottom, radius):
    """Whether a point lies inside a box with rounded corners."""
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) <= radius


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)
