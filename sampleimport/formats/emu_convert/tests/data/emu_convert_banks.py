#!/usr/bin/env python3
"""Builds the banks of the E-mu converter tests with struct, on the E-mu
reader tests' builder (sampleimport/formats/emu/tests/data/emu_builder.py),
whose EOS voices and Emulator III family presets it extends with the
fields the converters read.

    emu_convert_banks.py JOBS.json     writes every job of the list
    emu_convert_banks.py seeds FOLDER  writes the seeds of the converter
                                       fuzz targets import_eos_convert and
                                       import_esi_convert below FOLDER

Jobs are those of emu_builder.py ("bank" and "disk"), with these fields
added:

Any job with "spans": true also writes OUT.json naming, for each sample
given a "record", the [file offset, byte count] of each channel's words.

EOS VOICE: {"zones": [ZONE, ...], "link": preset number,
            "keys": [low, high], "vel": [low, high] (the voice's window,
            also the link's), "offset": signed key offset}
  ZONE: a sample number, or {"sample", "keys", "vel", "root"}
EOS "E3S1" CHUNK and E3 SAMPLE: with "record": SAMPLE of
  sampleimport/formats/emu/tests/data/emu_sample_banks.py (name, mode,
  rate, frames, loop, tone), the sample is that builder's full record
E3 PRESET: {"name", "zones": [[layer 1 voice, layer 0 voice], ...],
            "voices": [sample number or {"sample", "root"}], "keymap": 88 signed voice-entry
            indexes (default all 0), "link": linked preset index + 1}
"""
import json
import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "emu", "tests", "data"))
import emu_builder  # noqa: E402
import emu_sample_banks  # noqa: E402

plain_eos_chunk = emu_builder.eos_chunk
plain_e3_sample = emu_builder.e3_sample


def eos_voice(voice):
    zones = voice.get("zones", [])
    out = bytearray(284 + 22 * len(zones))
    out[2] = len(zones)
    keys = voice.get("keys", [0, 127])
    vel = voice.get("vel", [0, 127])
    out[12:20] = bytes([keys[0], 0, 0, keys[1], vel[0], 0, 0, vel[1]])
    if "link" in voice:
        out[24] = 1
        struct.pack_into(">h", out, 28, voice["link"])
    out[32] = voice.get("offset", 0) & 0xFF
    for i, zone in enumerate(zones):
        if not isinstance(zone, dict):
            zone = {"sample": zone}
        z = 284 + 22 * i
        zk = zone.get("keys", [0, 127])
        zv = zone.get("vel", [0, 127])
        out[z:z + 8] = bytes([zk[0], 0, 0, zk[1], zv[0], 0, 0, zv[1]])
        struct.pack_into(">h", out, z + 8, zone["sample"])
        out[z + 12] = zone.get("root", 60)
    return bytes(out)


def e3_preset(preset, layout):
    zones = preset.get("zones", [])
    out = bytearray(142 + 4 * len(zones))
    out[0:16] = emu_builder.text(preset["name"], 16)
    out[49] = preset.get("link", 0)
    out[53] = len(zones)
    keymap = preset.get("keymap", [0] * 88)
    out[54:142] = bytes(k & 0xFF for k in keymap)
    for i, (layer1, layer0) in enumerate(zones):
        out[142 + 4 * i:142 + 4 * i + 4] = bytes([1, 0, layer1 & 0xFF, layer0 & 0xFF])
    for number in preset.get("voices", []):
        voice = bytearray(48)
        if isinstance(number, dict):
            voice[0] = number.get("root", 60) - 21
            number = number["sample"]
        voice[1] = number & 0xFF
        if number >= 256 and layout["voice_high"] is not None:
            voice[layout["voice_high"]] |= 0x40
        out += voice
    return bytes(out)


def sample_record(chunk):
    """The full sample record of emu_sample_banks.py and its data spans."""
    record, spans = emu_sample_banks.record(dict(chunk["record"], name=chunk["name"]), chunk["number"])
    return record, spans


def eos_chunk(chunk):
    if chunk["tag"] != "E3S1" or "record" not in chunk:
        return plain_eos_chunk(chunk)
    record, _ = sample_record(chunk)
    # The header starts at chunk byte 9: the number's low byte is its byte 0.
    body = struct.pack(">H", chunk["number"] & 0xFFFF) + record[1:]
    body += b"\x00" * (len(body) & 1)
    return b"E3S1" + struct.pack(">I", len(body)) + body


def e3_sample(sample, index):
    if "record" not in sample:
        return plain_e3_sample(sample, index)
    return sample_record({"record": sample["record"], "name": sample["name"], "number": index})[0]


def sample_spans(job, data):
    """Where each recorded sample's words lie in the written file, by name."""
    spans = {}
    if "eos" in job:
        toc = struct.unpack_from(">I", data, 16)[0]
        entries = {}
        for k in range(toc // 32):
            entry = 20 + 32 * k
            if data[entry:entry + 4] == b"E3S1":
                entries[struct.unpack_from(">h", data, entry + 12)[0]] = struct.unpack_from(">I", data, entry + 8)[0]
        for chunk in job["eos"]["chunks"]:
            if chunk["tag"] == "E3S1" and "record" in chunk:
                _, own = sample_record(chunk)
                spans[chunk["name"]] = [[entries[chunk["number"]] + 9 + o, n] for o, n in own]
    elif "e3" in job:
        efe = 512 if job.get("efe") else 0
        area = struct.unpack_from("<I", data, efe + 48)[0] + 75
        for n, sample in enumerate(job["e3"].get("samples", []), start=1):
            if "record" in sample:
                at = efe + area + struct.unpack_from("<I", data, efe + 7118 + 4 * n)[0] - 0x400000
                _, own = sample_record({"record": sample["record"], "name": sample["name"], "number": n})
                spans[sample["name"]] = [[at + o, c] for o, c in own]
    return spans


def build(job, folder):
    emu_builder.build(job, folder)
    if job.get("spans"):
        path = os.path.join(folder, job["out"])
        with open(path, "rb") as f:
            data = f.read()
        with open(path + ".json", "w") as out:
            json.dump(sample_spans(job, data), out)


emu_builder.eos_voice = eos_voice
emu_builder.e3_preset = e3_preset
emu_builder.eos_chunk = eos_chunk
emu_builder.e3_sample = e3_sample

def seeds(folder):
    """Each seed: the target's selector byte, a 32-bit location, the input."""
    def save(target, name, selector, location, data):
        os.makedirs(os.path.join(folder, target), exist_ok=True)
        with open(os.path.join(folder, target, name), "wb") as out:
            out.write(bytes([selector]) + struct.pack("<I", location) + data)

    eos = {"toc": True, "chunks": [
        {"tag": "E4P1", "number": 0, "name": "Stack", "voices": [
            {"link": 1, "keys": [36, 96]}, {"zones": [1, {"sample": 2, "keys": [60, 72]}], "offset": 12}]},
        {"tag": "E4P1", "number": 1, "name": "Layer", "voices": [{"link": 0}, {"zones": [2], "vel": [2, 127]}]},
        {"tag": "E3S1", "number": 1, "name": "One", "frames": 40},
        {"tag": "E3S1", "number": 2, "name": "Two", "frames": 30}]}
    bank = emu_builder.eos_bank(eos)
    first_preset = struct.unpack_from(">I", bank, 20 + 32 + 8)[0]
    save("import_eos_convert", "bank", 0, 0, bank)
    save("import_eos_convert", "preset", 1, first_preset, bank)
    save("import_eos_convert", "disk", 2, 6, emu_builder.disk({"blocks": 1, "objects": [
        {"name": "EOS", "blocks": [1], "eos": eos}]}))

    steps = [k % 2 for k in range(88)]
    e3 = {"type": "3X", "presets": [
        {"name": "Self", "link": 1, "zones": [[255, 0]], "voices": [1]}, None,
        {"name": "Steps", "zones": [[1, 0], [0, 1]], "voices": [1, 2], "keymap": steps, "link": 1}],
        "samples": [{"name": "S1", "frames": 20}, {"name": "S2", "frames": 12, "mode": 0x60}]}
    emax = {"presets": [{"name": "PIANO", "voices": [0, 1]}, None, {"name": "BASS", "voices": [1]}],
            "samples": [{"frames": 20, "flags": 1, "loop": [2, 15]}, {"frames": 12, "rate": 9}]}
    plain = emu_builder.e3_bank(e3)
    save("import_esi_convert", "esi", 0, 0, bytes(512) + plain)
    save("import_esi_convert", "e3b", 1, 0, plain)
    save("import_esi_convert", "emx", 2, 0, emu_builder.emax_bank(emax))
    save("import_esi_convert", "em1", 3, 0, b"EMAX II BANK\n" + emu_builder.emax_bank(emax))
    save("import_esi_convert", "esi-preset", 4, 11634, bytes(512) + plain)
    save("import_esi_convert", "disk-bank", 8, 6, emu_builder.disk({"blocks": 1, "objects": [
        {"name": "KEYS", "blocks": [1], "e3": e3}]}))
    save("import_esi_convert", "disk-emax-preset", 9, 6, emu_builder.disk({"blocks": 1, "objects": [
        {"name": "EMAX", "blocks": [1], "emax": emax}]}))


if __name__ == "__main__" and sys.argv[1] == "seeds":
    seeds(sys.argv[2])
elif __name__ == "__main__":
    jobs = sys.argv[1]
    folder = os.path.dirname(os.path.abspath(jobs))
    with open(jobs) as f:
        for job in json.load(f):
            build(job, folder)
