#!/usr/bin/env python3
"""Builds Akai S1000/S3000 disk images, program files, MESA files and STS
programs for the Akai reader tests, from a JSON description, with struct.

    akai_disk.py disk SPEC.json OUT     a disk image (sparse where empty)

Disk description:
  {"sizes": [blocks of partition A, B, ...],
   "partitions": {"0": {"volumes": [VOLUME, ...], "fat": {"block": next}}}}
VOLUME: {"name": "VOLUME 1", "kind": 3, "dir": directory start block,
         "entries": [ENTRY, ...]}
ENTRY:  {"name": "PIANO", "type": 243, "blocks": [7, 8, 12, 13],
         optional "size" (directory size field; default: the object's
         length), "first" (first-block field; default blocks[0]), "sig"
         (signature word, default 806), "dirname" (name in the directory when
         it differs from the object's own), and one of
         "sample": {"frames": n, "rate": 44100, "seed": k, "s1000": bool},
         "program": {"keygroups": [[lo, hi, [zone names]], ...], "s1000": bool},
         "hex": raw object bytes}
"""
import json
import struct
import sys

SECTOR = 512
BLOCK = 8192
CHARS = "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ#+-."


def akai_name(text):
    text = (text + " " * 12)[:12]
    return bytes(CHARS.index(c) if c in CHARS else 0 for c in text)


def sample_words(frames, seed):
    # A deterministic, varied 16-bit signal.
    return [((i * 7919 + seed * 104729) % 65536) - 32768 for i in range(frames)]


def sample_object(name, spec):
    s1000 = spec.get("s1000", False)
    frames = spec["frames"]
    header = bytearray(150 if s1000 else 192)
    header[0] = 3                     # sample header id
    header[1] = 1                     # bandwidth 20 kHz
    header[2] = spec.get("key", 60)   # root key
    header[3:15] = akai_name(name)
    header[15] = 0x80                 # valid
    header[16] = 0                    # no loops
    header[19] = 2                    # play to end
    struct.pack_into("<I", header, 26, frames)
    struct.pack_into("<I", header, 30, 0)
    struct.pack_into("<I", header, 34, frames)
    struct.pack_into("<H", header, 138, spec.get("rate", 44100))
    data = struct.pack("<%dh" % frames, *sample_words(frames, spec.get("seed", 1)))
    return bytes(header) + data


def program_object(name, spec):
    s1000 = spec.get("s1000", False)
    stride = 150 if s1000 else 192
    groups = spec["keygroups"]
    out = bytearray(stride * (len(groups) + 1))
    out[0] = 1                        # program header id
    out[3:15] = akai_name(name)
    out[42] = len(groups)
    for k, group in enumerate(groups):
        at = stride * (k + 1)
        out[at] = 2                   # keygroup block id
        out[at + 3] = group[0]
        out[at + 4] = group[1]
        for z, sample in enumerate(group[2][:4]):
            zone = at + 34 + 24 * z
            out[zone:zone + 12] = akai_name(sample)
            out[zone + 12] = 0
            out[zone + 13] = 127
    if not s1000 and groups:
        out[150] = 0                  # the S3000 layout: no keygroup at 150
    return bytes(out)


def object_bytes(entry):
    if "sample" in entry:
        return sample_object(entry["name"], entry["sample"])
    if "program" in entry:
        return program_object(entry["name"], entry["program"])
    return bytes.fromhex(entry.get("hex", ""))


class Image:
    def __init__(self):
        self.pieces = {}

    def put(self, offset, data):
        self.pieces[offset] = bytes(data)

    def write(self, path):
        with open(path, "wb") as f:
            end = 0
            for offset in sorted(self.pieces):
                f.seek(offset)
                f.write(self.pieces[offset])
                end = max(end, offset + len(self.pieces[offset]))
            f.truncate(max(end, 35 * SECTOR))


def build_disk(spec, path):
    image = Image()
    sizes = spec["sizes"]
    table = bytearray(SECTOR)
    table[256] = len(sizes)
    for k, size in enumerate(sizes):
        struct.pack_into("<h", table, 258 + 2 * k, size)
    image.put(34 * SECTOR, table)
    for key, partition in spec.get("partitions", {}).items():
        index = int(key)
        start = 0
        for size in sizes[:index]:
            start += (size & ~0x7F) if size >= 0 else (size & ~0x7F)
        base = start * 16 * SECTOR
        header = bytearray(1802 + 15094)
        header[128:135] = b";4@AENJ"
        fat = {}
        for v, volume in enumerate(partition.get("volumes", [])):
            at = 202 + 16 * v
            header[at:at + 12] = akai_name(volume["name"])
            header[at + 12] = volume.get("kind", 3)
            struct.pack_into("<H", header, at + 14, volume["dir"])
            directory = bytearray(24 * SECTOR)
            for e, entry in enumerate(volume.get("entries", [])):
                data = object_bytes(entry)
                blocks = entry.get("blocks", [])
                d = 24 * e
                directory[d:d + 12] = akai_name(entry.get("dirname", entry["name"]))
                directory[d + 12:d + 16] = b"    "
                directory[d + 16] = entry["type"]
                size = entry.get("size", len(data))
                directory[d + 17:d + 20] = struct.pack("<I", size)[:3]
                struct.pack_into("<H", directory, d + 20, entry.get("first", blocks[0] if blocks else 0))
                struct.pack_into("<h", directory, d + 22, entry.get("sig", 806))
                for i, block in enumerate(blocks):
                    piece = data[i * BLOCK:(i + 1) * BLOCK]
                    if piece:
                        image.put(base + block * BLOCK, piece)
                    fat[block] = blocks[i + 1] if i + 1 < len(blocks) else 0xC000
            image.put(base + volume["dir"] * BLOCK, directory)
        for block, following in partition.get("fat", {}).items():
            fat[int(block)] = following
        for block, following in fat.items():
            if 0 <= block < 7547:
                struct.pack_into("<H", header, 1802 + 2 * block, following)
        image.put(base, header)
    image.write(path)


def main():
    kind, spec_path, out = sys.argv[1:4]
    with open(spec_path) as f:
        spec = json.load(f)
    if kind == "disk":
        build_disk(spec, out)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
