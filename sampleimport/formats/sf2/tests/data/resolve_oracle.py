#!/usr/bin/env python3
"""Effective generators of every preset zone x instrument zone of a bank,
written from the SoundFont 2.04 text (sections 7 and 8, 9.4).

Usage: resolve_oracle.py BANK

Prints "globals <preset global zones> <instrument global zones>", then one
line per pair: "<preset zone bag> <instrument zone bag> <59 values>".

Rules: an instrument zone starts from the defaults; its instrument's global
zone and then the zone itself set values (the local one wins). Preset
generators are offsets: the preset's global zone, then its local zone (the
local one wins), added to the instrument's values. Preset level ignores the
sample offsets (0-4, 12, 45, 50), keynum and velocity (46, 47), sampleModes,
exclusiveClass, overridingRootKey (54, 57, 58), the ranges and the links
(41, 43, 44, 53). Unused (14, 18-20) and reserved (42, 49, 55) generators and
operators above 58 are ignored. A zone is global when it is the first and
its last generator is not the link (53 instrument level, 41 preset level);
any other zone without its link is ignored. The sum is clamped to the
generator's range where it has both limits and is not -1 (nor
exclusiveClass 0, which means no class).
"""
import struct
import sys

N = None
TABLE = [  # default, minimum, maximum
    (0, 0, N), (0, N, 0), (0, N, N), (0, N, N), (0, 0, N), (0, -12000, 12000), (0, -12000, 12000),
    (0, -12000, 12000), (13500, 1500, 13500), (0, 0, 960), (0, -12000, 12000), (0, -12000, 12000), (0, N, 0),
    (0, -960, 960), (0, 0, 0), (0, 0, 1000), (0, 0, 1000), (0, -500, 500), (0, 0, 0), (0, 0, 0), (0, 0, 0),
    (-12000, -12000, 5000), (0, -16000, 4500), (-12000, -12000, 5000), (0, -16000, 4500), (-12000, -12000, 5000),
    (-12000, -12000, 8000), (-12000, -12000, 5000), (-12000, -12000, 8000), (0, 0, 1000), (-12000, -12000, 8000),
    (0, -1200, 1200), (0, -1200, 1200), (-12000, -12000, 5000), (-12000, -12000, 8000), (-12000, -12000, 5000),
    (-12000, -12000, 8000), (0, 0, 1440), (-12000, -12000, 8000), (0, -1200, 1200), (0, -1200, 1200), (0, N, N),
    (0, N, N), (0x7F00, N, N), (0x7F00, N, N), (0, N, N), (-1, 0, 127), (-1, 1, 127), (0, 0, 1440), (0, N, N),
    (0, N, N), (0, -120, 120), (0, -99, 99), (0, N, N), (0, N, N), (0, N, N), (100, 0, 1200), (0, 1, 127),
    (-1, 0, 127),
]
UNUSED = {14, 18, 19, 20, 42, 49, 55}
NOT_AT_PRESET = {0, 1, 2, 3, 4, 12, 45, 46, 47, 50, 54, 57, 58, 41, 43, 44, 53}


def chunks(f):
    """The sub-chunks of the "pdta" list, found by walking the RIFF form."""
    f.seek(0, 2)
    length = f.tell()
    pos = 12
    while pos + 12 <= length:
        f.seek(pos)
        tag, size = struct.unpack("<4sI", f.read(8))
        if tag == b"LIST" and f.read(4) == b"pdta":
            body = f.read(size - 4)
            found, at = {}, 0
            while at + 8 <= len(body):
                sub, sub_size = struct.unpack_from("<4sI", body, at)
                found[sub.decode("latin-1")] = body[at + 8:at + 8 + sub_size]
                at += 8 + sub_size + (sub_size & 1)
            return found
        pos += 8 + size + (size & 1)
    raise SystemExit("no pdta list")


def zones(headers, size, bag_offset, bags, gens):
    count = len(headers) // size
    out = []
    for h in range(count - 1):
        first = struct.unpack_from("<H", headers, h * size + bag_offset)[0]
        last = struct.unpack_from("<H", headers, (h + 1) * size + bag_offset)[0]
        zs = []
        for z in range(first, last):
            g0 = struct.unpack_from("<H", bags, 4 * z)[0]
            g1 = struct.unpack_from("<H", bags, 4 * z + 4)[0]
            zs.append((z, [struct.unpack_from("<Hh", gens, 4 * g) for g in range(g0, g1)]))
        out.append(zs)
    return out


def split(zone_list, link):
    """(global generators or None, [(bag, generators, link amount)])."""
    glob, local = None, []
    for i, (bag, gens) in enumerate(zone_list):
        if gens and gens[-1][0] == link:
            local.append((bag, gens, gens[-1][1] & 0xFFFF))
        elif i == 0:
            glob = gens
    return glob, local


def main(path):
    with open(path, "rb") as f:
        c = chunks(f)
    presets = zones(c["phdr"], 38, 24, c["pbag"], c["pgen"])
    instruments = zones(c["inst"], 22, 20, c["ibag"], c["igen"])
    preset_globals = sum(1 for p in presets if split(p, 41)[0] is not None)
    instrument_globals = sum(1 for i in instruments if split(i, 53)[0] is not None)
    print("globals", preset_globals, instrument_globals)
    for p in presets:
        pglob, plocal = split(p, 41)
        for pbag, pgens, inst in plocal:
            if inst >= len(instruments):
                continue
            iglob, ilocal = split(instruments[inst], 53)
            for ibag, igens, _ in ilocal:
                values = [t[0] for t in TABLE]
                for op, amount in (iglob or []) + igens:
                    if op < 59 and op != 41 and op not in UNUSED:
                        values[op] = amount
                offsets = [0] * 59
                for op, amount in (pglob or []) + pgens:
                    if op < 59 and op not in UNUSED and op not in NOT_AT_PRESET:
                        offsets[op] = amount
                result = []
                for op in range(59):
                    v = values[op] + offsets[op]
                    lo, hi = TABLE[op][1], TABLE[op][2]
                    # exclusiveClass 0 is "no class", not a value below its range.
                    if lo is not None and hi is not None and v != -1 and not (op == 57 and v == 0):
                        v = min(max(v, lo), hi)
                    result.append(v)
                print(pbag, ibag, " ".join(map(str, result)))


if __name__ == "__main__":
    main(sys.argv[1])
