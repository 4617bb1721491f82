#!/usr/bin/env python3
"""Builds MPC5000 drum (".50s") and keygroup (".50k") programs for the
module's tests, with sox WAV samples beside them.

Usage: make_mpc5000.py JOB.json | 'JSON text'

  {"out": ".../Kit.50s", "kind": "drum" | "keygroup", "count": n?, "length": n?,
   "records": [{"index": 0, "used": 1, "muteGroup": -1, "note": 36, "keys": [lo, hi], "reverse": 0,
                "filter": {"on": 1, "type": 2, "cutoff": 0.5, "res": 0.25},
                "amp": [a, d, s, r], "fenv": [a, d, s, r],
                "lfo": {"delay": 0.1, "wave": 1, "retrigger": 0, "fade": 0.2, "rate": 3.5, "sync": 5},
                "output": 2, "voiceMode": 1, "linkOn": 1, "links": [2, 0, 0, 0], "mods": {"12": 0.5},
                "layers": [{"used": 1, "hi": 127, "mode": 1, "lo": 0, "name": "kick", "start": 0,
                            "loopStart": 0, "loopEnd": 0, "track": 1, "fadeLo": 0, "fadeHi": 0, "root": 60}]}],
   "wavs": [{"name": "kick.wav", "frames": 100}]}

Values are laid out little-endian, then every byte pair from offset 8 is
exchanged, as the program files store them. Layers are given in order
(index 0 to 3); a layer may be null.
"""
import json
import os
import struct
import subprocess
import sys

DRUM = dict(first=80, record=2112, layer=96, d=28, e=31, mods=604)
KEYGROUP = dict(first=276, record=2308, layer=88, d=0, e=0, mods=568)


def put(buf, at, fmt, *values):
    raw = struct.pack("<" + fmt, *values)
    buf[at:at + len(raw)] = raw


def main():
    argument = sys.argv[1]
    if argument.lstrip().startswith("{"):
        job = json.loads(argument)
    else:
        with open(argument) as f:
            job = json.load(f)
    drum = job.get("kind", "drum") == "drum"
    lay = DRUM if drum else KEYGROUP
    records = job.get("records", [])
    count = 64 if drum else job.get("count", len(records))
    slots = 64 if drum else max([count] + [r["index"] + 1 for r in records])
    data = bytearray(lay["first"] + slots * lay["record"])
    data[0:8] = b"MPC5000 "
    if not drum:
        data[81] = count & 0xFF
    for r in records:
        R = lay["first"] + r["index"] * lay["record"]
        d, e = lay["d"], lay["e"]
        data[R] = r.get("used", 1)
        put(data, R + 4, "i", r.get("muteGroup", -1))
        if drum:
            data[R + 396] = r.get("note", 36)
            data[R + 597] = r.get("linkOn", 0)
            for i, m in enumerate(r.get("links", [0, 0, 0, 0])):
                data[R + 598 + i] = m
        else:
            lo, hi = r.get("keys", [0, 127])
            data[R + 364] = lo
            data[R + 365] = hi
        data[R + 368 + e] = r.get("reverse", 0)
        flt = r.get("filter", {})
        F = R + 380 + d
        data[F] = flt.get("on", 0)
        put(data, F + 4, "i", flt.get("type", 0))
        put(data, F + 8, "ff", flt.get("cutoff", 1.0), flt.get("res", 0.0))
        for key, at in (("amp", 396), ("fenv", 452)):
            a, dd, s, rr = r.get(key, [0.0, 0.5, 1.0, 0.2])
            E = R + at + d
            put(data, E + 16, "fff", a, dd, s)
            put(data, E + 32, "f", rr)
        lfo = r.get("lfo", {})
        L = R + 508 + d
        put(data, L + 4, "fii", lfo.get("delay", 0.0), lfo.get("wave", 0), lfo.get("retrigger", 1))
        put(data, L + 20, "ff", lfo.get("fade", 0.0), lfo.get("rate", 1.0))
        put(data, L + 32, "i", lfo.get("sync", 0))
        data[R + 552 + d] = r.get("output", 0)
        put(data, R + 560 + d, "i", r.get("voiceMode", 0))
        for k, v in r.get("mods", {}).items():
            put(data, R + lay["mods"] + 116 * int(k), "f", v)
        for j, layer in enumerate(r.get("layers", [])):
            if layer is None:
                continue
            Ly = R + 8 + j * lay["layer"]
            data[Ly] = layer.get("used", 1)
            data[Ly + 1] = layer.get("hi", 127)
            data[Ly + 2] = layer.get("mode", 1)
            data[Ly + 3] = layer.get("lo", 0)
            name = layer.get("name", "").encode("latin-1")[:32]
            data[Ly + 36:Ly + 36 + len(name)] = name
            put(data, Ly + 80, "i", layer.get("start", 0))
            if drum:
                put(data, Ly + 84, "ii", layer.get("loopStart", 0), layer.get("loopEnd", 0))
                data[Ly + 93] = layer.get("track", 0)
            else:
                data[Ly + 84] = layer.get("fadeLo", 0)
                data[Ly + 85] = layer.get("fadeHi", 0)
                data[Ly + 86] = layer.get("track", 1)
                data[Ly + 87] = layer.get("root", 60)
    for i in range(8, len(data) - 1, 2):
        data[i], data[i + 1] = data[i + 1], data[i]
    if "length" in job:
        data = data[:job["length"]]
    out = job["out"]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        f.write(bytes(data))
    for w in job.get("wavs", []):
        subprocess.run(["sox", "-r", "44100", "-n", "-b", "16", "-c", str(w.get("channels", 1)),
                        os.path.join(os.path.dirname(out), w["name"]), "synth", "%ds" % w.get("frames", 100),
                        "sine", "440", "vol", "0.5"], check=True)


if __name__ == "__main__":
    main()
