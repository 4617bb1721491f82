#!/usr/bin/env python3
"""Builds the banks of the E-mu sample extraction tests with struct, from
the byte layouts of Emulator III / Emulator 3X banks (EFE images,
little-endian) and EOS banks (big-endian chunks behind a 512-byte EFE
header, sample data little-endian words), and beside each bank a sidecar
naming where every sample's words lie (read by
sampleimport/samples/tests/data/sample_file_facts.py).

    emu_sample_banks.py JOBS.json     writes every job of the list
    emu_sample_banks.py seeds FOLDER  writes the extraction fuzz seeds

A job: {"kind": "e3" or "eos", "out": file (relative to the job list),
"type": "THREE" or "3X" (e3), "name": bank name, "samples": [SAMPLE, ...],
"cut": bytes removed from the end}. The sidecar is out + ".json", keyed by
the sample's index in the list.

SAMPLE: {"slot" (e3: table slot) or "number" (eos: sample number), "name",
"mode": channel byte (bit 0 loops; 0x40 right only, 0x60 stereo),
"rate", "frames" (per channel), "loop": [start, end] frames, "start":
frames the header counts before the data (mono), "tone": a sine of that
frequency (Hz, at the sample's rate) instead of the test words,
"backwards": true for ends before starts, "tag": table entry tag (eos),
"chunkTag": the chunk's own tag (eos)}

A sample header (the record) puts LS, RS, LE, RE, left and right loop
start, left and right loop end at +21 .. +52, the rate at +53 and the
channel byte at +59; positions count from record + 5, the data start at
record + 97 (LS = 92): left then right for stereo.
"""
import json
import math
import os
import struct
import sys

EFE = 512
BIAS = 0x400000


def text(value, width):
    data = value.encode("latin-1")[:width]
    return data + b" " * (width - len(data))


def sample_words(index, channel, frames, sample=None):
    if sample and "tone" in sample:
        rate = sample.get("rate", 44100)
        return [round(12000 * math.sin(2 * math.pi * sample["tone"] * i / rate)) for i in range(frames)]
    return [((index * 1009 + channel * 4099 + i * 37) % 65536) - 32768 for i in range(frames)]


def record(sample, index):
    """The record and the data behind it; the spans relative to the record."""
    frames = sample.get("frames", 16)
    mode = sample.get("mode", 0)
    stereo = mode >= 0x60
    right_only = 0x40 <= mode < 0x60
    # "start": the data begin that many frames into the positions' count.
    skip = 2 * sample.get("start", 0)
    head = bytearray(97 + skip)
    head[1:17] = text(sample.get("name", "S%d" % index), 16)
    n = 2 * frames
    if skip:
        ls, le = 92 + skip, 92 + skip + n + 6
        rs, re = 0, 0
    elif stereo:
        ls, rs = 92, 92 + n
        le, re = 92 + n + 6, 92 + 2 * n + 14
    elif right_only:
        ls, le = 0, 0
        rs, re = 92, 92 + n + 6
    else:
        ls, le = 92, 92 + n + 6
        rs, re = 0, 0
    if sample.get("backwards"):
        ls, le, rs, re = le, ls, re, rs
    loop = sample.get("loop", [0, frames - 1])
    lls = 92 + 2 * (loop[0] + 4)
    lle = 92 + 2 * (loop[1] + 3)
    struct.pack_into("<8I", head, 21, ls, rs, le, re, lls, lls, lle, lle)
    struct.pack_into("<I", head, 53, sample.get("rate", 44100))
    head[59] = mode
    channels = [sample_words(index, c, frames, sample) for c in range(2 if stereo else 1)]
    data = b"".join(struct.pack("<%dh" % frames, *c) for c in channels)
    spans = [[97 + skip + c * n, n] for c in range(len(channels))]
    return bytes(head) + data, spans


def e3_bank(job):
    three = job.get("type", "3X") == "THREE"
    table, slots = (1024, 100) if three else (7630, 1000)
    area = 1536 if three else 11776
    image = bytearray(area)
    image[0:16] = text(job.get("name", "BANK"), 16)
    image[EFE:EFE + 16] = text("EMULATOR THREE" if three else "EMULATOR 3X", 16)
    struct.pack_into("<I", image, 560, area - 587)
    sidecar = {}
    for index, sample in enumerate(job.get("samples", [])):
        body, spans = record(sample, index)
        at = len(image)
        struct.pack_into("<I", image, table + 4 * sample["slot"], at - area + BIAS)
        image += body
        sidecar[str(index)] = spans_at(spans, at)
    return image, sidecar


def eos_bank(job):
    samples = job.get("samples", [])
    toc_size = 32 * len(samples)
    form = bytearray(b"FORM\x00\x00\x00\x00E4B0TOC1" + struct.pack(">I", toc_size) + bytes(toc_size))
    sidecar = {}
    for index, sample in enumerate(samples):
        body, spans = record(sample, index)
        # The chunk: tag, length, a byte, then the record (chunk byte 9).
        chunk_body = b"\x00" + body
        chunk_body += b"\x00" * (len(chunk_body) & 1)
        tag = sample.get("chunkTag", "E3S1").encode()
        offset = len(form)
        form += tag + struct.pack(">I", len(chunk_body)) + chunk_body
        entry = sample.get("tag", "E3S1").encode() + struct.pack(">II", len(chunk_body), offset)
        entry += struct.pack(">h", sample.get("number", index)) + text(sample.get("name", "S%d" % index), 16)
        entry += b"\x00\x55"
        form[20 + 32 * index:20 + 32 * index + 32] = entry
        sidecar[str(index)] = spans_at(spans, EFE + offset + 9)
    struct.pack_into(">I", form, 4, len(form) - 8)
    return bytearray(EFE) + form, sidecar


def spans_at(spans, at):
    return {"spans": [[at + o, n] for o, n in spans], "width": 2, "order": "little", "planar": True}


def build(job, folder):
    image, sidecar = (e3_bank if job["kind"] == "e3" else eos_bank)(job)
    if job.get("cut"):
        image = image[:len(image) - job["cut"]]
    path = os.path.join(folder, job["out"])
    with open(path, "wb") as out:
        out.write(image)
    for entry in sidecar.values():
        entry["source"] = path
    with open(path + ".json", "w") as out:
        json.dump(sidecar, out)


def seeds(folder):
    os.makedirs(folder, exist_ok=True)
    samples = [{"slot": 0, "number": 1, "name": "ONE", "frames": 24, "mode": 0x01, "loop": [2, 20]},
               {"slot": 3, "number": 2, "name": "PAIR", "frames": 16, "mode": 0x61},
               {"slot": 4, "number": 3, "name": "RIGHT", "frames": 8, "mode": 0x40}]
    e3, _ = e3_bank({"kind": "e3", "type": "THREE", "samples": samples})
    eos, _ = eos_bank({"kind": "eos", "samples": samples})
    # Selector byte (see fuzz/import_sample_extraction.cpp), then the bank.
    for name, data in {"esi_bank.bin": bytes([0]) + e3, "eos_bank.bin": bytes([1]) + eos,
                       "esi_bank_aiff.bin": bytes([6]) + e3}.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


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
