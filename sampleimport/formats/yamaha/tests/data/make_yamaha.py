#!/usr/bin/env python3
"""Builds Yamaha sampler folder trees for the module's tests.

Usage: make_yamaha.py JOB.json | 'JSON text'

The job names a root folder and the objects under it, each written into its
kind's folder (PROG, SBAC, SBNK, SMPL) with a "0000" catalogue of 32-byte
entries (name at 1, 16 characters; file name at 18, 14 characters):

  {"root": "...",
   "programs": [{"file": "P1", "name": "Prog", "banks": ["B1"], "count": n?, "length": n?}],
   "banks": [{"name": "B1", "file": "B1F", "records": ["R1"], "count": n?, "length": n?}],
   "records": [{"name": "R1", "file": "R1F", "left": "W1", "right": "W2", "bytes": {"209": 16}, "length": n?}],
   "waves": [{"name": "W1", "file": "W1F", "frames": 100, "rate": 44100, "root": 60, "tune": -3,
              "high": 127, "low": 0, "loop": 1, "loopStart": 10, "loopLength": 20, "freq": 440}],
   "catalogues": {"SMPL": {"length": 40, "extra": [["name", "file"]]}}}

"count" overrides a stored count, "length" cuts the written file. Wave data
are 16-bit big-endian words from sox (a sine of the wave's "freq").
"""
import json
import os
import struct
import subprocess
import sys


def text(value, width):
    raw = value.encode("latin-1")[:width]
    return raw + b" " * (width - len(raw))


def put(buf, at, raw):
    buf[at:at + len(raw)] = raw


def save(path, data, length=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if length is not None:
        data = data[:length]
    with open(path, "wb") as f:
        f.write(bytes(data))


def sine(frames, rate, freq):
    if frames <= 0:
        return b""
    out = subprocess.run(
        ["sox", "-r", str(rate), "-n", "-t", "raw", "-e", "signed", "-b", "16", "-B", "-c", "1", "-",
         "synth", "%ds" % frames, "sine", str(freq), "vol", "0.5"],
        check=True, stdout=subprocess.PIPE).stdout
    return out[:2 * frames] + b"\0" * max(0, 2 * frames - len(out))


def catalogue(root, kind, objects, layout):
    data = bytearray()
    pairs = [(o["name"], o["file"]) for o in objects] + [tuple(p) for p in layout.get("extra", [])]
    for name, file in pairs:
        entry = bytearray(32)
        put(entry, 1, text(name, 16))
        put(entry, 18, text(file, 14))
        data += entry
    save(os.path.join(root, kind, "0000"), data, layout.get("length"))


def main():
    argument = sys.argv[1]
    if argument.lstrip().startswith("{"):
        job = json.loads(argument)
    else:
        with open(argument) as f:
            job = json.load(f)
    root = job["root"]
    cats = job.get("catalogues", {})

    for p in job.get("programs", []):
        banks = p.get("banks", [])
        data = bytearray(max(512, 288 + 56 * len(banks)))
        put(data, 0, b"FSFSDEV3SPLXPROG")
        put(data, 120, text(p.get("name", ""), 8))
        put(data, 150, struct.pack(">h", p.get("count", len(banks))))
        for i, b in enumerate(banks):
            put(data, 288 + 56 * i, text(b, 16))
        save(os.path.join(root, "PROG", p["file"]), data, p.get("length"))

    for b in job.get("banks", []):
        records = b.get("records", [])
        data = bytearray(max(512, 332 + 20 * len(records)))
        put(data, 0, b"FSFSDEV3SPLXSBAC")
        put(data, 50, text(b["name"], 16))
        data[324] = b.get("count", len(records)) & 0xFF
        for j, r in enumerate(records):
            put(data, 332 + 20 * j, text(r, 16))
        save(os.path.join(root, "SBAC", b["file"]), data, b.get("length"))

    for r in job.get("records", []):
        data = bytearray(512)
        put(data, 0, b"FSFSDEV3SPLXSBNK")
        put(data, 50, text(r["name"], 16))
        put(data, 120, text(r.get("left", ""), 16))
        put(data, 136, text(r.get("right", ""), 16))
        for at, value in r.get("bytes", {}).items():
            data[int(at)] = value & 0xFF
        save(os.path.join(root, "SBNK", r["file"]), data, r.get("length"))

    for w in job.get("waves", []):
        frames = w.get("frames", 100)
        rate = w.get("rate", 44100)
        head = bytearray(512)
        put(head, 0, b"FSFSDEV3SPLXSMPL")
        put(head, 50, text(w["name"], 16))
        put(head, 124, struct.pack(">H", rate))
        head[126] = w.get("root", 60)
        head[127] = w.get("tune", 0) & 0xFF
        head[130] = w.get("high", 127) & 0xFF
        head[131] = w.get("low", 0) & 0xFF
        head[133] = w.get("loop", 0)
        put(head, 142, struct.pack(">IIII", 0, frames, w.get("loopStart", 0), w.get("loopLength", 0)))
        save(os.path.join(root, "SMPL", w["file"]), head + sine(frames, rate, w.get("freq", 440)), w.get("length"))

    catalogue(root, "PROG", job.get("programs", []), cats.get("PROG", {}))
    catalogue(root, "SBAC", job.get("banks", []), cats.get("SBAC", {}))
    catalogue(root, "SBNK", job.get("records", []), cats.get("SBNK", {}))
    catalogue(root, "SMPL", job.get("waves", []), cats.get("SMPL", {}))


if __name__ == "__main__":
    main()
