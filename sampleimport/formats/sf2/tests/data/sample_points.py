#!/usr/bin/env python3
"""Writes the 16-bit points of SoundFont samples as raw little-endian files.

Usage: sample_points.py BANK FOLDER INDEX...

For each 0-based sample index, FOLDER/<index>.raw receives the "smpl" bytes
from the sample header's start to its end, read by walking the RIFF form
(the sample headers in "pdta", the points in "sdta").
"""
import os
import struct
import sys


def lists(f):
    f.seek(0, 2)
    length = f.tell()
    pos, found = 12, {}
    while pos + 12 <= length:
        f.seek(pos)
        tag, size = struct.unpack("<4sI", f.read(8))
        if tag == b"LIST":
            found[f.read(4)] = (pos + 12, size - 4)
        pos += 8 + size + (size & 1)
    return found


def sub_chunk(f, start, size, wanted):
    pos = start
    while pos + 8 <= start + size:
        f.seek(pos)
        tag, sub = struct.unpack("<4sI", f.read(8))
        if tag == wanted:
            return pos + 8, sub
        pos += 8 + sub + (sub & 1)
    raise SystemExit("no " + wanted.decode())


def main(bank, folder, indexes):
    with open(bank, "rb") as f:
        found = lists(f)
        smpl, _ = sub_chunk(f, *found[b"sdta"], b"smpl")
        shdr, _ = sub_chunk(f, *found[b"pdta"], b"shdr")
        for index in indexes:
            f.seek(shdr + 46 * index + 20)
            start, end = struct.unpack("<II", f.read(8))
            f.seek(smpl + 2 * start)
            with open(os.path.join(folder, "%d.raw" % index), "wb") as out:
                out.write(f.read(2 * (end - start)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], [int(a) for a in sys.argv[3:]])
