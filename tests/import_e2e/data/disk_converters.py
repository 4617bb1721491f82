#!/usr/bin/env python3
"""Sources of the disk-family round trips, written from the formats' byte
layouts with struct (independently of the library's readers and of the C++
test builders): a SampleCell instrument with its WAV samples beside it, and
a Kurzweil object file with its sample words.

    disk_converters.py JOBS.json

JOBS is a list; each job has "kind" ("samplecell" or "kurzweil") and "out"
(relative to the current folder), and the fields below.
"""
import json
import struct
import sys
import wave


def wav(path, frames, seed):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(44100)
        out.writeframes(b"".join(struct.pack("<h", ((i * 37 + seed * 101) % 2000) - 1000) for i in range(frames)))


def chunk(tag, payload):
    return tag + struct.pack(">I", len(payload)) + payload


def samplecell(job):
    """A second-generation instrument ("FORM" "SCin"): FILP lists the
    samples (68-byte entries: +28 file id, +32 counted name, +64 type), KeyS
    the slots (64 bytes from +20: the FILP index), KeyP the key entries from
    +14 (note, 0, velocity count, then 18-byte velocity entries: slot 0,
    slot 1, start in eighths, volume, 0, 0, root key), GenP the parameters
    (+16 octave, +18 semitone, +20 fine tune 63 = none, +54 volume, +66
    cutoff above 239 = no filter). Each sample is a WAV file beside it."""
    samples = job["samples"]
    for n, s in enumerate(samples):
        wav(s["name"], s["frames"], n)
    filp = struct.pack(">II", len(samples), 68)
    for s in samples:
        entry = bytearray(68)
        entry[0] = 11
        entry[1:12] = b"MacintoshHD"
        struct.pack_into(">I", entry, 28, s.get("id", 0))
        name = s["name"].encode()
        entry[32] = len(name)
        entry[33:33 + len(name)] = name
        entry[64:68] = b"WAVE"
        filp += bytes(entry)
    keys = struct.pack(">III", len(job["slots"]), 64, 0)
    for file in job["slots"]:
        keys += struct.pack(">i", file) + bytes(60)
    keyp = struct.pack(">H", len(job["keys"])) + bytes(4)
    for key in job["keys"]:
        keyp += struct.pack(">hhh", key["note"], 0, len(key["vel"]))
        for v in key["vel"]:
            keyp += struct.pack(">iihhhhh", v["slot0"], v.get("slot1", -1), v["start"], 99, 0, 0, v["root"])
    genp = bytearray(160)
    struct.pack_into(">hhh", genp, 8, job.get("octave", 0), job.get("semitone", 0), 63)
    struct.pack_into(">h", genp, 46, 99)
    struct.pack_into(">h", genp, 58, 240)
    body = b"SCin" + chunk(b"FVER", b"Monk") + chunk(b"ANNO", b"") + chunk(b"FILP", filp)
    body += chunk(b"KeyS", keys) + chunk(b"KeyP", keyp) + chunk(b"GenP", bytes(genp))
    with open(job["out"], "wb") as out:
        out.write(chunk(b"FORM", body))


def kurzweil(job):
    """An object file: "PRAM", the end of the object area at 4, objects from
    32 (negated length, type and id word, 20, an 18-character name, the
    data), then the sample words; big-endian. A program (type 0x90) holds
    a header segment (8), per layer a layer segment (9: keys at +4 and +5)
    and a parameter segment (64: the keymap id at +12); a keymap (0x94) its
    sample id, layout 3 with 2-byte entries (each a sample-id offset) and
    the eight velocity tables' pointers, all at one table; a sample (0x98)
    one header (root key, pitch adjust in cents at +4, start at +8, first at
    +12, loop at +16, end at +20, period at +28) per channel."""
    objects = []
    words = []

    def add(kind, ident, name, data):
        if len(data) % 2:
            data += b"\0"
        head = struct.pack(">iHxxH18s", -(28 + len(data)), kind << 8 | ident, 20,
                           name.encode().ljust(18, b" "))
        objects.append(head + data)

    for program in job["programs"]:
        data = bytearray(16)
        data[0] = 8
        data[2] = len(program["layers"])
        for layer in program["layers"]:
            segment = bytearray(16)
            segment[0] = 9
            segment[4] = layer["low"]
            segment[5] = layer["high"]
            parameters = bytearray(32)
            parameters[0] = 64
            struct.pack_into(">H", parameters, 12, layer["keymap"])
            data += segment + parameters
        data += b"\0"
        add(0x90, program["id"], program["name"], bytes(data))
    for keymap in job["keymaps"]:
        data = bytearray(28)
        struct.pack_into(">H", data, 0, keymap["sample"])
        data[3] = 3
        data[11] = 2
        for k in range(8):
            struct.pack_into(">H", data, 12 + 2 * k, 16 - 2 * k)
        add(0x94, keymap["id"], "KEYMAP", bytes(data) + bytes(256))
    for sample in job["samples"]:
        base = len(words)
        words += [((i * 53 + sample["id"]) % 4000) - 2000 for i in range(sample["frames"])] + [0]
        header = bytearray(32)
        header[0] = sample["root"]
        # The loop address lies one word after the first looped frame; the
        # period in nanoseconds gives the rate.
        struct.pack_into(">h", header, 4, sample.get("pitch", 0))
        struct.pack_into(">iiiiiI", header, 8, base, base, base + sample["loop"] + 1, base + sample["frames"], 0,
                         round(1e9 / sample.get("rate", 48000)))
        add(0x98, sample["id"], sample["name"], bytes(12) + bytes(header))
    area = b"".join(objects)
    head = b"PRAM" + struct.pack(">I", 32 + len(area)) + bytes(24)
    with open(job["out"], "wb") as out:
        out.write(head + area + struct.pack(">%dh" % len(words), *words) + bytes(64))


def main():
    with open(sys.argv[1]) as jobs:
        for job in json.load(jobs):
            {"samplecell": samplecell, "kurzweil": kurzweil}[job["kind"]](job)


if __name__ == "__main__":
    main()
