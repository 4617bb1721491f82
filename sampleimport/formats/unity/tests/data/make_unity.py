#!/usr/bin/env python3
# Writes a Unity DS-1 bank laid out with struct (every number big-endian):
#   make_unity.py <description.json> <out.uds>
#   make_unity.py two-programs <out.uds>   a third-version-without-"EWBR"
#                                          bank of two programs over sox-made
#                                          samples (the round trip's source)
# and prints where it put the programs, multisamples and sample records, one
# line each ("programs 24 1460", ...), then "variant v".
#
# A description (every key optional):
#   {"tag": "bank", "stored": 3, "ewbr": false,
#    "programs": [{"name", "header_byte1", "mono", "voices", "bend",
#                  "transpose", "coarse", "fine", "pan", "level", "glide",
#                  "glide_time", "glide_time2",
#                  "osc": [{"text", "ms", "vel_mode", "coarse", "fine",
#                           "pan_on", "pan", "level"}, {...}],
#                  "filters": [{"on", "type", "osc1", "osc2", "cutoff",
#                               "param"}, {...}],
#                  "routings": [[source, destination, amount], ...],
#                  "modulators": [{"tag", "attack", "decay", "sustain",
#                                  "release", "delay", "wave", "rate"}],
#                  "effects1": ["comp", ...], "effects2": ["reve", ...]}],
#    "multisamples": [{"name", "zones": [{"name", "sample", "low", "high",
#                      "vlo", "vhi", "root", "tune", "one_shot", "mute",
#                      "pan", "level"}]}],
#    "samples": [{"name", "rate", "fine", "channels", "bits", "frames",
#                 "loop_start", "loop_end", "wav"}]}
# A sample's data is the sox-made WAV file named by "wav" (16-bit), else a
# ramp of "frames" x "channels" words.
import json
import os
import struct
import subprocess
import sys
import tempfile
import wave

EFFECT_LENGTHS = {"comp": 48, "pare": 32, "flan": 48, "shel": 40, "chor": 48, "phas": 48, "mtch": 80,
                  "pitc": 28, "idel": 54, "over": 48, "dist": 40, "degr": 24, "gdel": 60, "refl": 40,
                  "reve": 48}


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def s16(v):
    return struct.pack(">h", v)


def f64(v):
    return struct.pack(">d", v)


def counted(text):
    b = text.encode("cp1252")
    return u32(len(b)) + b + (b"\0" if len(b) % 2 else b"")


def tag(t):
    return t.encode("ascii")[:4].ljust(4, b"\0")


def header(p, variant):
    size = {1: 56, 3: 592}.get(variant, 596)
    h = bytearray(size)
    h[1] = p.get("header_byte1", 1)
    struct.pack_into(">h", h, 2, p.get("mono", 0))
    if variant == 1:
        return bytes(h)
    j = -4 if h[1] == 0 or variant == 3 else 0
    struct.pack_into(">I", h, 528, p.get("voices", 0) & 0xFFFFFFFF)
    struct.pack_into(">I", h, 532, p.get("bend", 0) & 0xFFFFFFFF)
    struct.pack_into(">I", h, 536, p.get("transpose", 0) & 0xFFFFFFFF)
    struct.pack_into(">I", h, j + 540, p.get("coarse", 0) & 0xFFFFFFFF)
    struct.pack_into(">I", h, j + 544, p.get("fine", 0) & 0xFFFFFFFF)
    if p.get("pan") is not None:
        struct.pack_into(">d", h, j + 560, p["pan"])
    if p.get("level") is not None:
        struct.pack_into(">d", h, j + 568, p["level"])
    struct.pack_into(">h", h, j + 580, p.get("glide", 0))
    struct.pack_into(">d", h, j + 584, p.get("glide_time", 0.0))
    if size >= j + 600:
        struct.pack_into(">d", h, j + 592, p.get("glide_time2", 0.0))
    return bytes(h)


def oscillator(o, second, variant):
    block = bytearray((56 if variant == 1 else 64) + (8 if second else 0))
    struct.pack_into(">I", block, 0, o.get("ms", 0))
    block[5] = o.get("pan_on", 0)
    struct.pack_into(">h", block, 8, o.get("vel_mode", 0))
    struct.pack_into(">h", block, 14, o.get("coarse", 0))
    struct.pack_into(">h", block, 16, o.get("fine", 0))
    struct.pack_into(">d", block, 40 if variant == 1 else 48, o.get("pan", 0.5))
    struct.pack_into(">d", block, 48 if variant == 1 else 56, o.get("level", 1.0))
    return b"osci" + counted(o.get("text", "")) + counted(o.get("name", "wave")) + bytes(block)


def filt(f):
    b = bytearray(53)
    b[0] = f.get("on", 0)
    b[2] = f.get("type", 0)
    b[6] = f.get("osc1", 0)
    b[7] = f.get("osc2", 0)
    struct.pack_into(">d", b, 9, f.get("cutoff", 20000.0))
    struct.pack_into(">d", b, 33, f.get("param", 0.0))
    return bytes(b)


def modulator(m, variant):
    t = m.get("tag", "enve")
    if t == "enve":
        b = bytearray(56)
        struct.pack_into(">d", b, 16, m.get("attack", 0.0))
        struct.pack_into(">d", b, 24, m.get("decay", 0.0))
        struct.pack_into(">d", b, 32, m.get("sustain", 1.0))
        struct.pack_into(">d", b, 48, m.get("release", 0.0))
    elif t == "LFO":
        b = bytearray(46 if variant == 1 else 54)
        struct.pack_into(">d", b, 6, m.get("delay", 0.0))
        b[15] = m.get("wave", 0)
        struct.pack_into(">d", b, 26, m.get("rate", 1.0))
    else:
        b = bytearray(30)
    b[0:4] = tag(t)
    return bytes(b)


def program(p, variant):
    out = bytearray(b"prog" + counted(p.get("name", "Program")) + header(p, variant) + counted("par"))
    # The program data: 4 bytes and the oscillator count.
    out += b"\0\0\0\0" + u32(2)
    oscs = p.get("osc", [{"ms": 1}, {"text": "off"}])
    out += oscillator(oscs[0], False, variant) + oscillator(oscs[1], True, variant)
    filters = p.get("filters", [{}, {}])
    out += filt(filters[0]) + filt(filters[1])
    routings = p.get("routings", [[9, 1, 1.0]])
    out += b"list" + u32(len(routings))
    for source, destination, amount in routings:
        out += b"rout" + s16(source) + s16(destination) + f64(amount)
    mods = p.get("modulators", [{"tag": "enve"}])
    out += b"list" + u32(len(mods))
    for m in mods:
        out += modulator(m, variant)
    for name, shorten in (("effects1", True), ("effects2", False)):
        effects = p.get(name, ["comp"] if shorten else ["reve"])
        out += b"list" + u32(len(effects))
        for e in effects:
            length = EFFECT_LENGTHS[e] if shorten or e != "reve" else 40
            b = bytearray(length)
            b[0:4] = tag(e)
            if shorten:
                b[6] = 1  # the full nominal length
            out += b
    return bytes(out)


def multisample(m, variant):
    out = bytearray(b"msam" + counted(m.get("name", "Keys")) + bytes(6 if variant == 1 else 10))
    zones = m.get("zones", [])
    out += b"list" + u32(len(zones))
    for z in zones:
        name = counted(z.get("name", "zone"))
        q = bytearray(60 if variant == 1 else 68)
        struct.pack_into(">I", q, 0, z.get("sample", 1))
        struct.pack_into(">h", q, 4, z.get("low", 0))
        struct.pack_into(">h", q, 6, z.get("high", 128))
        struct.pack_into(">d", q, 8, z.get("vlo", 0.0))
        struct.pack_into(">d", q, 16, z.get("vhi", 1.0))
        q[25 if variant == 1 else 33] = z.get("root", 60)
        struct.pack_into(">d", q, 34, z.get("tune", 0.0))
        q[42 if variant == 1 else 50] = z.get("one_shot", 0)
        q[43 if variant == 1 else 51] = z.get("mute", 0)
        struct.pack_into(">d", q, 44 if variant == 1 else 52, z.get("pan", 0.5))
        struct.pack_into(">d", q, 52 if variant == 1 else 60, z.get("level", 0.0))
        out += b"zone" + bytes(4) + name + bytes(q)
    return bytes(out)


def sample_data(s):
    if s.get("wav"):
        with wave.open(s["wav"], "rb") as w:
            assert w.getsampwidth() == 2
            s["channels"] = w.getnchannels()
            s["rate"] = float(w.getframerate())
            s["frames"] = w.getnframes()
            raw = w.readframes(w.getnframes())
        words = struct.unpack("<%dh" % (len(raw) // 2), raw)
        return struct.pack(">%dh" % len(words), *words)
    count = s.get("frames", 16) * s.get("channels", 1)
    return struct.pack(">%dh" % count, *[(i * 97) % 30000 - 15000 for i in range(count)])


def sample(s, variant):
    data = sample_data(s)
    fields = bytearray(58 if variant == 1 else 70)
    struct.pack_into(">d", fields, 0, s.get("rate", 44100.0))
    struct.pack_into(">d", fields, 10, s.get("fine", 0.0))
    struct.pack_into(">IIIII", fields, 20, s.get("channels", 1), s.get("bits", 16), s.get("frames", 16),
                     s.get("loop_start", 0), s.get("loop_end", 0))
    return b"samp" + counted(s.get("name", "Sample")) + bytes(fields) + data


def bank(d):
    stored = d.get("stored", 3)
    ewbr = d.get("ewbr", False)
    variant = 1 if stored == 1 else 2 if ewbr else 4 if stored == 3 else 3
    out = bytearray(tag(d.get("tag", "bank")) + u32(stored) + bytes(4))
    if stored == 1:
        out += bytes(6)
    else:
        out += (b"EWBR" if ewbr else b"head") + counted("abc") + b"info" + counted("xy") + bytes(10)
    layout = {"programs": [], "multisamples": [], "samples": [], "variant": variant}
    programs = d.get("programs", [])
    out += b"list" + u32(len(programs))
    for p in programs:
        layout["programs"].append(len(out))
        out += program(p, variant)
    # The multisample list: "list" 8 bytes on, its count behind it.
    out += bytes(8) + b"list" + u32(len(d.get("multisamples", [])))
    for m in d.get("multisamples", []):
        layout["multisamples"].append(len(out))
        out += multisample(m, variant)
    out += bytes(8) + b"list" + u32(len(d.get("samples", [])))
    for s in d.get("samples", []):
        layout["samples"].append(len(out))
        out += sample(s, variant)
    return bytes(out), layout


def two_programs(folder):
    """Two programs of a bank without "EWBR" of stored version 3, over
    three sox-made samples."""
    samples = []
    for i, (name, frames) in enumerate((("Low C", 300), ("High C", 200), ("Pad", 250))):
        path = os.path.join(folder, "unity-src-%d.wav" % i)
        subprocess.run(["sox", "-r", "44100", "-n", "-b", "16", "-c", "1", path, "synth", "%ds" % frames, "sine",
                        str(220 * (i + 1))], check=True)
        samples.append({"name": name, "wav": path, "loop_start": 10 if i == 0 else 0, "loop_end": 200 if i == 0 else 0})
    return {
        "stored": 3,
        "programs": [
            {"name": "Grand Piano  ", "voices": 16, "osc": [{"ms": 1}, {"text": "off"}]},
            {"name": "Warm Pad", "osc": [{"ms": 2}, {"ms": 3}]},
        ],
        "multisamples": [
            {"name": "Piano", "zones": [
                {"name": "low", "sample": 1, "low": 0, "high": 60, "root": 48, "vlo": 0.0, "vhi": 1.0},
                {"name": "high", "sample": 2, "low": 60, "high": 128, "root": 72, "vlo": 0.0, "vhi": 1.0}]},
            {"name": "Pad A", "zones": [
                {"name": "soft", "sample": 3, "low": 36, "high": 85, "root": 60, "vlo": 0.0, "vhi": 0.5}]},
            {"name": "Pad B", "zones": [
                {"name": "loud", "sample": 3, "low": 36, "high": 85, "root": 62, "vlo": 0.52, "vhi": 1.0}]},
        ],
        "samples": samples,
    }


def main():
    out = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "two-programs":
        description = two_programs(os.path.dirname(out))
    else:
        with open(sys.argv[1]) as f:
            description = json.load(f)
    data, layout = bank(description)
    with open(out, "wb") as f:
        f.write(data)
    for key in ("programs", "multisamples", "samples"):
        print(key, *layout[key])
    print("variant", layout["variant"])


main()
