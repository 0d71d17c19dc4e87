#!/usr/bin/env python3
"""Writes the Kel-M preset maps PresetMap_DK3p_<v>.dqpresetmap for the older preset versions 1 to 3.

A map is little-endian: the tag "PMap", map format 1, today's parameter count, the count n of values that a
preset of that version stores, n target indices (-1 drops a value), then the indices of today's parameters
that such a preset resets to their defaults. Run it from anywhere; it writes next to itself in ../resources.
"""

import struct
from pathlib import Path

BAND_COUNT = 24
BAND_PARAMETERS = 13
PARAMETER_COUNT = 358
DYNAMICS_ENABLED = 5
SOLO = 12
OUTPUT_PAN_MODE = 317
ANALYZER_SHOW_COLLISIONS = 329
FIRST_EXTERNAL_SIDE_CHAIN = 334
EXTERNAL_SIDE_CHAINS = list(range(FIRST_EXTERNAL_SIDE_CHAIN, FIRST_EXTERNAL_SIDE_CHAIN + BAND_COUNT))


def version3():
    targets = [i if i < 329 else i + 1 for i in range(333)]
    return targets, [ANALYZER_SHOW_COLLISIONS] + EXTERNAL_SIDE_CHAINS


def version2():
    targets = [i if i < 317 else i + 1 if i < 328 else i + 2 for i in range(332)]
    return targets, [OUTPUT_PAN_MODE, ANALYZER_SHOW_COLLISIONS] + EXTERNAL_SIDE_CHAINS


def version1():
    targets = []
    for band in range(BAND_COUNT):
        first = band * BAND_PARAMETERS
        # Used .. Dynamic Range keep their offsets; Threshold .. Speakers move past Dynamics Enabled.
        targets += [first + k for k in range(5)]
        targets += [first + k + 1 for k in range(5, 11)]
        # Each band's Solo goes to its own band, never to band 1's.
        targets.append(first + SOLO)
    targets += list(range(312, 317)) + list(range(318, 329)) + list(range(330, 334))
    resets = [band * BAND_PARAMETERS + DYNAMICS_ENABLED for band in range(BAND_COUNT)]
    # The side-chain switches did not exist yet: all of them, not only band 1's, start from their defaults.
    resets += [OUTPUT_PAN_MODE, ANALYZER_SHOW_COLLISIONS] + EXTERNAL_SIDE_CHAINS
    return targets, resets


def encode(targets, resets):
    dropped = targets.count(-1)
    assert len(resets) == dropped + PARAMETER_COUNT - len(targets), "the map must balance to today's count"
    assert sorted([t for t in targets if t != -1] + resets) == list(range(PARAMETER_COUNT)), \
        "every parameter is either set or reset, once"
    data = b"PMap" + struct.pack("<iii", 1, PARAMETER_COUNT, len(targets))
    data += struct.pack("<%di" % len(targets), *targets)
    data += struct.pack("<%di" % len(resets), *resets)
    return data


def main():
    folder = Path(__file__).resolve().parent.parent / "resources"
    folder.mkdir(exist_ok=True)
    for version, build in ((1, version1), (2, version2), (3, version3)):
        (folder / ("PresetMap_DK3p_%d.dqpresetmap" % version)).write_bytes(encode(*build()))


if __name__ == "__main__":
    main()
