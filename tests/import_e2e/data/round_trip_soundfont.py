#!/usr/bin/env python3
"""Writes the SoundFont 2 bank of the import round trip with the SoundFont
import tests' own struct builder (make_banks.write_bank).

Usage: round_trip_soundfont.py OUTPUT_FILE

One preset "Map" over one instrument of three zones on two samples (22050
Hz; "Low" of 300 points at pitch 48, "High" of 200 points at pitch 72 with a
correction of +10 cents; each loops from point 8 to 8 points before its end):
  keys 0-59, velocities 1-100, "Low", looped (sampleModes 1), fine tune +25
  keys 0-59, velocities 101-127, "Low", root overridden to 50, not looped
  keys 60-127, velocities 1-127, "High", coarse tune -1, looped until release
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "sampleimport", "formats", "sf2", "tests", "data"))
import make_banks  # noqa: E402

KEYS, VELOCITIES, COARSE, FINE, MODES, ROOT = 43, 44, 51, 52, 54, 58


def main(path):
    samples = [{"name": "Low", "points": 300, "pitch": 48},
               {"name": "High", "points": 200, "pitch": 72, "correction": 10}]
    zones = [make_banks.one(0, (KEYS, (0, 59)), (VELOCITIES, (1, 100)), (FINE, 25), (MODES, 1)),
             make_banks.one(0, (KEYS, (0, 59)), (VELOCITIES, (101, 127)), (ROOT, 50)),
             make_banks.one(1, (KEYS, (60, 127)), (VELOCITIES, (1, 127)), (COARSE, -1), (MODES, 3))]
    make_banks.write_bank(path, samples, [{"name": "Map", "zones": zones}],
                          [{"name": "Map", "zones": [[(make_banks.INSTRUMENT, 0)]]}])


if __name__ == "__main__":
    main(sys.argv[1])
