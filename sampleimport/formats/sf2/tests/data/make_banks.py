#!/usr/bin/env python3
"""Writes the small SoundFont 2 banks the SoundFont import tests read.

Usage: make_banks.py OUTPUT_FOLDER

Each bank is laid out as the SoundFont 2.04 text describes it: a RIFF form
"sfbk" with the lists INFO, sdta ("smpl", optionally "sm24") and pdta (phdr,
pbag, pmod, pgen, inst, ibag, imod, igen, shdr, each with its terminal
record). Sample point i of sample k is ((k + 1) * 1000 + 7 * i) as a signed
16-bit value, its sm24 byte (k * 31 + i) & 0xFF.
"""
import os
import struct
import sys


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def lst(kind, body):
    return chunk(b"LIST", kind + body)


def point(k, i):
    return (((k + 1) * 1000 + 7 * i + 32768) & 0xFFFF) - 32768


def name20(text):
    return text.encode("latin-1")[:20].ljust(20, b"\0")


def gen_record(op, amount):
    if isinstance(amount, tuple):
        return struct.pack("<HBB", op, amount[0], amount[1])
    return struct.pack("<Hh", op, amount)


def zones_chunks(headers, header_size, pack_header):
    """headers: list of (name, extra, zones); zones: list of generator lists."""
    hdr, bag, gen = b"", b"", b""
    bag_index, gen_index = 0, 0
    for name, extra, zones in headers:
        hdr += pack_header(name, extra, bag_index)
        for zone in zones:
            bag += struct.pack("<HH", gen_index, 0)
            for op, amount in zone:
                gen += gen_record(op, amount)
                gen_index += 1
            bag_index += 1
    hdr += pack_header("EOP" if header_size == 38 else "EOI", None, bag_index)
    bag += struct.pack("<HH", gen_index, 0)
    gen += struct.pack("<HH", 0, 0)
    return hdr, bag, gen


def write_bank(path, samples, instruments, presets, ifil=(2, 1), sm24=False, raw_phdr=None, raw_ibag=None,
               drop=(), no_sdta=False):
    smpl = bytearray()
    low = bytearray()
    shdr = b""
    position = 0
    for k, s in enumerate(samples):
        n = s.get("points", 64)
        start = s.get("start", position)
        end = s.get("end", start + n)
        total = s.get("data_end", max(end, start + n))
        while position < total:
            i = position - start
            smpl += struct.pack("<h", point(k, i) if 0 <= i < n else 0)
            low.append((k * 31 + i) & 0xFF if 0 <= i < n else 0)
            position += 1
        for _ in range(46):
            smpl += b"\0\0"
            low.append(0)
            position += 1
        loop_start = s.get("loop_start", start + 8)
        loop_end = s.get("loop_end", start + n - 8)
        shdr += name20(s["name"]) + struct.pack(
            "<IIIIIBbHH", start, end, loop_start, loop_end, s.get("rate", 22050), s.get("pitch", 60),
            s.get("correction", 0), s.get("link", 0), s.get("type", 1))
    shdr += name20("EOS") + bytes(26)

    phdr, pbag, pgen = zones_chunks(
        [(p["name"], p.get("program", i), p["zones"]) for i, p in enumerate(presets)], 38,
        lambda name, program, bag: name20(name) + struct.pack("<HHHIII", program or 0, 0, bag, 0, 0, 0))
    if raw_phdr is not None:
        phdr = raw_phdr
    inst, ibag, igen = zones_chunks(
        [(i["name"], None, i["zones"]) for i in instruments], 22,
        lambda name, _, bag: name20(name) + struct.pack("<H", bag))
    if raw_ibag is not None:
        ibag = raw_ibag

    info = chunk(b"ifil", struct.pack("<HH", *ifil)) + chunk(b"isng", b"EMU8000\0") + chunk(b"INAM", b"Test\0\0")
    sdta = chunk(b"smpl", bytes(smpl))
    if sm24:
        sdta += chunk(b"sm24", bytes(low))
    parts = [(b"phdr", phdr), (b"pbag", pbag), (b"pmod", bytes(10)), (b"pgen", pgen), (b"inst", inst),
             (b"ibag", ibag), (b"imod", bytes(10)), (b"igen", igen), (b"shdr", shdr)]
    pdta = b"".join(chunk(tag, data) for tag, data in parts if tag not in drop)
    body = b"sfbk" + lst(b"INFO", info) + (b"" if no_sdta else lst(b"sdta", sdta)) + lst(b"pdta", pdta)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


SAMPLE = 53
INSTRUMENT = 41
KEYS = 43
VELOCITIES = 44


def one(sample=0, *generators):
    return list(generators) + [(SAMPLE, sample)]


def main(out):
    os.makedirs(out, exist_ok=True)
    mono = [{"name": "Mono", "points": 100}]

    # The points of one sample header.
    write_bank(os.path.join(out, "points.sf2"),
               [{"name": "Points", "start": 1000, "end": 5000, "points": 4000, "loop_start": 900,
                 "loop_end": 6000, "type": 4}],
               [{"name": "I", "zones": [one()]}], [{"name": "P", "zones": [[(INSTRUMENT, 0)]]}])

    # Generator resolution.
    write_bank(os.path.join(out, "resolve.sf2"),
               mono + [{"name": "Rom", "points": 10, "type": 0x8001}],
               [{"name": "GlobalAttack", "zones": [[(34, -7000)], one(0, (34, -1000))]},
                {"name": "Sustain", "zones": [one(0, (37, 300))]},
                {"name": "Plain", "zones": [one()]},
                {"name": "Limits", "zones": [one(0, (KEYS, (0, 63)), (0, 10), (4, 2), (8, 1000)),
                                             one(0, (KEYS, (64, 127)), (0, -5))]}],
               [{"name": "Attack", "zones": [[(34, 500), (INSTRUMENT, 0)]]},
                {"name": "Sustain", "zones": [[(37, 100), (INSTRUMENT, 1)]]},
                {"name": "Cutoff", "zones": [[(8, -2400), (INSTRUMENT, 2)]]},
                {"name": "Pan", "zones": [[(17, 300)],
                                          [(17, 200), (0, 100), (0x0135, 1), (58, 30), (INSTRUMENT, 2)]]},
                {"name": "Limits", "zones": [[(INSTRUMENT, 3)]]}])

    # Layers of the zone table.
    full = one()
    write_bank(os.path.join(out, "layers.sf2"),
               mono + [{"name": "Rom", "points": 10, "type": 0x8001}],
               [{"name": "Three", "zones": [full, full, full]},
                {"name": "Seventeen", "zones": [full] * 17},
                {"name": "Global", "zones": [[(17, 100)], one(0, (KEYS, (0, 60))), one(0, (KEYS, (61, 127)))]},
                {"name": "KeyFirstGlobal", "zones": [[(KEYS, (0, 127)), (17, 50)], one()]},
                {"name": "NoSample", "zones": [one(), [(17, 10)]]},
                {"name": "Rom", "zones": [one(1)]}],
               [{"name": n, "zones": [[(INSTRUMENT, i)]]}
                for i, n in enumerate(["Three", "Seventeen", "Global", "KeyFirstGlobal", "NoSample", "Rom"])])

    # Zone translation: one instrument zone per case, keys 10 apart.
    cases = [[(8, 13500), (9, 500), (11, 2000), (26, -1200)], [(8, 6900)], [(8, 8100)], [(48, 150)],
             [(37, 1440)], [(37, 0)], [(38, 0)], [(17, 400), (54, 1)], [(54, 2)], [(3, -120)],
             [(7, 1191), (26, -8857), (28, -4604), (29, 1000)], [(8, 9377), (11, 3375)]]
    write_bank(os.path.join(out, "zones.sf2"),
               [{"name": "Mono", "points": 200, "loop_start": 50, "loop_end": 150},
                {"name": "Left", "points": 100, "type": 4, "link": 2},
                {"name": "Right", "points": 100, "type": 2, "link": 1}],
               [{"name": "Cases", "zones": [one(0, (KEYS, (10 * i, 10 * i + 9)), *g)
                                            for i, g in enumerate(cases)]},
                {"name": "Stereo", "zones": [one(1, (17, -500)), one(2, (17, 500))]},
                {"name": "Velocity", "zones": [one(0, (VELOCITIES, (1, 1))), one(0, (VELOCITIES, (2, 127)))]}],
               [{"name": "Cases", "zones": [[(INSTRUMENT, 0)]]},
                {"name": "Stereo", "zones": [[(INSTRUMENT, 1)]]},
                {"name": "Velocity", "zones": [[(INSTRUMENT, 2)]]}])

    # Conversion: three presets over five samples.
    write_bank(os.path.join(out, "convert.sf2"),
               [{"name": "Kick", "points": 300}, {"name": "Snare", "points": 200},
                {"name": "Pad L", "points": 120, "type": 4, "link": 3},
                {"name": "Pad R", "points": 120, "type": 2, "link": 2},
                {"name": "Lone(L)", "points": 90, "type": 4, "link": 0}],
               [{"name": "Whole", "zones": [one(0)]},
                {"name": "Split", "zones": [one(0, (VELOCITIES, (0, 63))), one(1, (VELOCITIES, (64, 127)))]},
                {"name": "Wide", "zones": [one(2, (17, -500)), one(3, (17, 500)), one(4, (KEYS, (0, 20)), (17, -500))]}],
               [{"name": "One", "zones": [[(17, 100)], [(INSTRUMENT, 0)]]},
                {"name": "Split", "zones": [[(INSTRUMENT, 1)]]},
                {"name": "Wide/Pad", "zones": [[(INSTRUMENT, 2)]]}])

    # Two mono halves named as a pair whose loops differ.
    write_bank(os.path.join(out, "loose.sf2"),
               [{"name": "Str L", "points": 80}, {"name": "Str R", "points": 80, "loop_start": 20}],
               [{"name": "I", "zones": [one(0), one(1)]}], [{"name": "P", "zones": [[(INSTRUMENT, 0)]]}])

    # A pair listed right half first, and a sample whose end lies past "smpl".
    write_bank(os.path.join(out, "awkward.sf2"),
               [{"name": "Bell R", "points": 40, "type": 2, "link": 1},
                {"name": "Bell L", "points": 40, "type": 4, "link": 0},
                {"name": "Past", "start": 10, "end": 100000, "points": 0, "data_end": 0}],
               [{"name": "I", "zones": [one(0), one(1), one(2)]}], [{"name": "P", "zones": [[(INSTRUMENT, 0)]]}])

    # Loops in the sample files: only for samples every zone plays looped
    # (sampleModes 1 or 3, the zone's own or its instrument's global one).
    write_bank(os.path.join(out, "loops.sf2"),
               [{"name": "Looped", "points": 200}, {"name": "Once", "points": 200},
                {"name": "Mixed", "points": 200}, {"name": "Global", "points": 200}],
               [{"name": "Zones", "zones": [one(0, (KEYS, (0, 31)), (54, 1)), one(1, (KEYS, (32, 63))),
                                            one(2, (KEYS, (64, 95)), (54, 3)), one(2, (KEYS, (96, 127)), (54, 2))]},
                {"name": "Global", "zones": [[(54, 3)], one(3)]}],
               [{"name": "Zones", "zones": [[(54, 0), (INSTRUMENT, 0)]]}, {"name": "Global", "zones": [[(INSTRUMENT, 1)]]}])

    # Two presets whose file names would be equal.
    write_bank(os.path.join(out, "twins.sf2"), mono, [{"name": "I", "zones": [one()]}],
               [{"name": "Twin", "zones": [[(INSTRUMENT, 0)]]}, {"name": "Twin", "zones": [[(INSTRUMENT, 0)]]}])

    # Names, pitch and depth of extracted samples.
    named = [{"name": "Drum"}, {"name": "DRUM"}, {"name": ""}, {"name": "<>|?"}, {"name": "High", "pitch": 255},
             {"name": "Tuned", "pitch": 200, "correction": -21}]
    write_bank(os.path.join(out, "names.sf2"), named, [{"name": "I", "zones": [one()]}],
               [{"name": "P", "zones": [[(INSTRUMENT, 0)]]}])
    write_bank(os.path.join(out, "deep.sf2"), mono, [{"name": "I", "zones": [one()]}],
               [{"name": "P", "zones": [[(INSTRUMENT, 0)]]}], ifil=(2, 4), sm24=True)
    write_bank(os.path.join(out, "deep_old.sf2"), mono, [{"name": "I", "zones": [one()]}],
               [{"name": "P", "zones": [[(INSTRUMENT, 0)]]}], ifil=(2, 1), sm24=True)

    # Rates no sample file can state, between two that convert.
    write_bank(os.path.join(out, "rates.sf2"),
               [{"name": "Before"}, {"name": "Huge", "rate": 0x40000000}, {"name": "Zero", "rate": 0},
                {"name": "After", "rate": 768000}],
               [{"name": "I", "zones": [one()]}], [{"name": "P", "zones": [[(INSTRUMENT, 0)]]}])

    # Damaged banks. Sample data that end past "smpl" for one preset of
    # two; instrument bags whose generator indexes are all 0 (no zone of
    # any instrument names a sample); a bank without "igen"; one without
    # its sample data list.
    two = [{"name": "Good", "points": 100}, {"name": "Past", "start": 10, "end": 100000, "points": 0, "data_end": 0}]
    pair = [{"name": "Good", "zones": [one(0)]}, {"name": "Past", "zones": [one(1)]}]
    write_bank(os.path.join(out, "damaged_ends.sf2"), two, pair,
               [{"name": "Fine", "zones": [[(INSTRUMENT, 0)]]}, {"name": "Broken", "zones": [[(INSTRUMENT, 1)]]}])
    both = [{"name": "Good", "points": 100}, {"name": "Also", "points": 100}]
    alike = [{"name": "A", "zones": [one(0)]}, {"name": "B", "zones": [one(1)]}]
    presets = [{"name": "Lost", "zones": [[(INSTRUMENT, 0)]]}, {"name": "Gone", "zones": [[(INSTRUMENT, 1)]]}]
    write_bank(os.path.join(out, "damaged_bags.sf2"), both, alike, presets, raw_ibag=bytes(12))
    write_bank(os.path.join(out, "damaged_chunks.sf2"), both, alike, presets, drop=(b"igen",))
    write_bank(os.path.join(out, "damaged_data.sf2"), both, alike, presets, no_sdta=True)
    # A file that ends inside its last sample header: "Whole" plays a sample
    # whose header is there, "Split" one of those and one that is lost.
    three = [{"name": "Good", "points": 100}, {"name": "Also", "points": 100}, {"name": "Late", "points": 100}]
    cut = os.path.join(out, "damaged_cut.sf2")
    write_bank(cut, three, [{"name": "A", "zones": [one(0)]}, {"name": "B", "zones": [one(0, (KEYS, (0, 63))),
                                                                                   one(2, (KEYS, (64, 127)))]}],
               [{"name": "Whole", "zones": [[(INSTRUMENT, 0)]]}, {"name": "Split", "zones": [[(INSTRUMENT, 1)]]}])
    with open(cut, "r+b") as f:
        f.truncate(os.path.getsize(cut) - 46 - 26)

    # Listing: a terminal preset record alone; two instruments sharing a sample.
    write_bank(os.path.join(out, "empty.sf2"), mono, [{"name": "I", "zones": [one()]}], [],
               raw_phdr=name20("EOP") + bytes(18))
    write_bank(os.path.join(out, "shared.sf2"), mono + [{"name": "Other"}],
               [{"name": "A", "zones": [one(0)]}, {"name": "B", "zones": [one(0), one(1)]}],
               [{"name": "Both", "zones": [[(INSTRUMENT, 0)], [(INSTRUMENT, 1)]]}])


if __name__ == "__main__":
    main(sys.argv[1])
