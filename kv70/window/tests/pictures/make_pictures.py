"""Draws the window layer's test pictures: an RGBA gradient disc, a palette picture with a transparency chunk,
an RGB picture with a transparency colour key, a grey ramp and a
picture wider than the decoders accept. Run from this folder; the outputs are committed."""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools"))
from png_drawing import supersample, write_png  # noqa: E402


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_plain_png(path, width, height, colour_type, rows, extra=b""):
    """rows: the filtered-free raw bytes of each row (without the filter byte)."""
    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    png += extra + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def disc(x, y):
    d = ((x - 16) ** 2 + (y - 12) ** 2) ** 0.5
    if d > 11:
        return None
    return (x / 32.0, y / 24.0, 1.0 - d / 11.0, 1.0)


def main():
    width, height = 32, 24
    pixels = []
    for py in range(height):
        for px in range(width):
            r, g, b, a = supersample(disc, px, py, 4)
            coverage = a / 16.0
            pixels += [0, 0, 0, 0] if a == 0 else [round(255 * r / a), round(255 * g / a), round(255 * b / a),
                                                   round(255 * coverage)]
    write_png("disc_rgba.png", width, height, pixels)

    # Palette: entry 0 opaque red, 1 half-transparent green, 2 opaque blue; stripes of each.
    palette = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])
    rows = [bytes((x // 4) % 3 for x in range(16)) for _ in range(8)]
    write_plain_png("palette_trns.png", 16, 8, 3, rows, chunk(b"PLTE", palette) + chunk(b"tRNS", bytes([255, 128])))

    # RGB with the colour key black: the key becomes alpha 0, yet an RGB picture is never marked transparent.
    rows = [bytes(v for x in range(16) for v in ((0, 0, 0) if x < 4 else (x * 16, y * 32, 200))) for y in range(8)]
    write_plain_png("rgb_trns.png", 16, 8, 2, rows, chunk(b"tRNS", struct.pack(">HHH", 0, 0, 0)))

    rows = [bytes(x * 17 for x in range(16)) for _ in range(4)]
    write_plain_png("grey.png", 16, 4, 0, rows)

    # One row wider than any decoder accepts.
    write_plain_png("wide.png", 16385, 1, 0, [bytes(16385)])


if __name__ == "__main__":
    main()
