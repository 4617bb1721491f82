#!/usr/bin/env python3
# Writes the DR-008 kits of the tests into the folder given:
#   Kit.dr8     pads of every kind, 123 embedded samples (index 1 a stereo
#               block of 100 frames, every other a mono block), external
#               samples under ext/
#   Broken.dr8  a layered pad claiming a million records, an embedded
#               record whose block lies past the end of the kit
# "make_dr8.py seeds <folder>" writes the two kits alone, as fuzz seeds.
import os
import struct
import sys
import wave

seeds = len(sys.argv) > 2 and sys.argv[1] == "seeds"
out = os.path.abspath(sys.argv[-1])
os.makedirs(os.path.join(out, "ext") if not seeds else out, exist_ok=True)

SINGLE_A, SINGLE_B, LAYERED, SILENT = 0xB7D433C1, 0x56368401, 0xC654BC01, 0xD8E21F41


def text(s, n=256):
    b = s.encode("cp1252")
    return b + b"\0" * (n - len(b))


def record(index, name, folder, location, low=None, high=None):
    r = struct.pack("<I", index) + text(name) + text(folder) + struct.pack("<I", location)
    if low is not None:
        r += struct.pack("<ii", low, high) + b"\0" * 8
    return r


def kit(pads, blocks):
    """pads: {pad index: (kind, block bytes or an offset)}; blocks: embedded
    sample blocks (one offset per index)."""
    body = bytearray(b"\0" * 17832)
    table = 17832 + 4 * len(blocks)
    body += b"\0" * (4 * len(blocks))
    struct.pack_into("<I", body, 17828, len(blocks))
    placed = {}
    for k, blk in enumerate(blocks):
        if isinstance(blk, int):
            struct.pack_into("<I", body, 17832 + 4 * k, blk)
            continue
        if id(blk) not in placed:
            placed[id(blk)] = len(body)
            body += blk
        struct.pack_into("<I", body, 17832 + 4 * k, placed[id(blk)])
    for i, (kind, data) in pads.items():
        at = 4 + 140 * i
        struct.pack_into("<I", body, at, kind)
        if isinstance(data, int):
            struct.pack_into("<i", body, at + 20, data)
        else:
            struct.pack_into("<i", body, at + 20, len(body))
            body += data
    return bytes(body)


def mono(frames):
    return struct.pack("<III", 0, 1, frames) + b"".join(struct.pack("<f", (i % 8) / 8.0) for i in range(frames))


def stereo(frames):
    left = [struct.pack("<f", 0.25)] * frames
    right = [struct.pack("<f", -0.5)] * frames
    return struct.pack("<III", 0, 2, frames) + b"".join(left) + b"".join(right)


def single(offset, rec):
    return b"\0" * offset + rec + b"\0" * 16


ext = os.path.join(out, "ext") + "/"
for n in () if seeds else ("a.wav", "b.wav"):
    with wave.open(ext + n, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"\0\0" * 64)

m = mono(50)
blocks = [m] * 123
blocks[1] = stereo(100)
layered = struct.pack("<IIII", 0, 0, 0, 5) + b"".join([
    record(0, "shared.wav", "emb", 3, 1, 64),
    record(0, "a.wav", ext, 0, 65, 127),
    record(0, "a.wav", ext, 0, 10, 20),
    record(0, "b.wav", ext, 0, 0, 127),
    record(122, "", "emb", 4, 0, 127),
])
pads = {
    0: (SINGLE_A, single(48, record(0, "", "emb", 4))),
    1: (LAYERED, layered),
    2: (SILENT, b"\0" * 64),
    3: (SINGLE_A, 0),
    4: (SINGLE_A, -5),
    5: (SINGLE_B, single(164, record(0, "b.wav", ext, 0))),
    95: (SINGLE_A, single(48, record(1, "stereo", "emb", 3))),
}
with open(os.path.join(out, "Kit.dr8"), "wb") as f:
    f.write(kit(pads, blocks))

# The layered block is placed last, so that one record is all the kit holds.
broken_pads = {
    1: (SINGLE_A, single(48, record(1, "gone", "emb", 3))),
    2: (SINGLE_A, 1 << 30),
    0: (LAYERED, struct.pack("<IIII", 0, 0, 0, 1000000) + record(0, "x", "emb", 3, 0, 127)),
}
with open(os.path.join(out, "Broken.dr8"), "wb") as f:
    f.write(kit(broken_pads, [mono(10), 1 << 30]))
