#!/usr/bin/env python3
"""Writes Roland S-7x object images (".rol" files) for the Roland converter
tests with struct, from the object layout (little-endian, 512-byte
sectors, wave data in segments of 9,216 bytes).

    roland_objects.py JOBS.json      writes every job of the list
    roland_objects.py seeds FOLDER   writes the seeds of the fuzz target
                                     import_roland_convert below FOLDER

A job: {"out": file (relative to the job list), "name": the top object's
name, "letter": its type letter ("B" a patch, "A" a performance),
"parts": [PART, ...] (a performance's parts, its record behind the
patches), "patches": [PATCH, ...], "partials": [PARTIAL, ...], "samples": [SAMPLE,
...]}
  PATCH: {"name", "keys": 88 partial numbers (-1 none; a single number
          fills every key), "octave": signed shift, "tune": [semitones,
          cents]}
  PART: {"patch", "channel" (4 bits), "value" (7 bits)}: switched on
  PARTIAL: {"samples": four sample numbers (-1 none)}
  SAMPLE: {"name", "frames", "root", "mode" (loop mode byte, default 2:
           one shot), "loop" (the loop's first frame), "seed"}: word w of
           its data is (seed * 4096 + w) & 0xFFFF.
With "spans": true the job also writes OUT.json naming, for each sample,
the [file offset, byte count] of its words.

Sectors: 0 header, 1 sample list, 2-3 sample records, 4-5 partial
records, 6 on one patch record each; the wave data from segment 1.
"""
import json
import os
import struct
import sys

SECTOR = 512
SEGMENT = 9216
SAMPLE_LIST, SAMPLE_PARAMS, PARTIALS, PATCHES = 1, 2, 4, 6


def text(value, width):
    return value.encode("latin-1")[:width].ljust(width, b" ")


def put24(buf, at, value):
    buf[at:at + 3] = struct.pack("<I", value)[:3]


def sample_data(sample):
    frames = sample.get("frames", 64)
    seed = sample.get("seed", 1)
    return b"".join(struct.pack("<H", (seed * 4096 + w) & 0xFFFF) for w in range(frames))


def build(job):
    patches = job.get("patches", [])
    partials = job.get("partials", [])
    samples = job.get("samples", [])
    segments = [max(1, -(-2 * s.get("frames", 64) // SEGMENT)) for s in samples]
    first = []
    seg = 1
    for count in segments:
        first.append(seg)
        seg += count
    image = bytearray(seg * SEGMENT)
    performance = PATCHES + len(patches)
    if (performance + 1) * SECTOR > SEGMENT:
        raise SystemExit("too many patches for the parameter area")
    image[0:16] = text(job.get("name", "OBJECT"), 16)
    image[16] = ord(job.get("letter", "B"))
    struct.pack_into("<I", image, 48, SAMPLE_LIST)
    struct.pack_into("<I", image, 56, performance)
    struct.pack_into("<I", image, 60, PATCHES)
    struct.pack_into("<I", image, 64, PARTIALS)
    struct.pack_into("<I", image, 68, SAMPLE_PARAMS)
    struct.pack_into("<I", image, 72, SEGMENT // SECTOR)
    struct.pack_into("<4H", image, 78, 0, len(patches), len(partials), len(samples))
    for i, s in enumerate(samples):
        entry = SAMPLE_LIST * SECTOR + 32 * i
        image[entry:entry + 16] = text(s["name"], 16)
        image[entry + 16] = ord("D")
        struct.pack_into("<HH", image, entry + 28, first[i], segments[i])
        rec = SAMPLE_PARAMS * SECTOR + 48 * i
        frames = s.get("frames", 64)
        image[rec:rec + 16] = text(s["name"], 16)
        put24(image, rec + 17, 0)
        put24(image, rec + 21, s.get("loop", 0))
        put24(image, rec + 25, frames - 1)
        put24(image, rec + 29, s.get("loop", 0))
        put24(image, rec + 33, frames - 1)
        image[rec + 36] = s.get("mode", 2)
        image[rec + 44] = 1
        image[rec + 45] = s.get("root", 60)
        data = sample_data(s)
        at = first[i] * SEGMENT
        image[at:at + len(data)] = data
    for p, partial in enumerate(partials):
        rec = PARTIALS * SECTOR + 128 * p
        image[rec:rec + 16] = text("PARTIAL %d" % p, 16)
        for m, number in enumerate((list(partial.get("samples", [])) + [-1] * 4)[:4]):
            struct.pack_into("<h", image, rec + 16 + 16 * m, number)
    rec = performance * SECTOR
    for p in range(32):
        struct.pack_into("<h", image, rec + 256 + 2 * p, -1)
    for p, part in enumerate(job.get("parts", [])):
        struct.pack_into("<h", image, rec + 256 + 2 * p, part["patch"])
        image[rec + 64 + p] = 0x80 | (part.get("value", 0) & 0x7F)
        shift = 4 if p % 2 == 0 else 0
        image[rec + 48 + p // 2] |= (part.get("channel", 0) & 0x0F) << shift
    for i, patch in enumerate(patches):
        rec = (PATCHES + i) * SECTOR
        image[rec:rec + 16] = text(patch["name"], 16)
        image[rec + 24] = patch.get("octave", 0) & 0xFF
        tune = patch.get("tune", [0, 0])
        image[rec + 25] = tune[0] & 0xFF
        image[rec + 26] = tune[1] & 0xFF
        keys = patch.get("keys", -1)
        if not isinstance(keys, list):
            keys = [keys] * 88
        for k, n in enumerate(keys):
            struct.pack_into("<h", image, rec + 256 + 2 * k, n)
    return bytes(image)


def spans(job):
    out = {}
    seg = 1
    for s in job.get("samples", []):
        n = 2 * s.get("frames", 64)
        out[s["name"]] = [[seg * SEGMENT, n]]
        seg += max(1, -(-n // SEGMENT))
    return out


def s50_sound():
    """S-50 sound data: patch "S50PATCH" and tone 1 with one segment."""
    sound = bytearray(9216 + 2 * 24576)
    sound[0:8] = b"S50PATCH"
    tone = 4608 + 128
    sound[tone:tone + 6] = b"PACKED"
    sound[tone + 14] = 1
    sound[tone + 15] = 1
    sound[8704 + 16 + 13] = 1
    for i in range(24576):
        sound[9216 + 24576 + i] = (i * 7) & 0xFF
    return bytes(sound)


def seeds(folder):
    """Each seed: the target's selector byte, a 16-bit location, the input."""
    target = os.path.join(folder, "import_roland_convert")
    os.makedirs(target, exist_ok=True)

    def save(name, selector, location, data):
        with open(os.path.join(target, name), "wb") as out:
            out.write(bytes([selector]) + struct.pack("<H", location) + data)

    obj = build({"name": "OBJECT", "patches": [
        {"name": "Piano", "keys": [0] * 40 + [1] * 48, "tune": [1, 0]}, {"name": "Bass", "keys": 1}],
        "partials": [{"samples": [0, 1]}, {"samples": [2, -1, 0]}],
        "samples": [{"name": "Low", "frames": 300}, {"name": "High", "frames": 200, "mode": 0},
                    {"name": "Deep", "frames": 100, "mode": 5}]})
    save("rol", 0, 0, obj)
    head = bytearray(0xFC00)
    head[4:10] = b"S-550 "
    save("out-s550", 1, 0, bytes(head) + s50_sound()[:9216 + 2 * 18432])
    save("disk-s50", 2, 0, s50_sound())
    save("disk-s50-name", 3, 512, s50_sound())


if __name__ == "__main__" and sys.argv[1] == "seeds":
    seeds(sys.argv[2])
elif __name__ == "__main__":
    jobs = sys.argv[1]
    folder = os.path.dirname(os.path.abspath(jobs))
    with open(jobs) as f:
        for job in json.load(f):
            with open(os.path.join(folder, job["out"]), "wb") as out:
                out.write(build(job))
            if job.get("spans"):
                with open(os.path.join(folder, job["out"] + ".json"), "w") as out:
                    json.dump(spans(job), out)
