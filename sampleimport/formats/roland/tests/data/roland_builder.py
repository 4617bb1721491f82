#!/usr/bin/env python3
"""Writes Roland S-7x disk images for the Roland reader tests, from the byte
layout of the disks (little-endian, 512-byte blocks, clusters of 18 blocks).

Usage: roland_builder.py jobs.json folder. Each job is an object:
  {"out": "name.img", "layout": "large", "name": "DISK", "volumes": [...],
   "performances": [...], "patches": [...], "partials": [...],
   "samples": [...], "table": {"cluster": next, ...}}
or a sound-disk head: {"out": ..., "layout": "head", "byte256": 5,
   "counts": [p, q, r, s], "block23": [byte16, byte17]}.

Objects name their number "n" and "name". Volume: "slots" (performance
numbers of slots 0..). Performance: "parts" (patch numbers of parts 0..;
null: none), "on" (parts switched on), "values" (a byte written at 48..255
by offset). Patch: "keys" (partial numbers of key slots 0..). Partial:
"samples" (sample numbers of slots 0..3). Sample: "start", "loop", "end",
"loop2", "end2", "mode", "clusters" (cluster numbers from 2 in chain order)
and "seed" ("count" overrides the cluster count of the list entry): word w of the sample's data (counted over its clusters) is
(seed * 4096 + w) & 0xFFFF. "table" sets further segment-table values.
"""
import json
import struct
import sys

BLOCK = 512
CLUSTER = 18 * BLOCK
NONE = 0xFFFF


def put16(buf, at, value):
    struct.pack_into("<H", buf, at, value & 0xFFFF)


def put24(buf, at, value):
    buf[at:at + 3] = struct.pack("<I", value)[:3]


def entry(buf, list_block, n, name, letter):
    at = list_block * BLOCK + 32 * n
    buf[at:at + 16] = name.encode("latin-1").ljust(16, b" ")[:16]
    buf[at + 16] = ord(letter)
    return at


def large(job):
    samples = job.get("samples", [])
    top = max([c for s in samples for c in s["clusters"]] + [2])
    buf = bytearray((18 * top + 5512 + 18) * BLOCK)
    buf[256] = 0x40
    buf[260:272] = job.get("name", "ROLAND DISK").encode().ljust(12)[:12]
    counts = [len(job.get(k, [])) for k in ("volumes", "performances", "patches", "partials", "samples")]
    struct.pack_into("<5h", buf, 276, *counts)

    for v in job.get("volumes", []):
        entry(buf, 1284, v["n"], v["name"], "@")
        rec = 2156 * BLOCK + 256 * v["n"]
        buf[rec:rec + 16] = v["name"].encode().ljust(16)
        for k in range(64):
            slots = v.get("slots", [])
            put16(buf, rec + 32 + 2 * k, slots[k] if k < len(slots) else NONE)
    for p in job.get("performances", []):
        entry(buf, 1292, p["n"], p["name"], "A")
        rec = (2220 + p["n"]) * BLOCK
        buf[rec:rec + 16] = p["name"].encode().ljust(16)
        for off, value in p.get("values", {}).items():
            buf[rec + int(off)] = value
        parts = p.get("parts", [])
        for k in range(32):
            patch = parts[k] if k < len(parts) else None
            put16(buf, rec + 256 + 2 * k, NONE if patch is None else patch)
        for k in p.get("on", []):
            buf[rec + 64 + k] |= 0x80
    for p in job.get("patches", []):
        entry(buf, 1324, p["n"], p["name"], "B")
        rec = (2732 + p["n"]) * BLOCK
        buf[rec:rec + 16] = p["name"].encode().ljust(16)
        keys = p.get("keys", [])
        for k in range(88):
            put16(buf, rec + 256 + 2 * k, keys[k] if k < len(keys) else NONE)
    for p in job.get("partials", []):
        entry(buf, 1388, p["n"], p["name"], "C")
        rec = 3756 * BLOCK + 128 * p["n"]
        buf[rec:rec + 16] = p["name"].encode().ljust(16)
        slots = p.get("samples", [])
        for m in range(4):
            put16(buf, rec + 16 + 16 * m, slots[m] if m < len(slots) else NONE)
    for s in samples:
        at = entry(buf, 1644, s["n"], s["name"], "D")
        clusters = s["clusters"]
        put16(buf, at + 28, clusters[0])
        put16(buf, at + 30, s.get("count", len(clusters)))
        rec = 4780 * BLOCK + 48 * s["n"]
        buf[rec:rec + 16] = s["name"].encode().ljust(16)
        for off, key in ((17, "start"), (21, "loop"), (25, "end"), (29, "loop2"), (33, "end2")):
            put24(buf, rec + off, s.get(key, 0))
        buf[rec + 36] = s.get("mode", 0)
        for i, c in enumerate(clusters):
            put16(buf, 1028 * BLOCK + 2 * c, clusters[i + 1] if i + 1 < len(clusters) else 0xFFF8)
            data = (18 * c + 5512) * BLOCK
            for w in range(CLUSTER // 2):
                put16(buf, data + 2 * w, s["seed"] * 4096 + i * (CLUSTER // 2) + w)
    for c, value in job.get("table", {}).items():
        put16(buf, 1028 * BLOCK + 2 * int(c), value)
    return buf


def head(job):
    buf = bytearray(24 * BLOCK)
    buf[256] = job["byte256"]
    struct.pack_into("<4h", buf, 264, *job.get("counts", [0, 0, 0, 0]))
    b16, b17 = job.get("block23", [0, 0])
    buf[23 * BLOCK + 16] = b16
    buf[23 * BLOCK + 17] = b17
    return buf


def main():
    jobs = json.load(open(sys.argv[1]))
    for job in jobs:
        data = large(job) if job.get("layout", "large") == "large" else head(job)
        with open(sys.argv[2] + "/" + job["out"], "wb") as f:
            f.write(data)


main()
