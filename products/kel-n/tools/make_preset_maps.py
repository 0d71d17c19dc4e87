#!/usr/bin/env python3
"""Writes the Kel-N preset maps PresetMap_DZNr_<v>.dqpresetmap for the older preset versions 1 to 3.

A map is little-endian: the tag "PMap", map format 1, today's parameter count, the count n of values that a
preset of that version stores, n target indices, then the indices of today's parameters that such a preset
lacks. Kel-N's loader leaves those as they are. Run it from anywhere; it writes next to itself in ../resources.
"""

import struct
from pathlib import Path

PARAMETER_COUNT = 85
LOCK_MIX = 7
PREDELAY_OFFSET = 75
PREDELAY_SYNC = 76
ANALYZER_MODE = 82
DISPLAY_RANGE = 83
MIDI_STATE = 84


def span(first, last):
    return list(range(first, last + 1))


# Lock Mix arrived with version 2, Display Range with version 3, the predelay sync pair and Analyzer Mode
# with version 4.
MAPS = {
    1: span(0, 6) + span(8, 74) + span(77, 81) + [MIDI_STATE],
    2: span(0, 74) + span(77, 81) + [MIDI_STATE],
    3: span(0, 74) + span(77, 81) + [DISPLAY_RANGE, MIDI_STATE],
}


def encode(targets):
    missing = [i for i in range(PARAMETER_COUNT) if i not in targets]
    assert len(set(targets)) == len(targets), "every old value has a place of its own"
    data = b"PMap" + struct.pack("<iii", 1, PARAMETER_COUNT, len(targets))
    data += struct.pack("<%di" % len(targets), *targets)
    data += struct.pack("<%di" % len(missing), *missing)
    assert len(data) == 16 + 4 * PARAMETER_COUNT
    return data


def main():
    folder = Path(__file__).resolve().parent.parent / "resources"
    folder.mkdir(exist_ok=True)
    for version, targets in MAPS.items():
        (folder / ("PresetMap_DZNr_%d.dqpresetmap" % version)).write_bytes(encode(targets))


if __name__ == "__main__":
    main()
