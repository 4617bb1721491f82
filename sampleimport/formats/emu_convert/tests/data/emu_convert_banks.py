#!/usr/bin/env python3
"""Builds the banks of the E-mu converter tests with struct, on the E-mu
reader tests' builder (sampleimport/formats/emu/tests/data/emu_builder.py),
whose EOS voices and Emulator III family presets it extends with the
fields the converters read.

    emu_convert_banks.py JOBS.json     writes every job of the list

Jobs are those of emu_builder.py ("bank" and "disk"), with these fields
added:

EOS VOICE: {"zones": [ZONE, ...], "link": preset number,
            "keys": [low, high], "vel": [low, high] (the voice's window,
            also the link's), "offset": signed key offset}
  ZONE: a sample number, or {"sample", "keys", "vel", "root"}
E3 PRESET: {"name", "zones": [[layer 1 voice, layer 0 voice], ...],
            "voices": [sample numbers], "keymap": 88 signed voice-entry
            indexes (default all 0), "link": linked preset index + 1}
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "emu", "tests", "data"))
import emu_builder  # noqa: E402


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
        voice[1] = number & 0xFF
        if number >= 256 and layout["voice_high"] is not None:
            voice[layout["voice_high"]] |= 0x40
        out += voice
    return bytes(out)


emu_builder.eos_voice = eos_voice
emu_builder.e3_preset = e3_preset

if __name__ == "__main__":
    jobs = sys.argv[1]
    folder = os.path.dirname(os.path.abspath(jobs))
    with open(jobs) as f:
        for job in json.load(f):
            emu_builder.build(job, folder)
