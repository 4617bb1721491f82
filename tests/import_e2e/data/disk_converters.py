#!/usr/bin/env python3
"""Sources of the disk-family round trips, written from the formats' byte
layouts with struct (independently of the library's readers and of the C++
test builders): a SampleCell instrument with its WAV samples beside it, and
a Kurzweil object file with its sample words, and an Ensoniq instrument
file (".efe").

    disk_converters.py JOBS.json

JOBS is a list; each job has "kind" ("samplecell", "kurzweil" or "ensoniq")
and "out"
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


def ensoniq_pointer(out, at, value):
    """A packed pointer (a multiple of 16 below 2^24)."""
    out[at:at + 4] = bytes([(value >> 12) & 0xFF, 0, (value >> 4) & 0xFF, (value >> 16) & 0xF0])


def ensoniq_size(out, at, value):
    """A packed length below 2^24."""
    out[at:at + 4] = bytes([(value >> 4) & 0xFF, (value & 0x0F) << 4, (value >> 16) & 0xFF, (value >> 8) & 0xF0])


def ensoniq(job):
    """An instrument behind a 512-byte file header, offsets from the
    instrument's start: its packed size at 0, patch-select masks at 44 + 2k,
    the layer mask at 52, layer pointers at 100 + 4n, wave-header pointers
    at 132 + 4w. Layer n lies at 1024 + 256n (its number word 1600 + 64n at
    +4, its velocity range at +40 and +42, the wave of key k = MIDI key
    k + 21 at +48 + 2k); each wave is a
    288-byte header (its packed length at 0, 2112 + 64w at +4, the name at
    +10, the root key at +170, no loop at +238, the rate code at +272, the
    packed start and end addresses at +240 and +248) and its 16-bit
    big-endian words, on a 16-byte boundary."""
    out = bytearray(4096)
    for k, mask in enumerate(job.get("selects", [255, 0, 0, 0])):
        out[44 + 2 * k] = mask
    out[52] = 0xFF
    for layer in job["layers"]:
        at = 1024 + 256 * layer["number"]
        ensoniq_pointer(out, 100 + 4 * layer["number"], at)
        struct.pack_into(">H", out, at + 4, 1600 + 64 * layer["number"])
        out[at + 40], out[at + 42] = layer.get("velocities", [0, 127])
        for wave_number, low, high in layer["keys"]:
            for k in range(low - 21, high - 20):
                out[at + 48 + 2 * k] = wave_number
    for wave_spec in job["waves"]:
        number = wave_spec["number"]
        words = [((i * 29 + number * 7) % 3000) - 1500 for i in range(wave_spec["words"])]
        data = struct.pack(">%dh" % len(words), *words)
        at = (len(out) + 15) // 16 * 16
        out += bytes(at + 288 - len(out))
        ensoniq_pointer(out, 132 + 4 * number, at)
        ensoniq_size(out, at, 288 + len(data))
        struct.pack_into(">H", out, at + 4, 2112 + 64 * number)
        out[at + 10:at + 22] = wave_spec["name"].encode().ljust(12, b" ")
        out[at + 170] = wave_spec["root"]
        out[at + 272] = 1
        # The end address: word 128 in the packed form's third byte.
        out[at + 248 + 2] = 1
        out += data
    out += bytes(-len(out) % 512)
    ensoniq_size(out, 0, len(out))
    with open(job["out"], "wb") as file:
        file.write(bytes(512) + bytes(out))


def main():
    with open(sys.argv[1]) as jobs:
        for job in json.load(jobs):
            {"samplecell": samplecell, "kurzweil": kurzweil, "ensoniq": ensoniq}[job["kind"]](job)


if __name__ == "__main__":
    main()
