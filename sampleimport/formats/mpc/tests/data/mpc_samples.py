#!/usr/bin/env python3
"""Builds the inputs of the MPC sample extraction tests with struct and the
wave module: MPC sample files (".snd", version 4: name at 2, fine tune at
20, channels at 21, start, end, frames and loop length at 22, 26, 30, 34,
loop flag at 38, rate at 40, the channels' 16-bit little-endian words one
block after the other from 42), WAV files, a program of the 7/4 layout
naming them, and MPC bundles (items "MPCP" / "MPCS": tag, name length,
name padded to even, "MPCD", data length, data padded to even).

    mpc_samples.py JOBS.json      writes every job of the list
    mpc_samples.py seeds FOLDER   writes the extraction fuzz seeds

A job: {"out": folder (relative to the job list), "program": file name of
the program, "bundle": file name of a bundle of the program and every
sample (optional), "samples": [SAMPLE, ...]}. SAMPLE: {"name" (the name in
the program), "file" (default NAME.snd or NAME.wav), "item" (its name in the
bundle, default the file name), "kind": "snd" or "wav", "channels",
"frames", "rate", "bits" (WAV), "headerRate" (WAV: the rate field's value
written into the header afterwards), "loop": [start, end] (snd), "tune": fine tune in cents (snd), "tone": a sine
of that frequency (snd, Hz at the sample's rate) instead of the test
words}. Beside the
folder, out + ".json" maps each sample's index to its words (for
sampleimport/samples/tests/data/sample_file_facts.py).
"""
import json
import math
import os
import struct
import sys
import wave


def words(index, channel, frames, bits=16):
    full = 1 << (bits - 1)
    return [((index * 7919 + channel * 3001 + i * 53) % (2 * full)) - full for i in range(frames)]


def snd_file(sample, index):
    frames, channels = sample.get("frames", 32), sample.get("channels", 1)
    if "tone" in sample:
        rate = sample.get("rate", 44100)
        tone = [round(12000 * math.sin(2 * math.pi * sample["tone"] * i / rate)) for i in range(frames)]
    head = bytearray(42)
    head[0], head[1] = 1, 4
    head[2:18] = sample["name"].encode("latin-1")[:16].ljust(16, b" ")
    head[20] = sample.get("tune", 0) & 0xFF
    head[21] = channels
    loop = sample.get("loop")
    struct.pack_into("<IIII", head, 22, 0, frames, frames, (frames - loop[0]) if loop else 0)
    head[38] = 1 if loop else 0
    struct.pack_into("<H", head, 40, sample.get("rate", 44100))
    data = b"".join(struct.pack("<%dh" % frames, *(tone if "tone" in sample else words(index, c, frames)))
                    for c in range(channels))
    spans = [[42 + 2 * frames * c, 2 * frames] for c in range(channels)]
    return bytes(head) + data, {"spans": spans, "width": 2, "order": "little", "planar": True}


def wav_file(sample, index, path):
    frames, channels, bits = sample.get("frames", 32), sample.get("channels", 1), sample.get("bits", 16)
    width = bits // 8
    chans = [words(index, c, frames, bits) for c in range(channels)]
    raw = b"".join(chans[c][i].to_bytes(width, "little", signed=True) for i in range(frames) for c in range(channels))
    w = wave.open(path, "wb")
    w.setnchannels(channels)
    w.setsampwidth(width)
    w.setframerate(sample.get("rate", 44100))
    w.writeframes(raw)
    w.close()
    with open(path, "rb") as f:
        data = f.read()
    if "headerRate" in sample:
        # A rate the wave module would not write (a damaged header).
        data = data[:24] + struct.pack("<I", sample["headerRate"]) + data[28:]
        with open(path, "wb") as f:
            f.write(data)
    return data, {"spans": [[44, len(raw)]], "width": width, "order": "little", "planar": False}


def program(names, name="PROGRAM"):
    out = bytearray(6 + 17 * len(names) + 16 + 2284)
    out[0], out[1] = 7, 4
    struct.pack_into("<H", out, 2, len(names))
    for k, n in enumerate(names):
        out[4 + 17 * k:4 + 17 * k + 16] = n.encode("latin-1")[:16].ljust(16, b" ")
    at = 6 + 17 * len(names)
    out[at:at + 16] = name.encode("latin-1")[:16].ljust(16, b" ")
    return bytes(out)


def item(tag, name, data):
    n = name.encode("latin-1")
    return (tag + struct.pack("<I", len(n)) + n + b"\x00" * (len(n) & 1) + b"MPCD" + struct.pack("<I", len(data))
            + data + b"\x00" * (len(data) & 1))


def build(job, folder):
    out = os.path.join(folder, job["out"])
    os.makedirs(out, exist_ok=True)
    sidecar = {}
    items = []
    for index, sample in enumerate(job.get("samples", [])):
        kind = sample.get("kind", "snd")
        file = sample.get("file", sample["name"] + "." + kind)
        path = os.path.join(out, file)
        if kind == "snd":
            data, entry = snd_file(sample, index)
            with open(path, "wb") as f:
                f.write(data)
        else:
            data, entry = wav_file(sample, index, path)
        entry["source"] = path
        sidecar[str(index)] = entry
        items.append(item(b"MPCS", sample.get("item", file), data))
    prog = program([s["name"] for s in job.get("samples", [])])
    with open(os.path.join(out, job.get("program", "KIT.pgm")), "wb") as f:
        f.write(prog)
    if job.get("bundle"):
        with open(os.path.join(out, job["bundle"]), "wb") as f:
            f.write(item(b"MPCP", "KIT", prog) + b"".join(items))
    with open(out + ".json", "w") as f:
        json.dump(sidecar, f)


def seeds(folder):
    os.makedirs(folder, exist_ok=True)
    work = os.path.join(folder, "mpc_seed_work")
    build({"out": "kit", "bundle": "kit.bin", "samples": [
        {"name": "KICK", "frames": 40, "loop": [10, 39]},
        {"name": "PAIR", "channels": 2, "frames": 20},
        {"name": "SNARE", "kind": "wav", "channels": 2, "frames": 16},
        {"name": "HAT", "kind": "wav", "bits": 24, "frames": 12}]}, work)
    with open(os.path.join(work, "kit", "kit.bin"), "rb") as f:
        bundle = f.read()
    # Selector byte (see fuzz/import_sample_extraction.cpp), then the bundle.
    for name, selector in (("mpc_bundle.bin", 2), ("mpc_bundle_aiff.bin", 8)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes([selector]) + bundle)
    for root, dirs, files in os.walk(work, topdown=False):
        for n in files:
            os.remove(os.path.join(root, n))
        for n in dirs:
            os.rmdir(os.path.join(root, n))
    os.rmdir(work)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
        return
    with open(sys.argv[1]) as f:
        jobs = json.load(f)
    folder = os.path.dirname(os.path.abspath(sys.argv[1]))
    for job in jobs:
        build(job, folder)


if __name__ == "__main__":
    main()
