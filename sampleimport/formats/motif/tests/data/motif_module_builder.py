#!/usr/bin/env python3
"""Writes Yamaha Motif voice and "all" files from their byte layouts with
struct, the sample data made by sox, for the Motif module's tests and the
import round trip.

    motif_module_builder.py JOB.json

The job (JSON) names the file and what it holds:
  out        the source file; its extension (".w2v", ".w7a", ".x0v", ...)
             picks the family and layout
  waveforms  [{"name": str, "keybanks": [KEYBANK, ...]}, ...]
  voices     [{"name": str, "slot": int, "elements": [ELEMENT, ...],
               "common": {"offset": value, ...}}, ...]  (normal voices)
  drums      [{"name": str, "slot": int, "keys": [KEY, ...]}, ...]
  performances  (X all files) [{"name": str, "number": int}, ...]
  wave_size  (W family) the wave file's length: cut or padded to it
             (default: at least 24,100 bytes); -1 writes no wave file
  after_wave_data  (X family) true: the voice and waveform data follow the
             wave data
KEYBANK: lo, hi, vlo, vhi, root, frames, stereo (bool), bits (8 or 16),
         loop [start, end] or null, pan (64 centre), level (W: 0 = 0 dB, X:
         127 = 0 dB), usable (X, default true), freq
ELEMENT: on, bank, wave, and "bytes": {"offset": value} set in the record
         (over the defaults: centred pan and fine tune, full level, the
         filter open)
KEY:     key (0..72), on, bank, wave, note, "bytes" as for elements
Unused W voice slots are "Init Voice" ("Init Drum") slots.
Every number is big-endian, except the X key-bank records and counts.
"""

import json
import os
import struct
import subprocess
import sys


def sox_samples(frames, bits, big, freq):
    if frames <= 0:
        return b""
    # -D: no dither, so that the same samples come out every time.
    command = ["sox", "-D", "-r", "44100", "-n", "-t", "raw", "-r", "44100", "-e", "signed", "-b", str(bits),
               "-B" if big else "-L", "-c", "1", "-", "synth", "%ds" % frames, "sine", str(freq)]
    data = subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout
    return data[:frames * bits // 8].ljust(frames * bits // 8, b"\0")


def text(value, width):
    return value.encode("latin-1")[:width].ljust(width, b" ")


def put(buf, at, data):
    buf[at:at + len(data)] = data


def apply_bytes(buf, at, values):
    for key, value in (values or {}).items():
        buf[at + int(key)] = value & 0xFF


def nibbles(value):
    return bytes((value >> (28 - 4 * i)) & 15 for i in range(8))


# ---- W family ----

def w_voice_data(voice, w7):
    first, stride = (312, 159) if w7 else (257, 152)
    data = bytearray(first + 4 * stride)
    put(data, 0, text(voice["name"], 10))
    apply_bytes(data, 0, voice.get("common"))
    for e, element in enumerate(voice.get("elements", [])[:4]):
        at = first + stride * e
        o = 1 if w7 else 0
        # Centred pan and fine tune, full level, an open filter.
        data[at + 8 + o] = 64
        data[at + 59 + o] = 64
        data[at + 28 + o] = 127
        data[at + 88 + o] = 1
        data[at + 89 + o] = 127
        data[at] = element.get("on", 1)
        data[at + 1] = element.get("bank", 1)
        wave = element.get("wave", 0)
        data[at + 3] = (wave >> 7) & 127
        data[at + 4] = wave & 127
        apply_bytes(data, at, element.get("bytes"))
    return data


def w_drum_data(drum):
    data = bytearray(213 + 73 * 50)
    put(data, 0, text(drum["name"], 10))
    for key in drum.get("keys", []):
        at = 213 + 50 * key["key"]
        data[at + 11] = 64
        data[at + 32] = 64
        data[at + 19] = 127
        data[at + 35] = 1
        data[at + 36] = 127
        data[at] = key.get("on", 1)
        data[at + 1] = key.get("bank", 2)
        wave = key.get("wave", 0)
        data[at + 6] = (wave >> 7) & 127
        data[at + 7] = wave & 127
        data[at + 31] = key.get("note", 36) + 4
        apply_bytes(data, at, key.get("bytes"))
    return data


def w_voice_block(tag, entries, empty_name, count):
    """A data block: 32-byte header, then per slot a 32-byte entry header
    (index word, count n, data offset from the block) and n x 32 bytes that
    hold the voice data; every slot of the bank, the unused ones empty."""
    slots = {entry["slot"]: entry for entry in entries}
    body = bytearray(32)
    put(body, 0, tag.encode())
    for slot in range(count):
        data = slots[slot]["data"] if slot in slots else bytearray(text(empty_name, 10))
        n = (len(data) + 31) // 32
        header = len(body)
        body += struct.pack(">III", slot, n, header + 32) + bytes(20)
        body += bytes(data).ljust(32 * n, b"\0")
    return body


def w_file(job, w7):
    waveforms = job.get("waveforms", [])
    voices = job.get("voices", [])
    drums = job.get("drums", [])
    blocks = []
    blocks.append(("ENVC", bytearray(b"ENVC" + bytes(28))))
    blocks.append(("DNVC", w_voice_block("DNVC", [{"slot": v["slot"], "data": w_voice_data(v, w7)} for v in voices],
                                         "Init Voice", 256 if w7 else 128)))
    blocks.append(("EDVC", bytearray(b"EDVC" + bytes(28))))
    blocks.append(("DDVC", w_voice_block("DDVC", [{"slot": d["slot"], "data": w_drum_data(d)} for d in drums],
                                         "Init Drum", 32 if w7 else 16)))
    blocks.append(("EPVC", bytearray(b"EPVC" + bytes(28))))
    blocks.append(("DPVC", bytearray(b"DPVC" + bytes(28))))
    ewfm = bytearray(32)
    put(ewfm, 0, b"EWFM")
    put(ewfm, 4, struct.pack(">I", 32 * (len(waveforms) + 1)))
    for n, wave in enumerate(waveforms):
        entry = bytearray(32)
        put(entry, 0, ("U%03d" % (n + 1)).encode())
        put(entry, 4, text(wave["name"], 10))
        put(entry, 28, struct.pack(">I", n))
        ewfm += entry
    blocks.append(("EWFM", ewfm))
    blocks.append(("DWFM", bytearray(b"DWFM" + bytes(28))))
    image = bytearray(512)
    positions = {}
    for i, (tag, body) in enumerate(blocks):
        positions[tag] = len(image)
        put(image, 128 + 8 * i, tag.encode() + struct.pack(">I", len(image)))
        image += body
    return image, positions


def w_wave_file(job):
    waveforms = job.get("waveforms", [])
    wave = bytearray(512 + 16 * max(len(waveforms), 1))
    layout = []
    for n, form in enumerate(waveforms):
        first = len(wave)
        headers = 0
        banks = []
        for k, bank in enumerate(form.get("keybanks", [])):
            channels = 2 if bank.get("stereo") else 1
            bits = bank.get("bits", 16)
            frames = bank.get("frames", 256)
            positions = []
            for c in range(channels):
                data = sox_samples(frames, bits, True, bank.get("freq", 220 + 110 * k) * (c + 1))
                header = bytearray(80)
                put(header, 0, struct.pack(">I", bank.get("size", len(data))))
                header[16] = bank.get("level", 0)
                header[17] = bank.get("root", 60)
                loop = bank.get("loop")
                header[48] = 0 if loop else 1
                header[49] = bank.get("lo", 0)
                header[51] = bank.get("hi", 127)
                header[52] = bank.get("vlo", 1)
                header[53] = bank.get("vhi", 127)
                header[55] = 64
                put(header, 30, nibbles(loop[1] - loop[0] if loop else 0))
                put(header, 56, nibbles(loop[0] if loop else 0))
                header[74] = bank.get("pan", 64)
                header[75] = 1 if channels == 2 and c == 0 else 0
                header[76] = 2 if bits == 8 else 1
                positions.append(len(wave))
                wave += header + data.ljust((len(data) + 15) // 16 * 16, b"\0")
                headers += 1
            banks.append(positions)
        put(wave, 512 + 16 * n, struct.pack(">II", first, headers))
        layout.append(banks)
    return wave, layout


# ---- X family ----

def x_entry(size, offset, name, number=None, bank=0, program=0):
    """An index entry: 4 bytes, its length (88), then the object's size at
    12, its offset in the data block at 20, a performance's number at 24 or
    a voice's bank and program at 26 and 27, the name at 29."""
    entry = bytearray(96)
    put(entry, 4, struct.pack(">I", 88))
    put(entry, 12, struct.pack(">I", size))
    put(entry, 20, struct.pack(">I", offset))
    if number is not None:
        put(entry, 24, struct.pack(">I", number))
    else:
        entry[26] = bank
        entry[27] = program
    put(entry, 29, text(name, 64))
    return entry


def x_block(tag, count, body):
    return bytearray(tag.encode() + struct.pack(">II", len(body) + 4, count)) + body


def x_voice_object(voice, drums):
    size = 11000 if drums else 1600
    data = bytearray(size)
    put(data, 4, struct.pack(">I", size - 8))
    apply_bytes(data, 0, voice.get("common"))
    for index, element in enumerate(voice.get("keys" if drums else "elements", [])):
        e = element.get("key", 0) if drums else index
        at = 417 + 144 * e
        data[at + 9] = 64
        data[at + 63] = 64
        data[at + 36] = 127
        data[at + 87] = 255
        data[at + 3] = element.get("on", 1)
        data[at + 4] = element.get("bank", 1)
        number = element.get("wave", 0) + 1
        data[at + 139] = number & 255
        data[at + 140] = number >> 8
        if drums:
            data[at + 62] = element.get("note", 36) + 4
        apply_bytes(data, at, element.get("bytes"))
    return data


def x_file(job, all_file):
    waveforms = job.get("waveforms", [])
    voice_entries = bytearray()
    voice_data = bytearray()
    count = 0
    for drums, key in ((False, "voices"), (True, "drums")):
        for voice in job.get(key, []):
            obj = x_voice_object(voice, drums)
            slot = voice.get("slot", 0)
            voice_entries += x_entry(len(obj), 12 + len(voice_data), voice["name"], None, voice.get("bank", 8), slot)
            voice_data += obj
            count += 1
    wave_entries = bytearray()
    wave_data = bytearray()
    wim_entries = bytearray()
    wim_data = bytearray()
    for n, form in enumerate(waveforms):
        banks = form.get("keybanks", [])
        records = bytearray()
        chunks = bytearray(12)
        for k, bank in enumerate(banks):
            channels = 2 if bank.get("stereo") else 1
            bits = bank.get("bits", 16)
            frames = bank.get("frames", 256)
            loop = bank.get("loop")
            record = bytearray(68)
            record[0] = bank.get("lo", 0)
            record[1] = bank.get("hi", 127)
            record[2] = bank.get("vlo", 1)
            record[3] = bank.get("vhi", 127)
            record[4] = bank.get("level", 127)
            record[5] = bank.get("pan", 64)
            record[6] = 0 if bank.get("usable", True) else 1
            record[8] = bank.get("root", 60)
            record[9] = 64
            record[10] = 64
            record[11] = channels
            record[14] = (2 if bits == 8 else 1) if bank.get("usable", True) else 3
            put(record, 15, struct.pack("<I", 0 if loop else 1))
            put(record, 32, struct.pack("<IIIII", 44100, 0, loop[0] if loop else 0, loop[1] if loop else 0, frames))
            records += record
            for c in range(channels):
                data = sox_samples(frames, bits, False, bank.get("freq", 220 + 110 * k) * (c + 1))
                chunks += struct.pack(">I", len(data)) + data
        obj = bytearray(12)
        put(obj, 4, struct.pack(">I", 4 + len(records)))
        put(obj, 8, struct.pack("<I", len(banks)))
        obj += records
        wave_entries += x_entry(len(obj), 12 + len(wave_data), form["name"])
        wave_data += obj
        wim_entries += x_entry(len(chunks), 12 + len(wim_data), form["name"])
        wim_data += chunks
    blocks = []
    if all_file:
        perf_entries = bytearray()
        perf_data = bytearray()
        for perf in job.get("performances", []):
            perf_entries += x_entry(512, 12 + len(perf_data), perf["name"], perf.get("number", 0))
            perf_data += bytearray(512)
        blocks.append(("EPFM", x_block("EPFM", len(job.get("performances", [])), perf_entries)))
    blocks.append(("EVCE", x_block("EVCE", count, voice_entries)))
    blocks.append(("EWFM", x_block("EWFM", len(waveforms), wave_entries)))
    blocks.append(("EWIM", x_block("EWIM", len(waveforms), wim_entries)))
    if all_file:
        blocks.append(("DPFM", x_block("DPFM", len(job.get("performances", [])), bytearray(512 * len(job.get("performances", []))))))
    blocks.append(("DVCE", x_block("DVCE", count, voice_data)))
    blocks.append(("DWFM", x_block("DWFM", len(waveforms), wave_data)))
    blocks.append(("DWIM", x_block("DWIM", len(waveforms), wim_data)))
    if job.get("after_wave_data"):
        # The wave data before the voice and waveform data: readers then
        # rebuild the file without them, moving the blocks behind.
        wave = blocks.pop()
        blocks.insert([tag for tag, _ in blocks].index("DVCE"), wave)
    image = bytearray(64 + 8 * len(blocks))
    put(image, 32, struct.pack(">I", 8 * len(blocks)))
    for i, (tag, body) in enumerate(blocks):
        put(image, 64 + 8 * i, tag.encode() + struct.pack(">I", len(image)))
        image += body
    return image


def main():
    with open(sys.argv[1]) as f:
        job = json.load(f)
    out = job["out"]
    extension = os.path.splitext(out)[1].lower()
    if extension[1] == "w":
        image, _ = w_file(job, extension[2] == "7")
        with open(out, "wb") as f:
            f.write(image)
        size = job.get("wave_size", 0)
        if size != -1:
            wave, _ = w_wave_file(job)
            if size > 0:
                wave = wave[:size].ljust(size, b"\0")
            elif len(wave) < 24100:
                wave = wave.ljust(24100, b"\0")
            name = os.path.splitext(out)[0] + (".W8" if extension[2] == "7" else ".W3") + extension[-1].upper()
            with open(name, "wb") as f:
                f.write(wave)
    else:
        with open(out, "wb") as f:
            f.write(x_file(job, extension[-1] == "a"))


if __name__ == "__main__":
    main()
