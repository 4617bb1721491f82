#!/usr/bin/env python3
"""Builds Korg Triton files for the module's tests with python3 struct
(every number big-endian): program files (".PCG"), multisample lists
(".KSC"), multisamples (".KMP") and samples (".KSF", their data taken from
WAV files that sox wrote, or short reference files).

usage: triton_builder.py JOB.json
The job names files relative to its "folder":
 {"folder": DIR,
  "pcg": {"path": "BANK.PCG", "div1": false, "banks": [
      {"tag": "PBK1", "number": 0, "record_size": 540, "count": null,
       "programs": [{"name": "Piano", "mode": 0,
                     "osc1": {"split": 1, "slots": [[REF, BANK], [REF, BANK]],
                              "bytes": {"116": 99}},
                     "osc2": {...}, "bytes": {"204": 1}}]}]},
  "ksc": {"path": "BANK.KSC", "lines": ["A.KMP"], "eol": "\\r\\n"},
  "kmps": [{"path": "BANK/A.KMP", "name": "Piano", "rlp1": true, "rlp2": true,
            "count": null,
            "records": [{"root": 60, "fixed": false, "top": 127, "tune": 0,
                         "level": 0, "ksf": "MS000_00.KSF", "transpose": 0}]}],
  "ksfs": [{"path": "BANK/A/MS000_00.KSF", "name": "Piano C4", "wav": W,
            "loop": false, "pad": 0},
           {"path": "BANK/A/LINK.KSF", "name": "Link", "link": "DATA.KSF"}]}
Layouts:
 PCG  "KORG", 'P' at 4; at 24 an optional "DIV1" chunk, then "PRG1" whose
      payload is the bank chunks: count, record size, bank number, records.
 Program record: name at 0 (16), byte 204 the mode, oscillator blocks at
      230 and 384 (slots at 0 and 4: 16-bit reference, bank byte; split at 9).
 KMP  "MSP1" (name at 8, record count at 24), "RLP1" (18-byte keymap
      records), "RLP2" (4-byte transpose records).
 KSF  "SMP1" (name at 8), "SMD1" (rate, attributes: 0x80 no loop, tune,
      bits, frames, then the 16-bit data), or "SMP1" and "SMF1" (the name of
      the KSF holding the data).
"""
import json
import os
import struct
import sys
import wave


def chunk(tag, payload):
    return tag + struct.pack(">I", len(payload)) + payload


def name_bytes(text, length):
    return text.encode("latin-1")[:length].ljust(length, b" ")


def oscillator(item):
    block = bytearray(154)
    for i, (ref, bank) in enumerate(item.get("slots", [])):
        struct.pack_into(">HBB", block, 4 * i, ref, bank, 0)
    block[9] = item.get("split", 1)
    for offset, value in item.get("bytes", {}).items():
        block[int(offset)] = value & 0xFF
    return block


def program(item, size):
    record = bytearray(max(size, 540))
    record[0:16] = name_bytes(item["name"], 16)
    record[204] = item.get("mode", 0)
    record[230:384] = oscillator(item.get("osc1", {}))
    record[384:538] = oscillator(item.get("osc2", {}))
    for offset, value in item.get("bytes", {}).items():
        record[int(offset)] = value & 0xFF
    return bytes(record[:size])


def bank(item):
    size = item.get("record_size", 540)
    records = b"".join(program(p, size) for p in item.get("programs", []))
    count = item.get("count")
    if count is None:
        count = len(item.get("programs", []))
    head = struct.pack(">III", count, size, item.get("number", 0))
    return chunk(item.get("tag", "PBK1").encode("ascii"), head + records)


def pcg(item):
    data = bytearray(b"KORG" + b"P" + bytes(19))
    if item.get("div1"):
        data += chunk(b"DIV1", bytes(16))
    data += chunk(b"PRG1", b"".join(bank(b) for b in item.get("banks", [])))
    return bytes(data)


def kmp(item):
    records = item.get("records", [])
    count = item.get("count")
    if count is None:
        count = len(records)
    head = bytearray(18)
    head[0:16] = name_bytes(item.get("name", ""), 16)
    head[16] = count
    data = chunk(b"MSP1", bytes(head))
    keymaps = b""
    transposes = b""
    for r in records:
        keymaps += struct.pack(">BBbbBB", (0x80 if r.get("fixed") else 0) | r.get("root", 60), r.get("top", 127),
                               r.get("tune", 0), r.get("level", 0), 0, 0)
        keymaps += r.get("ksf", "SKIPPEDSAMPL").encode("latin-1")[:12].ljust(12, b"\0")
        transposes += struct.pack(">bBBB", r.get("transpose", 0), 0, 0, 0)
    if item.get("rlp1", True):
        data += chunk(b"RLP1", keymaps)
    if item.get("rlp2", True):
        data += chunk(b"RLP2", transposes)
    return data


def smp1(name):
    payload = bytearray(32)
    payload[0:16] = name_bytes(name, 16)
    return chunk(b"SMP1", bytes(payload))


def ksf(item, folder):
    if "link" in item:
        return smp1(item.get("name", "")) + chunk(b"SMF1", item["link"].encode("latin-1")[:12].ljust(12, b"\0"))
    with wave.open(os.path.join(folder, item["wav"]), "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        rate = w.getframerate()
        frames = w.getnframes()
        little = w.readframes(frames)
    big = b"".join(little[i + 1:i + 2] + little[i:i + 1] for i in range(0, len(little), 2))
    attributes = 0 if item.get("loop") else 0x80
    head = struct.pack(">IBbBBI", rate, attributes, 0, 16, 0, frames)
    return smp1(item.get("name", "")) + chunk(b"SMD1", head + big) + bytes(item.get("pad", 0))


def write(folder, path, data):
    full = os.path.join(folder, path)
    os.makedirs(os.path.dirname(full) or ".", exist_ok=True)
    with open(full, "wb") as out:
        out.write(data)


def main():
    with open(sys.argv[1]) as f:
        job = json.load(f)
    folder = job["folder"]
    if "pcg" in job:
        write(folder, job["pcg"]["path"], pcg(job["pcg"]))
    if "ksc" in job:
        eol = job["ksc"].get("eol", "\r\n")
        write(folder, job["ksc"]["path"], eol.join(job["ksc"]["lines"]).encode("latin-1") + eol.encode("latin-1"))
    for item in job.get("kmps", []):
        write(folder, item["path"], kmp(item))
    for item in job.get("ksfs", []):
        write(folder, item["path"], ksf(item, folder))


if __name__ == "__main__":
    main()
