#!/usr/bin/python3
"""Writes a tiny SoundFont 2 file with known bytes, whole or damaged.

    tiny_sf2.py OUT.sf2 [whole|truncated|long-chunk|odd-records|bag-beyond|no-pdta]

One preset ("Tiny", bank 0, program 5) with a global zone (fine tune +3)
and one zone on keys 40-90 playing instrument 0. Instrument 0 ("TinyInst")
has a global zone (fine tune +10, loop continuous) and four zones:
  A keys 0-59 on sample 0 (pitch 60, correction -5, loop 150..350 in a
    sample at 100..600, so 50..250 relative)
  B keys 60-127, root key 72 of its own, coarse tune +1, no loop, on
    sample 1 (at 1000..1400, pitch 255, correction +7)
  C keys 100-127 on sample 0: outside the preset's keys, so not played
  D velocities 64-127 on sample 2 (pitch 255 without a root key of its own:
    key 60; correction 0; loop until release 2020..2100 at 2000..2200, so
    20..100)
Sample data is silence; only the preset data matters here.
"""

import struct
import sys


def chunk(cid, body):
    pad = b"\0" if len(body) & 1 else b""
    return cid + struct.pack("<I", len(body)) + body + pad


def name20(text):
    return text.encode("latin-1").ljust(20, b"\0")


def gen(op, amount):
    return struct.pack("<Hh", op, amount)


def gen_range(op, lo, hi):
    return struct.pack("<HBB", op, lo, hi)


def build(variant):
    # Preset: global zone, then one zone naming instrument 0; terminal "EOP".
    # The preset's attack (+1,200 timecents) adds to every zone's.
    pgen = [gen(52, 3), gen(34, 1200), gen_range(43, 40, 90), gen(41, 0), gen(0, 0)]
    pbag = [struct.pack("<HH", 0, 0), struct.pack("<HH", 2, 0), struct.pack("<HH", 4, 0)]
    phdr = [name20("Tiny") + struct.pack("<HHHIII", 5, 0, 0, 0, 0, 0),
            name20("EOP") + struct.pack("<HHHIII", 0, 0, 2, 0, 0, 0)]
    igen = [
        gen(52, 10), gen(54, 1), gen(34, -1200),                   # global
        gen_range(43, 0, 59), gen(38, 0), gen(53, 0),              # A
        gen_range(43, 60, 127), gen(58, 72), gen(51, 1), gen(54, 0),
        gen(37, 200), gen(8, 7200), gen(53, 1),                    # B
        gen_range(43, 100, 127), gen(53, 0),                       # C
        gen_range(44, 64, 127), gen(54, 3), gen(53, 2),            # D
        gen(0, 0),                                                 # terminal
    ]
    ibag_starts = [0, 3, 6, 13, 15, 18]
    if variant == "bag-beyond":
        ibag_starts[3] = 99
    ibag = [struct.pack("<HH", g, 0) for g in ibag_starts]
    inst = [name20("TinyInst") + struct.pack("<H", 0), name20("EOI") + struct.pack("<H", 5)]
    shdr = [
        name20("SmpA") + struct.pack("<IIIIIBbHH", 100, 600, 150, 350, 22050, 60, -5, 0, 1),
        name20("SmpB") + struct.pack("<IIIIIBbHH", 1000, 1400, 1100, 1300, 44100, 255, 7, 0, 1),
        name20("SmpC") + struct.pack("<IIIIIBbHH", 2000, 2200, 2020, 2100, 48000, 255, 0, 0, 1),
        name20("EOS") + struct.pack("<IIIIIBbHH", 0, 0, 0, 0, 0, 0, 0, 0, 0),
    ]
    mods = struct.pack("<HHhHH", 0, 0, 0, 0, 0)
    parts = [(b"phdr", b"".join(phdr)), (b"pbag", b"".join(pbag)), (b"pmod", mods), (b"pgen", b"".join(pgen)),
             (b"inst", b"".join(inst)), (b"ibag", b"".join(ibag)), (b"imod", mods), (b"igen", b"".join(igen)),
             (b"shdr", b"".join(shdr))]
    if variant == "odd-records":
        parts[7] = (b"igen", parts[7][1] + b"\0\0")
    body = b"".join(chunk(c, b) for c, b in parts)
    if variant == "long-chunk":
        # The last sub-chunk claims 200 bytes more than the list holds.
        shdr_body = parts[8][1]
        body = body[:-len(shdr_body) - 8] + b"shdr" + struct.pack("<I", len(shdr_body) + 200) + shdr_body
    info = chunk(b"LIST", b"INFO" + chunk(b"ifil", struct.pack("<HH", 2, 1)))
    sdta = chunk(b"LIST", b"sdta" + chunk(b"smpl", b"\0" * 2 * 2300))
    pdta = chunk(b"LIST", b"pdta" + body)
    lists = info + sdta + (b"" if variant == "no-pdta" else pdta)
    data = b"RIFF" + struct.pack("<I", 4 + len(lists)) + b"sfbk" + lists
    if variant == "truncated":
        data = data[:len(data) - 60]
    return data


def main():
    variant = sys.argv[2] if len(sys.argv) > 2 else "whole"
    with open(sys.argv[1], "wb") as f:
        f.write(build(variant))


if __name__ == "__main__":
    main()
