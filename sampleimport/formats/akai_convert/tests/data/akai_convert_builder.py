#!/usr/bin/env python3
"""Builds the sources of the Akai converter tests and the seeds of their fuzz
targets with struct, from the byte layouts of the formats: Akai S1000/S3000
volume images and disks (through the Akai reader tests' builder, with each
program's MIDI channel and program number), S5000 programs (".akp") and
multis (".akm") in the chunk layout the sampler writes, MPC1000 programs and
MPC2000-family (7/4 layout) programs.

    akai_convert_builder.py JOBS.json     writes every job of the list
    akai_convert_builder.py seeds FOLDER  writes the fuzz targets' seeds
                                          (FOLDER/<target>/<name>)

A job has "kind" and "out" (relative to the job list's folder). The kinds of
akai_builder.py ("volume", "disk", "program", "sample", "wav", ...) are
passed on; a PROGRAM there may carry "midi": [channel 1-16 or "omni",
program 1-128] and "pans": {"k.z": pan} (signed, keygroup k from 0), a
SAMPLE "loop": [loop-at word, length] (one loop that plays, dwell 9999).
Kinds of this script:

akp:     {"keygroups": [{"low", "high", "zones": [NAME or [NAME, lowvel,
         highvel], ...]}, ...], optional "count" (the keygroup count byte)}
akm:     {"parts": [{"name", "channel", "transpose", "low", "high", "level",
         "pan", "tune", "output"}, ...], "mver": "first" (at byte 12), "none"
         or a part count (a "mver" chunk after a header chunk); default
         "none"}; 32 part chunks are always written, unnamed ones empty
mpc1000: {"pads": {"p": [[NAME, lowvel, highvel], ...]}, "notes": {"k": pad}}
mpc2000: {"names": [NAME, ...], "size": record bytes (default 8),
          "records": {"note": [byte, ...]}}; notes without a record get
          sample number -1
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "akai", "tests", "data"))
import akai_builder as ab  # noqa: E402

_program_object = ab.program_object


def program_object(name, layout):
    out = bytearray(_program_object(name, layout))
    if "midi" in layout:
        channel, program = layout["midi"]
        out[15] = program - 1
        out[16] = 255 if channel == "omni" else channel - 1
    stride = 150 if layout.get("s1000", False) else 192
    for key, pan in layout.get("pans", {}).items():
        k, z = (int(v) for v in key.split("."))
        out[stride * (k + 1) + 52 + 24 * z] = pan & 0xFF
    return bytes(out)


ab.program_object = program_object

_sample_object = ab.sample_object


def sample_object(name, layout):
    out = bytearray(_sample_object(name, layout))
    if "loop" in layout:
        at, length = layout["loop"]
        out[16] = 1                      # one loop
        out[19] = 0                      # loop in release
        struct.pack_into("<I", out, 38, at)
        struct.pack_into("<I", out, 44, length)
        struct.pack_into("<H", out, 48, 9999)
    return bytes(out)


ab.sample_object = sample_object


def chunk(tag, payload):
    pad = b"\x00" if len(payload) % 2 else b""
    return tag + struct.pack("<I", len(payload)) + payload + pad


def akp_bytes(layout):
    """The header chunks and 344-byte keygroups of a program as the sampler
    writes a new one: kloc (keys at +4, +5 of its data), three env, filt, four
    zone chunks of 46 bytes (name length at +1, name at +2, velocities at +34,
    +35, playback at +40)."""
    groups = layout["keygroups"]
    body = b"APRG"
    body += chunk(b"prg ", bytes((1, 0, layout.get("count", len(groups)), 0, 2, 0)))
    body += chunk(b"out ", bytes((1, 0x50, 0, 0, 0, 0, 0, 0x19)))
    body += chunk(b"tune", bytes((1,)) + bytes(14) + bytes((2, 2, 0, 0, 0, 0, 0)))
    body += chunk(b"lfo ", bytes((2, 1, 0x2B, 0, 0, 0, 1, 0x0F, 0, 0, 0, 0, 0, 0)))
    body += chunk(b"lfo ", bytes((2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5)))
    body += chunk(b"mods", bytes(38))
    for group in groups:
        kloc = bytearray((1, 3, 1, 4, 0x18, 0x7F, 0, 0, 0, 0, 0x64, 0, 0, 0, 0, 0))
        kloc[4] = group.get("low", 0)
        kloc[5] = group.get("high", 127)
        inner = chunk(b"kloc", bytes(kloc))
        inner += chunk(b"env ", bytes((1, 0x18, 0, 0x21, 0x50, 0, 0, 0x63)) + bytes(10))
        inner += chunk(b"env ", bytes((1, 0, 0, 0x32, 0x2D, 0, 0, 0x63)) + bytes(10))
        inner += chunk(b"env ", bytes((1, 0, 0x32, 0x32, 0x0F, 0x64, 0x64, 0x64)) + bytes(9) + b"\x55")
        inner += chunk(b"filt", bytes((1, 0, 0x64, 0, 0x12, 0, 0, 0, 0, 0)))
        for zone in (list(group.get("zones", [])) + [""] * 4)[:4]:
            zone = zone if isinstance(zone, list) else [zone, 0, 127]
            payload = bytearray(46)
            raw = zone[0].encode("latin-1")[:20]
            payload[0] = 1
            payload[1] = len(raw)
            payload[2:2 + len(raw)] = raw
            payload[34] = zone[1]
            payload[35] = zone[2]
            payload[40] = 4
            inner += chunk(b"zone", bytes(payload))
        body += chunk(b"kgrp", inner)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def akm_bytes(layout):
    body = b"AMLT"
    mver = layout.get("mver", "none")
    if mver == "first":
        body += chunk(b"mver", bytes((1, 4, 0, 0)))
    body += chunk(b"mlti", bytes(24))
    if isinstance(mver, int):
        body += chunk(b"mver", bytes((1, mver, 0, 0)))
    parts = list(layout.get("parts", []))
    for p in range(32):
        payload = bytearray(56)
        if p < len(parts):
            part = parts[p]
            raw = part.get("name", "").encode("latin-1")[:20]
            payload[1] = len(raw)
            payload[2:2 + len(raw)] = raw
            payload[34] = part.get("channel", 0)
            payload[35] = part.get("transpose", 0) & 0xFF
            payload[36] = part.get("low", 0)
            payload[37] = part.get("high", 127)
            payload[38] = part.get("level", 100)
            payload[39] = part.get("pan", 0) & 0xFF
            payload[41] = part.get("tune", 0) & 0xFF
            payload[44] = part.get("output", 0)
        body += chunk(b"part", bytes(payload))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def mpc1000_bytes(layout):
    out = bytearray(10756)
    struct.pack_into("<H", out, 0, 10756)
    out[4:15] = b"MPC1000 PGM"
    for p, layers in layout.get("pads", {}).items():
        pad = 24 + 164 * int(p)
        for l, layer in enumerate(layers[:4]):
            at = pad + 24 * l
            raw = layer[0].encode("latin-1")[:16]
            out[at:at + len(raw)] = raw
            out[at + 17] = 100
            out[at + 18] = layer[1]
            out[at + 19] = layer[2]
            out[at + 22] = 1
        out[pad + 143] = 80
        out[pad + 144] = 50
    for k in range(128):
        out[10584 + k] = 64
    for k, pad in layout.get("notes", {}).items():
        out[10584 + int(k)] = pad
    return bytes(out)


def mpc2000_bytes(layout):
    names = layout.get("names", [])
    size = layout.get("size", 8)
    n = len(names)
    out = bytearray(17 * n + 37 + 64 * size + 64)
    out[0] = 7
    out[1] = 4
    struct.pack_into("<h", out, 2, n)
    for k, name in enumerate(names):
        at = 4 + 17 * k
        raw = name.encode("latin-1")[:16].ljust(16, b" ")
        out[at:at + 16] = raw
    out[6 + 17 * n:22 + 17 * n] = b"PROGRAM".ljust(16, b" ")
    out[17 * n + 36] = size
    for note in range(35, 99):
        at = 17 * n + 37 + (note - 35) * size
        out[at + 1] = 0xFF
    for note, record in layout.get("records", {}).items():
        at = 17 * n + 37 + (int(note) - 35) * size
        out[at:at + len(record)] = bytes(v & 0xFF for v in record)
    return bytes(out)


KINDS = {"akp": akp_bytes, "akm": akm_bytes, "mpc1000": mpc1000_bytes, "mpc2000": mpc2000_bytes}


def write_job(job):
    if job["kind"] in KINDS:
        with open(job["out"], "wb") as f:
            f.write(KINDS[job["kind"]](job))
    else:
        ab.write_job(job)


def seeds(folder):
    """Seeds of import_akai_volume (a selector byte: 0 a volume image, 1 a
    ".p" program, 2 a MESA ".prg" program, then the bytes), import_s5000
    (0 ".akp", 1 ".akm", 2 ".sts") and import_mpc_program (the program
    file). The targets provide the samples their names reach."""
    def save(target, name, selector, data):
        os.makedirs(os.path.join(folder, target), exist_ok=True)
        with open(os.path.join(folder, target, name), "wb") as f:
            f.write((bytes((selector,)) if selector is not None else b"") + data)

    program = {"name": "PIANO", "midi": [1, 1], "keygroups": [
        [36, 60, ["A", ["B", 0, 90]]], [61, 96, ["STRINGSPAD-L", "STRINGSPAD-R"]]]}
    samples = [{"name": n, "type": 0xF3, "sample": {"frames": 200, "seed": i + 1}}
               for i, n in enumerate(["A", "B", "STRINGSPAD-L", "STRINGSPAD-R"])]
    volume = ab.volume_file({"entries": samples + [
        {"name": "PIANO", "type": 0xF0, "program": program},
        {"name": "OMNI", "type": 0xF0, "program": dict(program, midi=["omni", 3])},
        {"name": "BASS", "type": 0xF0, "program": dict(program, midi=[1, 1])}]})
    save("import_akai_volume", "s3000-volume", 0, volume)
    s1000 = ab.volume_file({"entries": [
        {"name": "A", "type": 0x73, "sample": {"frames": 100, "s1000": True}},
        {"name": "OLD", "type": 0x70, "program": {"name": "OLD", "s1000": True, "midi": [2, 5],
                                                   "keygroups": [[0, 127, ["A"]]]}}]})
    save("import_akai_volume", "s1000-volume", 0, s1000)
    save("import_akai_volume", "loose-p", 1, program_object("PIANO", {"keygroups": [[36, 60, ["A", "B"]]]}))
    save("import_akai_volume", "mesa", 2, ab.mesa_bytes({"object": {"name": "MESA", "keygroups": [[0, 127, ["A"]]]}}))

    save("import_s5000", "program", 0, akp_bytes({"keygroups": [
        {"low": 36, "high": 60, "zones": ["A", ["B", 0, 64]]}, {"low": 61, "high": 96, "zones": ["A"]}]}))
    save("import_s5000", "multi", 1, akm_bytes({"mver": 2, "parts": [
        {"name": "P", "channel": 1, "transpose": 12, "low": 30, "high": 90}, {"name": "Q", "level": 50}]}))
    save("import_s5000", "multi-32", 1, akm_bytes({"mver": "first", "parts": [{"name": "P"}]}))
    save("import_s5000", "sts", 2, ab.sts_bytes({"cwdt": True, "keygroups": [
        {"low": 36, "high": 60, "zones": [{"name": "A"}, {"name": "B"}]}], "long": [["A.wav", "B.wav"]]}))

    save("import_mpc_program", "mpc1000", None, mpc1000_bytes({
        "pads": {"0": [["A", 0, 127], ["B", 0, 60]], "1": [["C", 0, 127]]},
        "notes": {"36": 0, "37": 0, "38": 1}}))
    save("import_mpc_program", "mpc2000", None, mpc2000_bytes({
        "names": ["A", "B", "C"], "records": {
            "36": [0, 1, 0], "37": [0, 1, 0], "40": [0, 2, 2, 40, 41, 90, 42], "41": [0, 2, 1, 0, 36, 0, 99],
            "42": [0, 3, 0]}}))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
        return
    with open(sys.argv[1]) as f:
        jobs = json.load(f)
    for job in jobs:
        job["out"] = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), job["out"])
        write_job(job)


if __name__ == "__main__":
    main()
