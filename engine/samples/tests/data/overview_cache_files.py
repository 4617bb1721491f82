#!/usr/bin/env python3
"""Writes sample overview cache files (".qov") for the reader's tests.

Usage: overview_cache_files.py FOLDER

Every case is a sample file (a placeholder: only its name and time matter)
and a cache beside it. The cases' names are the tests' table keys.
"""
import os
import struct
import sys

MAGIC = 0x0040179F
VALUES = [(-100, 200), (-32768, 32767), (5, 6), (-7, 8)]  # 2 points x 2 channels


def cache(order, version=272, ext=b"wav", channels=2, points=2, values=VALUES, short=0, magic=MAGIC):
    head = struct.pack(order + "IIiiiii", magic, version, 16, channels, points, 44100, 128)
    if version == 272:
        head += ext.ljust(8, b"\0")[:8]
    body = b"".join(struct.pack(order + "hh", lo, hi) for lo, hi in values)
    data = head + body
    return data[: len(data) - short] if short else data


def write(folder, sample, data, sample_newer=False):
    sample_path = os.path.join(folder, sample)
    cache_path = os.path.splitext(sample_path)[0] + ".qov"
    with open(sample_path, "wb") as f:
        f.write(b"RIFF")
    with open(cache_path, "wb") as f:
        f.write(data)
    # The cache an hour after the sample, or an hour before it.
    os.utime(sample_path, (1700000000, 1700000000))
    stamp = 1700000000 + (-3600 if sample_newer else 3600)
    os.utime(cache_path, (stamp, stamp))


def main(folder):
    write(folder, "little.WAV", cache("<"))
    write(folder, "big.wav", cache(">"))
    write(folder, "stale.wav", cache("<"), sample_newer=True)
    write(folder, "plain.wav", cache("<", version=256))
    write(folder, "plain", cache("<", version=256))
    write(folder, "empty-ext", cache("<", ext=b""))
    write(folder, "empty-ext-beside.wav", cache("<", ext=b""))
    write(folder, "other-ext.aif", cache("<"))
    write(folder, "version300.wav", cache("<", version=300))
    write(folder, "header27.wav", cache("<")[:27])
    write(folder, "extension-cut.wav", cache("<")[:32])
    write(folder, "short-values.wav", cache("<", short=1))
    write(folder, "zero-entries.wav", cache("<", points=0, values=[]))
    write(folder, "wrong-magic.wav", cache("<", magic=0x0040179E))
    write(folder, "many-channels.wav", cache("<", channels=65, points=1, values=[(0, 0)] * 65))
    write(folder, "huge-count.wav", cache("<", channels=64, points=0x7FFFFFFF, values=[]))
    write(folder, "wrong-points.wav", cache("<", points=1, values=VALUES[:2]))
    # An overview stored inside a sample file, behind 100 bytes of its own.
    with open(os.path.join(folder, "inside.wav"), "wb") as f:
        f.write(b"R" * 100 + cache(">") + b"tail")


if __name__ == "__main__":
    main(sys.argv[1])
