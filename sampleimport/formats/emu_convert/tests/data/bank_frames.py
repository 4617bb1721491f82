#!/usr/bin/env python3
"""Checks converted sample files against the sample words of the bank they
came from: reads each channel's 16-bit little-endian words from the bank
file at the spans that the bank's sidecar (OUT.json of emu_convert_banks.py
or roland_objects.py) names, and the frames of the WAV file with python's
wave module.

    bank_frames.py BANK SIDECAR NAME=WAV [NAME=WAV ...]

Prints one line per mismatch and exits 1 when there is any.
"""
import json
import struct
import sys
import wave


def bank_channels(bank, spans):
    return [list(struct.unpack_from("<%dh" % (n // 2), bank, at)) for at, n in spans]


def wav_channels(path):
    with wave.open(path, "rb") as w:
        channels, width, frames = w.getnchannels(), w.getsampwidth(), w.getnframes()
        if width != 2:
            raise SystemExit("%s: %d-byte samples" % (path, width))
        words = struct.unpack("<%dh" % (frames * channels), w.readframes(frames))
    return [list(words[c::channels]) for c in range(channels)]


def main(bank_path, sidecar_path, pairs):
    with open(bank_path, "rb") as f:
        bank = f.read()
    with open(sidecar_path) as f:
        sidecar = json.load(f)
    failed = False
    for pair in pairs:
        name, path = pair.split("=", 1)
        expected = bank_channels(bank, sidecar[name])
        got = wav_channels(path)
        if expected != got:
            failed = True
            print("%s: %d channels of %s frames in the bank, %d of %s in %s" % (
                name, len(expected), [len(c) for c in expected], len(got), [len(c) for c in got], path))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
