#!/usr/bin/env python3
"""Writes src/PreampTable.cpp: the preamp shaper's 513-entry transfer table.

The listed rows fix the curve; the entries between them come from a monotone cubic (Fritsch-Carlson)
through those rows, so the curve rises everywhere. Six decimals, as the table is given. Deterministic:
run it again and the file is the same byte for byte.
"""
import os

KNOTS = [(0, -0.988682), (32, -0.939727), (64, -0.876845), (96, -0.799950), (128, -0.705182),
         (160, -0.585544), (192, -0.431714), (232, -0.173046), (255, 0.0), (256, 0.001333),
         (288, 0.236449), (320, 0.448938), (352, 0.606625), (384, 0.722957), (416, 0.812374),
         (448, 0.882956), (476, 0.933467), (510, 0.980730), (511, 0.980730)]


def monotone_cubic(knots):
    xs = [k[0] for k in knots]
    ys = [k[1] for k in knots]
    n = len(knots)
    slopes = [(ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]) for i in range(n - 1)]
    tangents = [slopes[0]] + [0.0] * (n - 2) + [slopes[-1]]
    for i in range(1, n - 1):
        if slopes[i - 1] * slopes[i] <= 0:
            tangents[i] = 0.0
        else:
            # Weighted harmonic mean: keeps each piece inside its rows.
            w1 = 2 * (xs[i + 1] - xs[i]) + (xs[i] - xs[i - 1])
            w2 = (xs[i + 1] - xs[i]) + 2 * (xs[i] - xs[i - 1])
            tangents[i] = (w1 + w2) / (w1 / slopes[i - 1] + w2 / slopes[i])
    values = []
    for x in range(xs[0], xs[-1] + 1):
        i = max(j for j in range(n - 1) if xs[j] <= x) if x < xs[-1] else n - 2
        h = xs[i + 1] - xs[i]
        t = (x - xs[i]) / h
        h00 = 2 * t ** 3 - 3 * t ** 2 + 1
        h10 = t ** 3 - 2 * t ** 2 + t
        h01 = -2 * t ** 3 + 3 * t ** 2
        h11 = t ** 3 - t ** 2
        values.append(h00 * ys[i] + h10 * h * tangents[i] + h01 * ys[i + 1] + h11 * h * tangents[i + 1])
    for x, y in knots:
        values[x] = y
    return values


def main():
    values = monotone_cubic(KNOTS) + [0.0]  # entry 512: reached only with a zero fraction
    assert len(values) == 513
    assert all(values[i] <= values[i + 1] for i in range(511))
    lines = []
    for start in range(0, len(values), 8):
        lines.append("    " + " ".join("%.6ff," % v for v in values[start:start + 8]))
    text = ("// Written by tools/make_preamp_table.py: the preamp shaper's transfer curve.\n"
            '#include "products/gullmoth/GullmothDsp.h"\n\n'
            "const float kPreampTable[kPreampTableSize] = {\n" + "\n".join(lines) + "\n};\n")
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "src", "PreampTable.cpp"), "w", newline="\n") as out:
        out.write(text)


if __name__ == "__main__":
    main()
