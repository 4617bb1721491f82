#!/usr/bin/env python3
# Writes the Fantom sound files of the tests into the folder given:
#   FANTOM/fangsnd.svd   newer layout ("SVD4", little-endian tables)
#   FANTOM/other.svd     the same bytes (named otherwise)
#   FANTOM/FANGSND.SVD   the same bytes (a name compared case-sensitively)
#   OLD/old.svd          older layout (big-endian tables)
#   SMPL/0003.WAV, SMPL/0005.WAV  user samples (sox, with an "RLND" chunk)
#   SMPL/0009.WAV        an unreadable sample (a folder of that name)
# "make_svd.py seeds <folder>" writes the two sound files alone, as fuzz
# seeds.
import os
import struct
import subprocess
import sys

seeds = len(sys.argv) > 2 and sys.argv[1] == "seeds"
out = sys.argv[-1]

# Parameter id -> (first bit in the record, width).
PARAM = {
    6: (14, 1), 15: (71, 1), 24: (128, 1), 33: (185, 1),
    72: (138, 2), 74: (156, 16),
    133: (188, 2), 135: (206, 16), 137: (187, 1), 138: (249, 7),
    152: (309, 2), 154: (327, 16), 156: (308, 1), 157: (370, 7),
    232: (97, 7),
    377: (4, 2), 380: (15, 5), 420: (1, 5),
    429: (73, 2), 430: (73, 3), 431: (127, 7), 434: (19, 7), 474: (281, 3),
}


def bits(buf, base, first, width, value):
    for i in range(width):
        bit = (value >> (width - 1 - i)) & 1
        k = first + i
        byte = base + k // 8
        mask = 0x80 >> (k % 8)
        buf[byte] = (buf[byte] | mask) if bit else (buf[byte] & ~mask)


def param(buf, base, pid, value):
    first, width = PARAM[pid]
    bits(buf, base, first, width, value)


def name(buf, at, text, count):
    text = text.ljust(count)
    for j, c in enumerate(text[:count]):
        bits(buf, at, 7 * j, 7, ord(c))


def build(svd4):
    le = "<" if svd4 else ">"
    buf = bytearray(200000)
    buf[2:6] = b"SVD4" if svd4 else b"SVD3"
    for e in range(16):
        buf[16 + 16 * e: 20 + 16 * e] = b"CHK" + bytes([65 + e])
    cursor = [4096]

    def chunk(position, count, size):
        at = cursor[0]
        struct.pack_into(le + "I", buf, position, at)
        struct.pack_into(le + "II", buf, at, count, size)
        cursor[0] += 16 + count * size + 64
        return at

    pn, pl = (670, 16) if svd4 else (0, 12)
    rn, rl = (10936, 16) if svd4 else (0, 12)
    # Sample sets: 11 + 128 records.
    rec = 8 if svd4 else 6
    carry = 2 if svd4 else 3
    sets = chunk(232 if svd4 else 264, 2, 11 + 128 * rec)
    sset = lambda i: sets + 16 + i * (11 + 128 * rec)
    name(buf, sset(0), "Strings", 12)
    for k in range(128):
        struct.pack_into(">hh", buf, sset(0) + 11 + rec * k, carry, 5)
    name(buf, sset(1), "Edge", 12)
    for k in range(128):
        struct.pack_into(">hh", buf, sset(1) + 11 + rec * k, carry, 3 if k < 127 else 4)

    patches = chunk(56 if svd4 else 40, 4, 700)
    patch = lambda i: patches + 16 + i * 700

    def tone(p, t, group, wave):
        param(buf, p + 218, 6 + 9 * t, 1)
        param(buf, p + 250 + 99 * t, 72, group)
        param(buf, p + 250 + 99 * t, 74, wave)

    name(buf, patch(0) + pn, "INITIAL PATCH" if svd4 else "INIT PATCH", pl)
    tone(patch(0), 0, 2, 5)
    name(buf, patch(1) + pn, "Piano", pl)
    tone(patch(1), 0, 3, 1)
    tone(patch(1), 2, 1, 77)
    name(buf, patch(2) + pn, "Presets", pl)
    for t in range(4):
        tone(patch(2), t, 1, 10 + t)
    name(buf, patch(3) + pn, "INIT PATCH 2", pl)
    tone(patch(3), 1, 2, 3)
    # Names of programs under set parts are read at +0 of the entry.
    name(buf, patch(2), "Presets", 16)

    kits = chunk(72 if svd4 else 56, 1, 10960)
    kit = kits + 16
    name(buf, kit + rn, "Drums", rl)
    name(buf, kit, "Drums", 16)
    key = lambda k: kit + 176 + 122 * k

    def slot(k, n, group, wave, offset=0):
        param(buf, key(k), 137 + 19 * n, 1)
        param(buf, key(k), 133 + 19 * n, group)
        param(buf, key(k), 135 + 19 * n, wave)
        param(buf, key(k), 138 + 19 * n, offset)

    slot(0, 0, 2, 5)
    slot(1, 1, 3, 2, 4)        # record 4 + 64 - 68 = 0 of set 2: sample 3
    param(buf, key(1), 232, 64)
    slot(2, 0, 3, 2, 4)        # record 4 + 0 - 68 < 0: nothing
    slot(3, 0, 1, 321)
    slot(4, 0, 2, 9)           # the unreadable sample

    if svd4:
        studios = chunk(40, 2, 1160)
        st = lambda i: studios + 16 + i * 1160
        name(buf, st(0), "INIT STUDIO SET", 16)
        name(buf, st(1), "My Set", 16)

        def part(s, i, kind, program, preset=0, channel=0):
            p = s + 422 + 46 * i
            param(buf, p, 474, 1)
            bits(buf, p, 68, 4, kind)
            param(buf, p, 430, preset)
            param(buf, p, 434, program)
            param(buf, p, 431, channel)

        part(st(1), 0, 7, 3, 0, 5)
        part(st(1), 1, 6, 12, 1)
        part(st(1), 3, 6, 1, 0, 2)
        lives = chunk(24, 0, 570)
    else:
        chunk(24, 0, 1200)
    return bytes(buf[: cursor[0]])


def wav(path, title):
    raw = subprocess.run(["sox", "-n", "-t", "wav", "-b", "16", "-c", "1", "-r", "44100", "-", "synth", "0.01",
                          "sine", "440"], check=True, capture_output=True).stdout
    rlnd = title.encode("cp1252").ljust(16, b"\0")
    body = b"\0" * 12 + rlnd + b"\0" * 36
    chunk = b"RLND" + struct.pack("<I", len(body)) + body
    image = raw[:36] + chunk + raw[36:]
    image = image[:4] + struct.pack("<I", len(image) - 8) + image[8:]
    with open(path, "wb") as f:
        f.write(image)


if seeds:
    os.makedirs(out, exist_ok=True)
    for n, svd4 in (("newer.svd", True), ("older.svd", False)):
        with open(os.path.join(out, n), "wb") as f:
            f.write(build(svd4))
    sys.exit(0)
for d in ("FANTOM", "OLD", "SMPL", "smpl", "SMPL/0009.WAV"):
    os.makedirs(os.path.join(out, d), exist_ok=True)
new = build(True)
for n in ("fangsnd.svd", "other.svd", "FANGSND.SVD"):
    with open(os.path.join(out, "FANTOM", n), "wb") as f:
        f.write(new)
with open(os.path.join(out, "OLD", "old.svd"), "wb") as f:
    f.write(build(False))
wav(os.path.join(out, "SMPL", "0003.WAV"), "Edge Low")
wav(os.path.join(out, "SMPL", "0005.WAV"), "Violins")
wav(os.path.join(out, "smpl", "smpl0005.wav"), "Old Violins")
