#!/usr/bin/env python3
# Writes the Drumagog sample sets of the tests into the folder given, laid
# out with struct (little-endian; the header is 36,579 bytes in both
# versions, the sample data follow it one after the other):
#   V1.gog      "Gog_v3.1": levels 32767, 10310, 0; 16-bit mono, 16-bit
#               stereo, 32-bit float mono
#   V2.gog      "Gog_v3.2": three velocity boundaries, layers 1, 2, 3; the
#               third sample 32-bit float stereo
#   V2One.gog   "Gog_v3.2": one boundary, layers 1 and 2
#   Many.gog    "Gog_v3.2": 62 short samples
#   Damaged.gog "Gog_v3.2": channel byte 0, layer 7 of 3, a good sample, data
#               past the end of the file; a negative boundary
#   Other.gog   another tag
# "make_gog.py seeds <folder>" writes V1.gog and V2.gog alone, as fuzz seeds.
import os
import struct
import sys

HEADER = 36579


def name_record(text):
    t = text.encode("latin-1")
    return bytes([len(t)]) + t + b" " * (30 - len(t))


def pcm16(frames, channels):
    return b"".join(struct.pack("<h", ((i * 331) % 30000) - 15000) for i in range(frames * channels))


FLOATS = [0.5, -0.25, 1.5, -2.0, 0.0000001, -1.0, 0.999999, 0.3]


def float32(frames, channels):
    return b"".join(struct.pack("<f", FLOATS[i % len(FLOATS)]) for i in range(frames * channels))


def version1(samples):
    """samples: (name, frames, channels, bits, level)"""
    b = bytearray(HEADER)
    b[0:8] = b"Gog_v3.1"
    b[366] = len(samples)
    data = b""
    for k, (nm, frames, ch, bits, level) in enumerate(samples):
        b[367 + 31 * k:367 + 31 * k + 31] = name_record(nm)
        struct.pack_into("<i", b, 1856 + 4 * k, frames * 2)
        struct.pack_into("<h", b, 2144 + 2 * k, level)
        b[2240 + k] = 1
        b[2336 + k] = bits
        b[2641 + k] = ch - 1
        struct.pack_into("<i", b, 2692 + 4 * k, 44100)
        data += float32(frames, ch) if bits == 32 else pcm16(frames, ch)
    # Version 1 data start at 5184, inside the header block.
    out = bytes(b[:5184]) + data
    return out + b"\0" * max(0, HEADER - len(out))


def version2(samples, boundaries, tag=b"Gog_v3.2", cut=0):
    """samples: (name, frames, channels, bits, layer, hand)"""
    b = bytearray(HEADER)
    b[0:8] = tag
    struct.pack_into("<hh", b, 366, len(samples), len(boundaries))
    for j, v in enumerate(boundaries):
        struct.pack_into("<f", b, 370 + 4 * j, v)
    data = b""
    for k, (nm, frames, ch, bits, layer, hand) in enumerate(samples):
        b[14306 + 31 * k:14306 + 31 * k + 31] = name_record(nm)
        struct.pack_into("<i", b, 26210 + 4 * k, frames * max(ch, 1))
        b[28514 + k] = layer
        struct.pack_into("<i", b, 29666 + 4 * k, 48000)
        b[31970 + k] = hand
        b[33506 + k] = ch
        b[33890 + k] = bits
        if ch:
            data += float32(frames, ch) if bits == 32 else pcm16(frames, ch)
    out = bytes(b) + data
    return out[:len(out) - cut] if cut else out


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


seeds = len(sys.argv) > 2 and sys.argv[1] == "seeds"
out = os.path.abspath(sys.argv[-1])
os.makedirs(out, exist_ok=True)
v1 = version1([("Kick", 40, 1, 16, 32767), ("Snare", 30, 2, 16, 10310), ("Hat", 8, 1, 32, 0)])
v2 = version2([("Soft", 20, 1, 16, 1, 0), ("Mid", 20, 1, 16, 2, 1), ("Loud", 8, 2, 32, 3, 2)],
              [0.0, 0.285714, 0.571429])
write(os.path.join(out, "V1.gog"), v1)
write(os.path.join(out, "V2.gog"), v2)
if seeds:
    sys.exit(0)
write(os.path.join(out, "V2One.gog"), version2([("A", 10, 1, 16, 1, 0), ("B", 10, 1, 16, 2, 0)], [0.5]))
write(os.path.join(out, "Many.gog"), version2([("S%d" % k, 4, 1, 16, 1, 0) for k in range(62)], [0.5]))
write(os.path.join(out, "Damaged.gog"),
      version2([("NoChannels", 10, 0, 16, 1, 0), ("BadLayer", 10, 1, 16, 7, 0), ("Good", 10, 1, 16, 2, 0),
                ("Cut", 10, 1, 16, 1, 0)], [0.0, -0.2, 0.6], cut=4))
write(os.path.join(out, "Other.gog"), version2([("A", 10, 1, 16, 1, 0)], [0.5], tag=b"Gog_v4.0"))
