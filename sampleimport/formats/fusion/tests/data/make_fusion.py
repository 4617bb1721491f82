#!/usr/bin/env python3
# Writes the Fusion volumes of the tests into the folder given (laid out with
# struct from the file layouts; every file is stored with the 16-bit words
# from byte 8 on exchanged, as the instrument stores them):
#   Vol/{Programs,Multisamples,Samples,Mixes,Songs,Patterns}/Bank/...
#     Piano.afp   4 oscillators (MS1, MS2, a skipped one, MS1 again), routes
#     Duo.afp     format 1: oscillator 0 plays MS1, oscillator 1 MS2
#     Two.afp     format 1: oscillators 2 and 3 are set but not looked at
#     Drums.afp   drum program: layers S1 / S2 in entries 0 and 1
#     Empty.afp   drum program with every layer name empty
#     Short.afp   drum program cut inside its second layer record
#     Old.afp     old layout: one route at 52, oscillator 0 plays MS2
#     MS1.afi     S1 twice (keys 36-48, 49-60), an empty entry, a missing file
#     MS2.afi     S2 over every key; MS3.afi only a sample that fails the check
#     S1.afs, S2.afs (16-bit mono, 100 and 64 frames), Bad.afs
#   Loose/MS2.afi  a multisample outside any volume
# "make_fusion.py seeds <folder>" writes one program, one multisample and one
# sample alone, as fuzz seeds.
import os
import struct
import sys


def swapped(image):
    """The stored form: bytes 8 on exchanged in pairs."""
    b = bytearray(image)
    if len(b) % 2:
        b += b"\0"
    for i in range(8, len(b) - 1, 2):
        b[i], b[i + 1] = b[i + 1], b[i]
    return bytes(b)


def name32(text):
    t = text.encode("latin-1")
    return t + b"\0" * (32 - len(t))


# New layout: header H = 80, routes of 20 bytes from 80, envelopes and LFOs of
# 36 bytes, oscillator blocks of 104 bytes; G = 26 words (the filter block,
# oscillator index 4) lies between oscillators 1 and 2.
ROUTE, ENV, LFO, OSC, G = 20, 36, 36, 104, 104


def program(kind=b"pmas", fmt=2, routes=(), envs=(), lfos=(), oscs=(), common=None, filt=None, size=None):
    routes, envs, lfos = list(routes), list(envs), list(lfos)
    area = 80 + ROUTE * len(routes) + ENV * len(envs) + LFO * len(lfos)
    total = area + 4 * OSC + G + 64
    b = bytearray(total)
    struct.pack_into("<hh4shhhhh", b, 8, fmt, (80 - 8) // 4, kind, ROUTE // 4, ENV // 4, LFO // 4, G // 4, 0)
    struct.pack_into("<h", b, 32, OSC // 4)
    struct.pack_into("<hhh", b, 34, len(routes), len(envs), len(lfos))
    c = dict(mode=0, voices=0, bend=2, transpose=0, semis=0, cents=0, level=1.0, pan=0.5)
    c.update(common or {})
    b[48] = c["mode"]
    b[52] = c["voices"]
    b[53] = 0
    struct.pack_into("<Bbbb", b, 61, c["bend"], c["transpose"], c["semis"], c["cents"])
    struct.pack_into("<ff", b, 72, c["level"], c["pan"])
    for r, (src, idx, dst, didx, amount) in enumerate(routes):
        struct.pack_into("<iiiif", b, 80 + ROUTE * r, src, idx, dst, didx, amount)
    at = 80 + ROUTE * len(routes)
    for e, (delay, mode, attack, decay, sustain, release) in enumerate(envs):
        struct.pack_into("<4xf4xB3xfff4xf", b, at + ENV * e, delay, mode, attack, decay, sustain, release)
    at += ENV * len(envs)
    for l, (delay, wave, second, rate, sync) in enumerate(lfos):
        struct.pack_into("<xxxxfi8xff4xi", b, at + LFO * l, delay, wave, second, rate, sync)
    f = filt or (0, 0, 0, 1.0, 0.0)
    struct.pack_into("<BxhB3xff", b, area + 2 * OSC, *f)
    for i, osc in enumerate(oscs):
        if osc is None:
            continue
        pos = area + i * OSC + (G if i >= 2 else 0)
        o = dict(flag=1, name="", start=0.0, keys=0, coarse=0, fine=0, release=0, level=1.0, filter=0)
        o.update(osc)
        b[pos] = o["flag"]
        b[pos + 36:pos + 68] = name32(o["name"])
        struct.pack_into("<fBbbB", b, pos + 72, o["start"], o["keys"], o["coarse"], o["fine"], o["release"])
        struct.pack_into("<f", b, pos + 88, o["level"])
        b[pos + 100] = o["filter"]
    if kind == b"murd":
        return b, area
    return bytes(b if size is None else b[:size]), area


def drum(layers, size=None):
    """layers: {(entry, layer): (sample name, low key, high key)}"""
    b, area = program(kind=b"murd", fmt=2)
    need = area + 8 + 424 * 64
    b += bytearray(max(0, need - len(b)))
    for (j, l), (nm, lo, hi) in layers.items():
        p = area + 8 + 424 * j + 96 * l
        b[p:p + 4] = bytes([lo, hi, 0, 127])
        b[p + 36:p + 68] = name32(nm)
        b[p + 72] = lo
        struct.pack_into("<ff", b, p + 76, 1.0, 0.5)
    return bytes(b if size is None else b[:size]), area


def multisample(entries):
    """entries: (name, low, high, root, level, pan, loop start, loop end)"""
    b = bytearray(20 + 100 * len(entries))
    struct.pack_into("<i", b, 16, len(entries))
    for k, (nm, lo, hi, root, level, pan, ls, le) in enumerate(entries):
        p = 20 + 100 * k
        b[p:p + 4] = bytes([lo, hi, 0, 127])
        b[p + 40:p + 72] = name32(nm)
        struct.pack_into("<BbBxffiiib", b, p + 72, root, 0, 0, level, pan, 0, ls, le, 0)
    return bytes(b)


def sample(frames, root=60, mark=b"wave", loop=(0, 0)):
    h = bytearray(48)
    struct.pack_into("<BBB", h, 12, 0, 2, root)
    struct.pack_into("<i", h, 16, 44100)
    # The check reads the stored bytes at 20: put them there already exchanged.
    h[20:24] = bytes([mark[1], mark[0], mark[3], mark[2]])
    struct.pack_into("<iii", h, 28, frames, loop[0], loop[1])
    data = b"".join(struct.pack(">h", (i * 97) % 20000 - 10000) for i in range(frames))
    return swapped(bytes(h)) + data


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


seeds = len(sys.argv) > 2 and sys.argv[1] == "seeds"
out = os.path.abspath(sys.argv[-1])
vol = os.path.join(out, "Vol")
P = lambda n: os.path.join(vol, "Programs", "Bank", n)
M = lambda n: os.path.join(vol, "Multisamples", "Bank", n)
S = lambda n: os.path.join(vol, "Samples", "Bank", n)

piano_routes = [
    (6, 13, 2, 0, 0.5),     # controller 64 -> volume
    (2, 0, 25, 1, 0.5),     # velocity -> pitch of oscillator 1
    (6, 0, 2, 0, 0.0),      # amount 0
    (8, 0, 1, 0, 0.7),      # LFO 0 -> pitch: slot 0
    (8, 1, 1, 0, 0.3),      # LFO 1 -> pitch: slot 0 already used
    (7, 0, 3, 0, 0.9),      # envelope -> pan: dropped
    (2, 0, 5, 0, 0.5),      # destination 5: never converted
    (7, 0, 29, 1, 0.5),     # envelope 0 -> cutoff of oscillator 1
    (2, 0, 27, 109, 0.5),   # owner: the oscillator of route 9 ...
    (2, 0, 27, 108, 0.5),   # ... which names route 8: a cycle
]
piano = program(routes=piano_routes, envs=[(0.0, 1, 0.0, 0.5, 0.5, 0.2)],
                lfos=[(0.0, 1, 0.0, 0.5, 0), (0.0, 2, 0.0, 0.9, 3)],
                common=dict(transpose=-12),
                oscs=[dict(name="MS1", filter=1), dict(name="MS2"), dict(flag=2, name="MS1"), dict(name="MS1")])[0]
ms1 = multisample([("S1", 36, 48, 40, 1.0, 0.5, 0, 0), ("S1", 49, 60, 50, 0.5, 0.5, 10, 40),
                   ("", 0, 0, 60, 1.0, 0.5, 0, 0), ("Missing", 61, 70, 61, 1.0, 0.5, 0, 0)])
if seeds:
    write(os.path.join(out, "piano.afp"), swapped(piano))
    write(os.path.join(out, "ms1.afi"), swapped(ms1))
    write(os.path.join(out, "s1.afs"), sample(100))
    sys.exit(0)

for folder in ("Programs", "Multisamples", "Samples", "Mixes", "Songs", "Patterns"):
    os.makedirs(os.path.join(vol, folder, "Bank"), exist_ok=True)
write(P("Piano.afp"), swapped(piano))
write(P("Duo.afp"), swapped(program(fmt=1, oscs=[dict(name="MS1"), dict(name="MS2")])[0]))
write(P("Two.afp"), swapped(program(fmt=1, oscs=[dict(name="MS2"), None, dict(name="MS1"), dict(name="MS1")])[0]))
write(P("Drums.afp"), swapped(drum({(0, 0): ("S1", 36, 36), (0, 1): ("S2", 37, 37), (1, 0): ("S2", 38, 38)})[0]))
write(P("Empty.afp"), swapped(drum({})[0]))
_, area = drum({})
write(P("Short.afp"), swapped(drum({(0, 0): ("S1", 40, 40), (0, 1): ("S2", 41, 41)}, size=area + 8 + 96 + 72)[0]))
old = bytearray(52 + 108 + 8 + 96 + 16)
struct.pack_into("<hh4s", old, 8, 0, 0, b"pmas")
struct.pack_into("<h", old, 48, 1)
struct.pack_into("<Bbbb", old, 29, 2, 0, 0, 0)
struct.pack_into("<ff", old, 40, 1.0, 0.5)
struct.pack_into("<iiiif", old, 52, 6, 13, 2, 0, 0.5)
osc = 52 + 108 + 8
old[osc] = 1
old[osc + 36:osc + 68] = name32("MS2")
struct.pack_into("<f", old, osc + 88, 1.0)
write(P("Old.afp"), swapped(bytes(old)))
write(M("MS1.afi"), swapped(ms1))
write(M("MS2.afi"), swapped(multisample([("S2", 0, 127, 64, 1.0, 0.5, 0, 0)])))
write(M("MS3.afi"), swapped(multisample([("Bad", 0, 127, 60, 1.0, 0.5, 0, 0)])))
write(S("S1.afs"), sample(100, loop=(5, 90)))
write(S("S2.afs"), sample(64))
write(S("Bad.afs"), sample(64, mark=b"amtt"))
write(os.path.join(out, "Loose", "MS2.afi"), swapped(multisample([("S2", 0, 127, 64, 1.0, 0.5, 0, 0)])))
