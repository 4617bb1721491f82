#!/usr/bin/env python3
"""Reads sample files that an extraction wrote with python3's wave and aifc
modules and compares their frames with the source words they came from.

    extracted_sample_check.py JOBS.json

JOBS.json is a list of {"file": written file, "sidecar": JSON file, "key":
entry of the sidecar}. A sidecar (written by a fixture builder beside its
source image) maps each key to {"source": path, "spans": [[offset, bytes],
...], "width": bytes per sample, "order": "little" or "big", "planar":
true when the spans are the channels one after the other (else one span of
interleaved frames), "channels"}.

Prints one line per job:
    NAME RATE CHANNELS BITS FRAMES LOOP DATA
LOOP is "start-end" (WAV: the first "smpl" loop; AIFF: the beg_loop and
end_loop markers, then "@N" for a smpstart marker at N) or "none"; DATA is "same" or "differs@FRAME".
"""
import json
import os
import struct
import sys
import warnings

warnings.simplefilter("ignore")
import aifc  # noqa: E402
import wave  # noqa: E402


def words(raw, width, order):
    out = []
    for i in range(0, len(raw) - width + 1, width):
        chunk = raw[i:i + width]
        value = int.from_bytes(chunk, order, signed=width > 1)
        out.append(value)
    return out


def expected_frames(entry):
    with open(entry["source"], "rb") as f:
        data = f.read()
    width, order = entry.get("width", 2), entry.get("order", "little")
    channels = [words(data[o:o + n], width, order) for o, n in entry["spans"]]
    if entry.get("planar", True) and len(channels) > 1:
        frames = min(len(c) for c in channels)
        return [c[i] for i in range(frames) for c in channels]
    out = []
    for c in channels:
        out += c
    if width == 1 and order == "little":
        # WAV 8-bit samples are offset binary.
        out = [v - 128 for v in out]
    return out


def wav_loop(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if tag == b"smpl" and size >= 36:
            count = struct.unpack_from("<I", data, at + 8 + 28)[0]
            if count == 0 or size < 60:
                return "none"
            start, end = struct.unpack_from("<II", data, at + 8 + 36 + 8)
            return "%d-%d" % (start, end)
        at += 8 + size + (size & 1)
    return "none"


def read(path):
    if path.lower().endswith(".wav"):
        w = wave.open(path)
        raw = w.readframes(w.getnframes())
        width = w.getsampwidth()
        got = words(raw, width, "little")
        if width == 1:
            got = [v - 128 for v in got]
        return w.getframerate(), w.getnchannels(), width, w.getnframes(), wav_loop(path), got
    a = aifc.open(path)
    raw = a.readframes(a.getnframes())
    width = a.getsampwidth()
    marks = {name: pos for _, pos, name in (a.getmarkers() or [])}
    loop = "none"
    if b"beg_loop" in marks and b"end_loop" in marks:
        loop = "%d-%d" % (marks[b"beg_loop"], marks[b"end_loop"])
    if b"smpstart" in marks:
        loop += "@%d" % marks[b"smpstart"]
    return a.getframerate(), a.getnchannels(), width, a.getnframes(), loop, words(raw, width, "big")


def main():
    with open(sys.argv[1]) as f:
        jobs = json.load(f)
    sidecars = {}
    for job in jobs:
        if job["sidecar"] not in sidecars:
            with open(job["sidecar"]) as f:
                sidecars[job["sidecar"]] = json.load(f)
        entry = sidecars[job["sidecar"]][str(job["key"])]
        rate, channels, width, frames, loop, got = read(job["file"])
        want = expected_frames(entry)
        data = "same"
        if got != want:
            n = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            data = "differs@%d(%d/%d)" % (n // max(channels, 1), len(got), len(want))
        print(os.path.basename(job["file"]), rate, channels, 8 * width, frames, loop, data)


if __name__ == "__main__":
    main()
