#!/usr/bin/env python3
"""Builds the E-mu fixtures of the E-mu reader tests and the seeds of the
import_emu fuzz target with struct, from the layouts of E-mu disks, EOS
banks, Emulator III / Emulator 3X banks and Emax II banks.

    emu_builder.py JOBS.json       writes every job of the list
    emu_builder.py seeds FOLDER    writes the fuzz target's seeds

A job is an object with "kind" and "out" (relative to the job list's
folder):

disk: {"e": block size exponent (a block is 2^(e+6) sectors),
       "fatLen", "dirLen", "folderLen" (sectors; defaults 2, 2, 1),
       "dataStart" (default: behind the tables), "blocks": disk blocks,
       "objects": [OBJECT, ...], "links": {"block": link} (extra FAT links)}
  Sector 0 is the header ("EMU3" first); the folder table, the bank directory and the FAT
  follow it. OBJECT: {"name", "blocks": [1, 2, 5], "flags" (default 0x80),
  "kind" (default 1), "first" (the entry's first block; default blocks[0]),
  "slot" (directory index), "length" (default the bytes' length), and the
  bytes: one of "eos": EOS, "e3": E3, "emax": EMAX, "hex", "fill": n}
  "folders": [{"name", "slots": [directory sectors], "flag"}] (default one
  folder "DEFAULT" whose slots are the directory's sectors).
bank: {"eos": EOS} or {"e3": E3} or {"emax": EMAX}, written behind a
  512-byte EFE header when "efe" is true (the layout of an ".esi" file) and
  behind the text "line" when given (an ".em1" file).
EOS: {"toc": bool, "form": "E4B0", "chunks": [CHUNK, ...]}
  A bank with a TOC gets a multimap chunk in front of the chunks.
  CHUNK: {"tag": "E4P1", "number", "name", "voices": [VOICE, ...]} or
         {"tag": "E3S1", "number", "name", "frames"} or {"tag", "length"}
  VOICE: {"zones": [sample numbers], "link": preset number}
E3: {"type": "3X" or "THREE", "presets": [PRESET or null, ...],
     "samples": [{"name", "frames", "mode"}, ...], "pad": zero bytes behind
     the presets, "table": {"n": value} sample table entries set as given,
     "zeroFill": the preset table's unused entries 0 after one end entry}
  PRESET: {"name", "zones": [[voice of layer 1, voice of layer 0], ...],
           "voices": [sample numbers]}
EMAX: {"presets": [{"name", "voices": [sample bytes]} or null, ...],
       "samples": [{"frames", "rate", "flags", "loop": [start, end]}, ...],
       "endMatch": record whose end the value at 424 repeats}
"""
import json
import os
import struct
import sys

SECTOR = 512


def text(value, width, pad=b" "):
    data = value.encode("latin-1")[:width]
    return data + pad * (width - len(data))


def signal(count, seed):
    return bytes((i * 7 + seed * 13) & 0xFF for i in range(count))


# ---- EOS banks (big-endian) ----

def eos_voice(voice):
    zones = voice.get("zones", [])
    out = bytearray(284 + 22 * len(zones))
    out[2] = len(zones)
    out[12:20] = bytes([0, 0, 0, 127, 0, 0, 0, 127])
    if "link" in voice:
        out[24] = 1
        struct.pack_into(">h", out, 28, voice["link"])
    for i, sample in enumerate(zones):
        z = 284 + 22 * i
        out[z:z + 8] = bytes([0, 0, 0, 127, 0, 0, 0, 127])
        struct.pack_into(">h", out, z + 8, sample)
    return bytes(out)


def eos_chunk(chunk):
    tag = chunk["tag"].encode()
    if tag == b"E4P1":
        body = bytearray(84)
        struct.pack_into(">H", body, 0, chunk["number"] & 0xFFFF)
        body[2:18] = text(chunk["name"], 16)
        body[21] = len(chunk.get("voices", []))
        for voice in chunk.get("voices", []):
            body += eos_voice(voice)
    elif tag == b"E3S1":
        frames = chunk.get("frames", 16)
        body = bytearray(92)
        struct.pack_into(">H", body, 0, chunk["number"] & 0xFFFF)
        body[2:18] = text(chunk["name"], 16)
        # The sample header starts at chunk byte 9 (body byte 1).
        struct.pack_into("<IIII", body, 1 + 21, 92, 92, 92 + 2 * frames - 2, 92 + 2 * frames - 2)
        struct.pack_into("<I", body, 1 + 53, 44100)
        body += signal(2 * frames, chunk["number"])
    else:
        body = bytearray(chunk.get("length", 8))
    return tag + struct.pack(">I", len(body)) + bytes(body)


def eos_bank(desc):
    chunks = [eos_chunk(c) for c in desc["chunks"]]
    toc = b""
    if desc.get("toc"):
        # A bank with a TOC starts with its multimap, as the sampler saves it.
        multimap = bytearray(258)
        multimap[2:18] = text("Multimap", 16)
        chunks.insert(0, b"E4Ma" + struct.pack(">I", len(multimap)) + bytes(multimap))
        size = 32 * len(chunks)
        offset = 20 + size
        for raw in chunks:
            entry = raw[0:8] + struct.pack(">I", offset) + raw[8:26] + b"\x00\x55"
            toc += entry
            offset += len(raw)
        toc = b"TOC1" + struct.pack(">I", size) + toc
    body = desc.get("form", "E4B0").encode() + toc + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


# ---- Emulator III family banks (little-endian) ----

E3_LAYOUTS = {
    "3X": dict(text=b"EMULATOR 3X", T=6090, P=256, bias=0, S=7118, E=11118, B=11122, voice_high=45),
    "THREE": dict(text=b"EMULATOR THREE ", T=108, P=100, bias=108286, S=512, E=912, B=1866, voice_high=None),
}


def e3_preset(preset, layout):
    zones = preset.get("zones", [])
    out = bytearray(142 + 4 * len(zones))
    out[0:16] = text(preset["name"], 16)
    out[50] = 0xFC  # a velocity split at 60
    out[53] = len(zones)
    for i, (layer1, layer0) in enumerate(zones):
        out[142 + 4 * i:142 + 4 * i + 4] = bytes([1, 0, layer1, layer0])
    for number in preset.get("voices", []):
        voice = bytearray(48)
        voice[1] = number & 0xFF
        if number >= 256 and layout["voice_high"] is not None:
            voice[layout["voice_high"]] |= 0x40
        out += voice
    return bytes(out)


def e3_sample(sample, index):
    frames = sample.get("frames", 16)
    out = bytearray(92)
    out[1:17] = text(sample["name"], 16)
    struct.pack_into("<IIII", out, 21, 92, 92, 92 + 2 * frames - 2, 92 + 2 * frames - 2)
    struct.pack_into("<I", out, 53, 44100)
    out[59] = sample.get("mode", 0)
    return bytes(out) + signal(2 * frames, index)


def e3_bank(desc):
    layout = E3_LAYOUTS[desc.get("type", "3X")]
    head = bytearray(layout["B"])
    head[0:len(layout["text"])] = layout["text"]
    presets = b""
    table = []
    for preset in desc.get("presets", []):
        table.append(len(presets) + layout["bias"])
        if preset is not None:
            presets += e3_preset(preset, layout)
    presets += bytes(desc.get("pad", 0))
    end = len(presets) + layout["bias"]
    if desc.get("zeroFill") and len(table) <= layout["P"]:
        table.append(end)
    while len(table) <= layout["P"]:
        table.append(0 if desc.get("zeroFill") else end)
    for k, value in enumerate(table):
        struct.pack_into("<I", head, layout["T"] + 4 * k, value)
    area = layout["B"] + len(presets)
    samples = b""
    for n, sample in enumerate(desc.get("samples", []), start=1):
        struct.pack_into("<I", head, layout["S"] + 4 * n, len(samples) + 0x400000)
        samples += e3_sample(sample, n)
    struct.pack_into("<I", head, layout["E"], len(samples) + 0x400000)
    for n, value in desc.get("table", {}).items():
        struct.pack_into("<I", head, layout["S"] + 4 * int(n), value)
    struct.pack_into("<II", head, 48, area - 75, len(samples))
    head[76:92] = text(desc.get("name", "BANK"), 16)
    return bytes(head) + presets + samples


# ---- Emax II banks (little-endian) ----

def emax_bank(desc):
    out = bytearray(28672)
    presets = b""
    entries = []
    for preset in desc.get("presets", []):
        entries.append(428 + len(presets))
        if preset is None:
            presets += b"\x00"
            continue
        voices = preset.get("voices", [])
        body = bytearray(124 + 36 * len(voices))
        body[0:12] = text(preset["name"], 12)
        body[12:15] = bytes([0x10, 0x32, 0x54])
        body[35] = len(voices)
        for v, number in enumerate(voices):
            body[124 + 4 * v:124 + 4 * v + 4] = bytes([1, 0, v, v])
            at = 124 + 4 * len(voices) + 32 * v
            body[at + 13] = number
        presets += bytes(body)
    while len(entries) < 101:
        entries.append(428 + len(presets))
    for k, value in enumerate(entries):
        struct.pack_into("<H", out, 2 * k, value | (0x8000 if k == 0 else 0))
    out[428:428 + len(presets)] = presets
    words = 0
    data = b""
    for k, sample in enumerate(desc.get("samples", [])):
        frames = sample["frames"]
        at = 12288 + 16352 - 32 * k
        loop = sample.get("loop", [0, frames - 1])
        struct.pack_into("<IIII", out, at + 4, words, words + frames, words + loop[0], words + loop[1])
        out[at + 28] = sample.get("flags", 0)
        out[at + 29] = sample.get("rate", 7)
        data += signal(2 * frames, k + 1)
        words += frames
    samples = desc.get("samples", [])
    match = desc.get("endMatch", len(samples) - 1)
    if samples:
        struct.pack_into("<I", out, 424, struct.unpack_from("<I", out, 12288 + 16352 - 32 * match + 8)[0])
    return bytes(out) + data


def bank_bytes(desc):
    if "eos" in desc:
        return eos_bank(desc["eos"])
    if "e3" in desc:
        return e3_bank(desc["e3"])
    if "emax" in desc:
        return emax_bank(desc["emax"])
    if "hex" in desc:
        return bytes.fromhex(desc["hex"])
    return signal(desc.get("fill", 0), 5)


# ---- E-mu disks ----

def disk(desc):
    e = desc.get("e", 0)
    block_sectors = int(2.0 ** (e + 6))
    block = block_sectors * SECTOR
    folder_len = desc.get("folderLen", 1)
    dir_len = desc.get("dirLen", 2)
    fat_len = desc.get("fatLen", 2)
    folder_start, dir_start = 1, 1 + folder_len
    fat_start = dir_start + dir_len
    data_start = desc.get("dataStart", fat_start + fat_len)
    blocks = desc.get("blocks", 16)
    image = bytearray((data_start + blocks * block_sectors) * SECTOR)
    image[0:4] = b"EMU3"
    struct.pack_into("<I", image, 4, 0x1234)
    image[8] = folder_start
    image[12] = folder_len
    struct.pack_into("<II", image, 16, dir_start, dir_len)
    image[24] = fat_start
    image[28] = fat_len
    struct.pack_into("<I", image, 32, data_start)
    image[40] = e
    fat = fat_start * SECTOR
    for slot, obj in enumerate(desc.get("objects", [])):
        data = bank_bytes(obj)
        chain = obj["blocks"]
        for i, b in enumerate(chain):
            piece = data[i * block:(i + 1) * block]
            at = (data_start + (b - 1) * block_sectors) * SECTOR
            image[at:at + len(piece)] = piece
            link = chain[i + 1] if i + 1 < len(chain) else 0x7FFF
            struct.pack_into("<H", image, fat + 2 * b, link)
        length = obj.get("length", len(data))
        count = max(1, -(-length // block))
        rest = length - block * (count - 1)
        sectors = max(1, -(-rest // SECTOR))
        last = rest - SECTOR * (sectors - 1)
        entry = bytearray(32)
        entry[0:16] = text(obj["name"], 16, b"\x00")
        entry[17] = obj.get("kind", 1)
        struct.pack_into("<HHHH", entry, 18, obj.get("first", chain[0]), count, sectors, last)
        entry[26] = obj.get("flags", 0x80)
        if "eos" in obj:
            entry[28:32] = b"E4B0"
        at = dir_start * SECTOR + 32 * obj.get("slot", slot)
        image[at:at + 32] = entry
    for b, link in desc.get("links", {}).items():
        struct.pack_into("<H", image, fat + 2 * int(b), link)
    folders = desc.get("folders", [{"name": "DEFAULT", "slots": list(range(dir_start, dir_start + dir_len))}])
    for k, entry in enumerate(folders):
        folder = folder_start * SECTOR + 32 * k
        image[folder:folder + 16] = text(entry["name"], 16, b"\x00")
        image[folder + 17] = entry.get("flag", 0x80)
        slots = (list(entry.get("slots", [])) + [0xFFFF] * 7)[:7]
        struct.pack_into("<7H", image, folder + 18, *slots)
    return bytes(image)


def build(job, folder):
    kind = job["kind"]
    if kind == "disk":
        data = disk(job)
    elif kind == "bank":
        data = bank_bytes(job)
        if job.get("efe"):
            data = bytes(SECTOR) + data
        data = job.get("line", "").encode("latin-1") + data
    else:
        raise SystemExit("unknown job kind " + kind)
    path = os.path.join(folder, job["out"])
    with open(path, "wb") as out:
        out.write(data)


def seeds(folder):
    os.makedirs(folder, exist_ok=True)
    eos = {"chunks": [
        {"tag": "E4P1", "number": 0, "name": "PAD", "voices": [{"zones": [1, 2]}, {"link": 1}]},
        {"tag": "E4P1", "number": 1, "name": "LAYER", "voices": [{"zones": [2]}, {"link": 0}]},
        {"tag": "E3S1", "number": 1, "name": "ONE", "frames": 40},
        {"tag": "E3S1", "number": 2, "name": "TWO", "frames": 30}]}
    e3 = {"type": "3X", "presets": [{"name": "KEYS", "zones": [[0, 1], [1, 255]], "voices": [1, 2]}],
          "samples": [{"name": "S1", "frames": 20}, {"name": "S2", "frames": 10, "mode": 0x60}]}
    emax = {"presets": [{"name": "PIANO", "voices": [0, 1]}, None, {"name": "BASS", "voices": [1]}],
            "samples": [{"frames": 20, "flags": 1, "loop": [2, 15]}, {"frames": 12, "rate": 9}]}
    # Selector byte, then the input (see fuzz/import_emu.cpp).
    inputs = {
        "disk_eos_toc.bin": bytes([0]) + disk({"objects": [
            {"name": "EOS", "blocks": [1], "eos": dict(eos, toc=True)}], "blocks": 1, "e": 0}),
        "disk_eos_fragmented.bin": bytes([0]) + disk({"objects": [
            {"name": "EOS", "blocks": [2, 1], "eos": eos, "length": 40000}], "blocks": 2, "e": 0}),
        "disk_e3.bin": bytes([0]) + disk({"objects": [{"name": "E3X", "blocks": [1], "e3": e3}],
                                          "blocks": 1, "e": 0}),
        "bank_eos.bin": bytes([1]) + eos_bank(eos),
        "bank_eos_toc.bin": bytes([1]) + bytes(SECTOR) + eos_bank(dict(eos, toc=True)),
        "bank_e3.bin": bytes([1]) + bytes(SECTOR) + e3_bank(e3),
        "bank_emax.bin": bytes([1]) + bytes(SECTOR) + emax_bank(emax),
        # The listing's levels: two folders, banks of every kind, and the
        # bank files it lists.
        "disk_folders.bin": bytes([0]) + disk({"blocks": 4, "e": 0, "folders": [
            {"name": "ONE", "slots": [2]}, {"name": "TWO", "slots": [3]}], "objects": [
            {"name": "EOS", "slot": 0, "blocks": [1], "length": 32768, "eos": dict(eos, toc=True)},
            {"name": "E3X", "slot": 1, "blocks": [2], "e3": e3},
            {"name": "EMAX", "slot": 16, "blocks": [3], "emax": emax}]}),
        "bank_esi.bin": bytes([1]) + bytes(SECTOR) + e3_bank(dict(e3, pad=6000)),
        "bank_em1.bin": bytes([1]) + b"EMAX II\n" + emax_bank(emax),
    }
    for name, data in inputs.items():
        with open(os.path.join(folder, name), "wb") as out:
            # Sectors past the data read as nothing: the seeds stay small.
            out.write(data.rstrip(b"\x00"))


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
