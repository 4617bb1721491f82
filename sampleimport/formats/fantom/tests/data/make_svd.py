#!/usr/bin/env python3
# Writes the Fantom sound files of the tests into the folder given:
#   FANTOM/fangsnd.svd   newer layout ("SVD4", little-endian tables)
#   FANTOM/other.svd     the same bytes (named otherwise)
#   FANTOM/FANGSND.SVD   the same bytes (a name compared case-sensitively)
#   FANTOM/window.svd    the same, patch "Duo" without velocity control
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
    # Patch entry: velocity control, matrix, tone-mix ranges.
    5: (12, 2), 330: (196, 1),
    7: (15, 7), 8: (22, 7), 9: (29, 7), 10: (36, 7), 11: (43, 7), 12: (50, 7), 13: (57, 7), 14: (64, 7),
    16: (72, 7), 17: (79, 7), 18: (86, 7), 19: (93, 7), 20: (100, 7), 21: (107, 7), 22: (114, 7), 23: (121, 7),
    234: (209, 7), 235: (216, 6), 236: (222, 7), 237: (229, 6), 238: (235, 7), 243: (268, 7), 244: (275, 6),
    245: (281, 7), 252: (327, 7), 253: (334, 6), 254: (340, 7),
    # Tone block.
    50: (0, 7), 53: (21, 5), 54: (26, 7), 55: (33, 5), 56: (38, 6), 78: (199, 6), 81: (217, 7), 82: (224, 7),
    95: (309, 6), 99: (332, 7), 102: (349, 7), 103: (356, 7), 104: (363, 7), 105: (370, 5), 119: (455, 7),
    120: (462, 7), 121: (469, 7), 122: (476, 5), 123: (481, 7), 124: (488, 7), 125: (495, 7), 126: (502, 7),
    127: (509, 7), 128: (516, 7), 129: (523, 7),
    270: (106, 2), 271: (108, 2), 274: (114, 2), 278: (122, 2),
    289: (545, 7), 291: (559, 5), 295: (574, 7), 296: (581, 7), 297: (588, 7), 298: (595, 7),
    302: (617, 7), 304: (631, 5), 308: (646, 7), 309: (653, 7), 310: (660, 7), 311: (667, 7),
    # Key block.
    141: (273, 7), 142: (280, 7), 143: (287, 7), 161: (401, 7), 162: (408, 7),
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


def build(svd4, window=False):
    le = "<" if svd4 else ">"
    buf = bytearray(200000)
    buf[2:6] = b"SVD4" if svd4 else b"SVD3"
    for e in range(16):
        buf[16 + 16 * e: 20 + 16 * e] = b"CHK" + bytes([65 + e])
    patch_entry = 2 if svd4 else 1
    buf[16 + 16 * patch_entry: 20 + 16 * patch_entry] = b"PATa"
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

    patches = chunk(56 if svd4 else 40, 5, 700)
    patch = lambda i: patches + 16 + i * 700

    def tone(p, t, group, wave):
        param(buf, p + 218, 6 + 9 * t, 1)
        param(buf, p + 250 + 99 * t, 72, group)
        param(buf, p + 250 + 99 * t, 74, wave)

    name(buf, patch(0) + pn, "INITIAL PATCH" if svd4 else "INIT PATCH", pl)
    tone(patch(0), 0, 2, 5)
    name(buf, patch(1) + pn, "Piano", pl)
    tone(patch(1), 0, 3, 1)
    param(buf, patch(1) + 218, 8, 127)
    param(buf, patch(1) + 218, 11, 1)
    param(buf, patch(1) + 218, 12, 127)
    name(buf, patch(1), "Piano", 16)
    tone(patch(1), 2, 1, 77)
    name(buf, patch(2) + pn, "Presets", pl)
    for t in range(4):
        tone(patch(2), t, 1, 10 + t)
    name(buf, patch(3) + pn, "INIT PATCH 2", pl)
    tone(patch(3), 1, 2, 3)
    # Names of programs under set parts are read at +0 of the entry.
    name(buf, patch(2), "Presets", 16)

    # "Duo": two tones on sample set 1 (one sample), split at key 60.
    duo = patch(4)
    name(buf, duo + pn, "Duo", pl)
    name(buf, duo, "Duo", 16)
    neutral = {102: 64, 103: 64, 104: 64, 105: 16, 95: 16, 99: 64, 120: 64, 121: 64, 122: 16, 81: 64, 82: 64,
               55: 16, 296: 64, 309: 64, 297: 64, 310: 64, 298: 64, 311: 64, 295: 64, 308: 64, 291: 16, 304: 16}
    for t, (lo, hi, vlo, vhi, level, track) in enumerate(((0, 59, 1, 100, 127, 32), (60, 127, 30, 127, 0, 0))):
        tone(duo, t, 3, 1)
        block = duo + 250 + 99 * t
        for pid, v in neutral.items():
            param(buf, block, pid, v)
        for k, v in enumerate((lo, hi, 0, 0, vlo, vhi, 0, 0)):
            param(buf, duo + 218, 7 + 9 * t + k, v)
        param(buf, block, 50, level)
        param(buf, block, 78, track)
        param(buf, block, 129, 100)
    block0 = duo + 250
    param(buf, block0, 102, 0)       # filter-envelope mod: amount -64
    param(buf, block0, 120, 127)     # attack by velocity: amount 63
    param(buf, duo, 5, 0 if window else 1)
    # Matrix slot 0: controller 1 to pan and to LFO 1 pitch depth, on tone 0
    # only; slot 1: a source without a target code, on both tones.
    param(buf, duo, 234, 1)
    param(buf, duo, 235, 5)
    param(buf, duo, 236, 100)
    param(buf, duo, 237, 9)
    param(buf, duo, 238, 80)
    param(buf, block0, 270, 1)
    param(buf, block0, 271, 1)
    param(buf, duo, 243, 104)
    param(buf, duo, 244, 2)
    param(buf, duo, 245, 100)
    param(buf, block0, 274, 1)
    param(buf, block0 + 99, 274, 1)
    # Slot 2: velocity window (destination 28) on tone 1.
    param(buf, duo, 252, 1)
    param(buf, duo, 253, 28)
    param(buf, duo, 254, 0)
    param(buf, block0 + 99, 278, 1)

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
    for k, n in ((0, 0), (1, 1)):
        param(buf, key(k), 142 + 19 * n, 1)
        param(buf, key(k), 143 + 19 * n, 127)
    param(buf, key(1), 232, 64)
    slot(2, 0, 3, 2, 4)        # record 4 + 0 - 68 < 0: nothing
    slot(3, 0, 1, 321)
    slot(4, 0, 2, 9)           # the unreadable sample
    slot(5, 0, 3, 1, 64)       # record 64 + 64 - 68 = 60 of set 1: sample 5
    param(buf, key(5), 232, 64)
    param(buf, key(5), 141, 127)
    param(buf, key(5), 142, 10)
    param(buf, key(5), 143, 90)

    if svd4:
        studios = chunk(40, 4, 1160)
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
        name(buf, st(2), "Two Channels", 16)
        part(st(2), 0, 7, 5, 0, 0)
        part(st(2), 1, 6, 1, 0, 2)
        name(buf, st(3), "Shared", 16)
        part(st(3), 0, 7, 5, 0, 1)
        part(st(3), 1, 6, 1, 0, 1)
        part(st(3), 2, 7, 2, 0, 4)
        part(st(3), 3, 7, 5, 0, 20)    # a channel past the sixteen: skipped
        lives = chunk(24, 0, 570)
    else:
        chunk(24, 0, 1200)
    return bytes(buf[: cursor[0]])


def wav(path, title, root):
    raw = subprocess.run(["sox", "-n", "-t", "wav", "-b", "16", "-c", "1", "-r", "44100", "-", "synth", "0.01",
                          "sine", "440"], check=True, capture_output=True).stdout
    # The "RLND" body: the name at 12, the start, loop and end points at
    # 28 (441 frames, no loop: mode 1 at 187), the root key at 189.
    body = bytearray(190)
    body[12:28] = title.encode("cp1252").ljust(16, b"\0")
    struct.pack_into("<IIII", body, 28, 0, 0, 440, 440)
    body[187] = 1
    body[189] = root
    body = bytes(body)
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
with open(os.path.join(out, "FANTOM", "window.svd"), "wb") as f:
    f.write(build(True, window=True))
with open(os.path.join(out, "OLD", "old.svd"), "wb") as f:
    f.write(build(False))
wav(os.path.join(out, "SMPL", "0003.WAV"), "Edge Low", 64)
wav(os.path.join(out, "SMPL", "0005.WAV"), "Violins", 60)
wav(os.path.join(out, "smpl", "smpl0005.wav"), "Old Violins", 60)
