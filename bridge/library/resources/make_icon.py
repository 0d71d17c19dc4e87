#!/usr/bin/env python3
"""Draws the proxy panel's 32 x 32 icon and writes it as icon_f.tga: an uncompressed 24-bit Targa image,
rows top first (image descriptor bit 5). Run from this folder; the output is checked in beside it."""
import math
import struct

SIZE = 32


def pixel(x, y):
    # A blue field shading downwards, a light ring (the bridge's arch) and a green deck line.
    cx, cy = 15.5, 17.5
    r = math.hypot(x - cx, y - cy)
    if 26 <= y <= 27 and 3 <= x <= 28:
        return (0x20, 0xC0, 0x40)
    if 10.0 <= r <= 13.0 and y <= cy:
        return (0xF0, 0xF0, 0xE8)
    if y >= 18 and y < 26 and x in (5, 6, 25, 26):
        return (0xF0, 0xF0, 0xE8)
    shade = 0x90 - y * 3
    return (0x20, 0x30 + y, shade)


def main():
    header = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + struct.pack("<HHBB", SIZE, SIZE, 24, 0x20)
    body = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            r, g, b = pixel(x, y)
            body += bytes([b, g, r])
    with open("icon_f.tga", "wb") as out:
        out.write(header + body)


if __name__ == "__main__":
    main()
