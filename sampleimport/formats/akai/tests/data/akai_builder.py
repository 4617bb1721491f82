#!/usr/bin/env python3
"""Builds the Akai fixtures of the Akai reader tests and the seeds of the
import_akai fuzz target with struct, from the layouts of the Akai S1000 and
S3000 disks, program and sample files, MESA files and STS programs.

    akai_builder.py JOBS.json       writes every job of the list
    akai_builder.py seeds FOLDER    writes the fuzz target's seeds

A job is an object with "kind" and "out" (the file to write, relative to
the job list's folder):

disk: {"sizes": [blocks of partition A, B, ...],
       "partitions": {"0": {"volumes": [VOLUME, ...], "fat": {"7": 8}}},
       optional "length": the image's length in bytes (default: the end of
       the last partition)}
  Partition k lies at 16 x the sum of the sizes before it, each with the low
  seven bits cleared, as the master partition table at sector 34 gives it.
  Each partition header ("mark": false leaves out ";4@AENJ") starts with
  the partition's size (so that readers
  that walk partitions by their headers agree) and holds ";4@AENJ" at 128.
  VOLUME: {"name", "kind" (1 S1000, 3 S3000), "dir": first directory block,
           optional "start" (the volume list's block, default "dir"),
           "entries": [ENTRY, ...]}; the directory's two blocks are chained
           in the FAT.
  ENTRY: {"name", "type", "blocks": [7, 8, 12, 13], optional "size" (the
          directory's size field; default the object's length), "first"
          (first-block field; default blocks[0]), "sig" (default 806),
          "dirname" (the directory's name when it differs from the object's
          own), "slot" (its directory index; default its place in the
          list), and one of "sample": SAMPLE, "program": PROGRAM, "hex"}
program: PROGRAM as a ".p" file: {"name", "s1000": bool, "keygroups":
          [[low key, high key, [ZONE, ...]], ...], optional "count" (byte
          42), "extra" (bytes appended), "links" (a value for every link
          word)}; ZONE: "NAME" or ["NAME", low velocity, high velocity]
sample: SAMPLE as a ".s" file: {"name", "frames", "seed", "rate", "s1000"}
wav, aiff: {"frames", "channels", "rate", "seed"}
mesa: {"multi": bool, "object": PROGRAM or "hex": object bytes,
       "chunk": bytes per record, "count": the record-count field, "h9":
       records with data byte 3 = 9}
volume: {"entries": [ENTRY, ...]} as a volume image (".ak1"); ENTRY as
        above with "first" its block in the image
akp: {"keygroups": [[zone name, ...], ...], optional "count"} as an S5000
     program; akm: {"parts": [program name, ...]} as an S5000 multi
sts: {"keygroups": [STSGROUP, ...], "cwdt": bool, "wersi": block length,
      "header": {"offset": byte}, "long": [[4 long names], ...],
      "channels": [[4 bytes], ...], "badlength": keygroup whose first name
      length is 200,000}
  STSGROUP: {"low", "high", "tune", "bytes": {"offset": byte},
             "zones": [{"name", "low", "high", "tune"}, ...]}
"""
import json
import os
import struct
import sys
import wave

SECTOR = 512
BLOCK = 8192
CHARS = "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ#+-."


def akai_name(text):
    text = (text + " " * 12)[:12]
    return bytes(CHARS.index(c) if c in CHARS else 0 for c in text)


def words(frames, seed):
    """A deterministic, varied 16-bit signal."""
    return [((i * 7919 + seed * 104729) % 65536) - 32768 for i in range(frames)]


def sample_object(name, layout):
    s1000 = layout.get("s1000", False)
    frames = layout["frames"]
    header = bytearray(150 if s1000 else 192)
    header[0] = 3                       # sample header id
    header[1] = 1                       # 20 kHz bandwidth
    header[2] = layout.get("key", 60)     # root key
    header[3:15] = akai_name(name)
    header[15] = 0x80
    header[19] = 2                      # plays to its end
    struct.pack_into("<I", header, 26, frames)
    struct.pack_into("<I", header, 34, frames)
    struct.pack_into("<H", header, 138, layout.get("rate", 44100))
    return bytes(header) + struct.pack("<%dh" % frames, *words(frames, layout.get("seed", 1)))


def program_object(name, layout):
    s1000 = layout.get("s1000", False)
    stride = 150 if s1000 else 192
    groups = layout["keygroups"]
    out = bytearray(stride * (len(groups) + 1))
    out[0] = 1                          # program header id
    out[3:15] = akai_name(name)
    out[42] = layout.get("count", len(groups))
    for k, group in enumerate(groups):
        at = stride * (k + 1)
        out[at] = 2                     # keygroup block id
        out[at + 3] = group[0]
        out[at + 4] = group[1]
        # Zones without a sample carry a name of spaces, as the sampler
        # writes them.
        for z, zone in enumerate((list(group[2]) + [""] * 4)[:4]):
            zone = zone if isinstance(zone, list) else [zone, 0, 127]
            place = at + 34 + 24 * z
            out[place:place + 12] = akai_name(zone[0])
            out[place + 12] = zone[1]
            out[place + 13] = zone[2]
    if "links" in layout:
        for i in range(len(groups) + 1):
            struct.pack_into("<H", out, 1 + stride * i, layout["links"])
    return bytes(out) + bytes.fromhex(layout.get("extra", ""))


def multi_object(name, layout):
    """An S3000 multi: 16 part records of 192 bytes from byte 1024, the
    program name of part p at 1024 + 192p + 3."""
    out = bytearray(1024 + 192 * 16)
    out[3:15] = akai_name(name)
    for p, program in enumerate(layout["parts"][:16]):
        at = 1024 + 192 * p + 3
        out[at:at + 12] = akai_name(program)
    return bytes(out)


def entry_object(entry):
    if "multi" in entry:
        return multi_object(entry["name"], entry["multi"])
    if "sample" in entry:
        return sample_object(entry["name"], entry["sample"])
    if "program" in entry:
        return program_object(entry["name"], entry["program"])
    return bytes.fromhex(entry.get("hex", ""))


def build_disk(layout):
    pieces = {}
    sizes = layout["sizes"]
    table = bytearray(SECTOR)
    table[256] = len(sizes)
    for k, size in enumerate(sizes):
        struct.pack_into("<h", table, 258 + 2 * k, size)
    pieces[34 * SECTOR] = bytes(table)
    starts = []
    total = 0
    for size in sizes:
        starts.append(total)
        total += size & ~0x7F
    for key, partition in layout.get("partitions", {}).items():
        index = int(key)
        base = starts[index] * BLOCK
        header = bytearray(1802 + 15094)
        struct.pack_into("<H", header, 0, sizes[index] & 0xFFFF)
        if partition.get("mark", True):
            header[128:135] = b";4@AENJ"
        fat = {}
        for v, volume in enumerate(partition.get("volumes", [])):
            at = 202 + 16 * v
            header[at:at + 12] = akai_name(volume["name"])
            header[at + 12] = volume.get("kind", 3)
            struct.pack_into("<H", header, at + 14, volume.get("start", volume["dir"]))
            fat[volume["dir"]] = volume["dir"] + 1
            fat[volume["dir"] + 1] = 0xC000
            directory = bytearray(24 * SECTOR)
            for e, entry in enumerate(volume.get("entries", [])):
                data = entry_object(entry)
                blocks = entry.get("blocks", [])
                d = 24 * entry.get("slot", e)
                directory[d:d + 12] = akai_name(entry.get("dirname", entry["name"]))
                directory[d + 12:d + 16] = b"    "
                directory[d + 16] = entry["type"]
                directory[d + 17:d + 20] = struct.pack("<I", entry.get("size", len(data)))[:3]
                struct.pack_into("<H", directory, d + 20, entry.get("first", blocks[0] if blocks else 0))
                struct.pack_into("<h", directory, d + 22, entry.get("sig", 806))
                for i, block in enumerate(blocks):
                    piece = data[i * BLOCK:(i + 1) * BLOCK]
                    if piece:
                        pieces[base + block * BLOCK] = piece
                    fat[block] = blocks[i + 1] if i + 1 < len(blocks) else 0xC000
            pieces[base + volume["dir"] * BLOCK] = bytes(directory)
        for block, following in partition.get("fat", {}).items():
            fat[int(block)] = following
        for block, following in fat.items():
            if 0 <= block < 7547:
                struct.pack_into("<H", header, 1802 + 2 * block, following)
        pieces[base] = bytes(header)
    length = layout.get("length", (starts[-1] + sizes[-1]) * BLOCK)
    return pieces, length


def volume_file(layout):
    """A volume image: the directory area of 16,384 bytes, then each
    object from its first block ("first", default the next free one)."""
    directory = bytearray(16384)
    objects = {}
    block = 2
    for e, entry in enumerate(layout.get("entries", [])):
        data = entry_object(entry)
        first = entry.get("first", block)
        d = 24 * e
        directory[d:d + 12] = akai_name(entry["name"])
        directory[d + 12:d + 16] = b"    "
        directory[d + 16] = entry["type"]
        directory[d + 17:d + 20] = struct.pack("<I", entry.get("size", len(data)))[:3]
        struct.pack_into("<H", directory, d + 20, first)
        struct.pack_into("<h", directory, d + 22, entry.get("sig", 806))
        objects[first * BLOCK] = data
        block = max(block, first + max(1, -(-len(data) // BLOCK)))
    out = bytearray(directory)
    for offset in sorted(objects):
        out += bytes(max(0, offset - len(out)))
        out[offset:offset + len(objects[offset])] = objects[offset]
    return bytes(out)


def riff_chunk(tag, payload):
    return tag + struct.pack("<I", len(payload)) + payload


def counted(name, size):
    raw = name.encode("latin-1")
    return (b"\x00" + bytes((len(raw),)) + raw + bytes(size)).ljust(size, b"\x00")[:size]


def akp_bytes(layout):
    """An S5000 program: "prg " (keygroup count at its byte 10), then one
    "kgrp" per keygroup holding four "zone" chunks (name length at +9, the
    name from +10)."""
    groups = layout["keygroups"]
    body = b"APRG" + riff_chunk(b"prg ", bytes((1, 0, layout.get("count", len(groups)))) + bytes(3))
    body += riff_chunk(b"out ", bytes(8))
    for zones in groups:
        inner = riff_chunk(b"kloc", bytes(16))
        for zone in (list(zones) + [""] * 4)[:4]:
            inner += riff_chunk(b"zone", counted(zone, 46))
        body += riff_chunk(b"kgrp", inner)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def akm_bytes(layout):
    """An S5000 multi: a header chunk at 12, then 32 "part" chunks whose
    program name is counted at +9."""
    body = b"AMLT" + riff_chunk(b"mlti", bytes(24))
    for name in (list(layout["parts"]) + [""] * 32)[:32]:
        body += riff_chunk(b"part", counted(name, 40))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write_sparse(path, pieces, length):
    with open(path, "wb") as f:
        for offset in sorted(pieces):
            if offset < length:
                f.seek(offset)
                f.write(pieces[offset][:length - offset])
        f.truncate(length)


def wav_bytes(layout):
    channels = layout.get("channels", 1)
    frames = layout["frames"]
    data = struct.pack("<%dh" % (frames * channels), *words(frames * channels, layout.get("seed", 1)))
    fmt = struct.pack("<HHIIHH", 1, channels, layout.get("rate", 44100), layout.get("rate", 44100) * 2 * channels,
                      2 * channels, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def extended80(value):
    """A positive whole number as an 80-bit IEEE 754 extended float."""
    e = value.bit_length() - 1
    return struct.pack(">HQ", 16383 + e, value << (63 - e))


def aiff_bytes(layout):
    channels = layout.get("channels", 1)
    frames = layout["frames"]
    data = struct.pack(">%dh" % (frames * channels), *words(frames * channels, layout.get("seed", 1)))
    comm = struct.pack(">hIh", channels, frames, 16) + extended80(layout.get("rate", 44100))
    ssnd = struct.pack(">II", 0, 0) + data
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


def mesa_bytes(layout):
    multi = layout.get("multi", False)
    if "object" in layout:
        obj = program_object(layout["object"].get("name", "MESA"), layout["object"])
    else:
        obj = bytes.fromhex(layout["hex"])
    chunk = layout.get("chunk", 64)
    h9 = layout.get("h9", False)
    records = []
    for at in range(0, max(len(obj), 1), chunk):
        piece = obj[at:at + chunk]
        pairs = b"".join(bytes((b & 0x0F, b >> 4)) for b in piece)
        if h9:
            data = bytes((0xF0, 0x47, 0x00, 0x09, 0x48, 0x00, 0x00, 0x00)) + pairs
        elif multi:
            data = bytes((0xF0, 0x47, 0x00, 0x01, 0x48, 0, 0, 0, 0, 0, 0, 0)) + pairs + b"\xf7"
        else:
            data = bytes((0xF0, 0x47, 0x00, 0x01, 0x48, 0x00, 0x00)) + pairs + b"\xf7"
        records.append(data)
    if multi:
        out = b"MULTI001"
        for data in records:
            out += struct.pack("<I", len(data)) + data
        return out + struct.pack("<I", 4) + b"\xf0\x00\x00\xf7"
    out = b"PROGRAM1" + struct.pack(">I", layout.get("count", len(records) - 1))
    for data in records:
        out += struct.pack(">I", len(data)) + data
    return out


def sts_bytes(layout):
    groups = layout["keygroups"]
    wersi = layout.get("wersi", 0)
    first = 192 + wersi
    out = bytearray(first + 192 * len(groups))
    out[0] = 1
    out[3:15] = akai_name("STS PROGRAM")
    out[42] = len(groups)
    for offset, value in layout.get("header", {}).items():
        out[int(offset)] = value & 0xFF
    if layout.get("cwdt", False):
        out[160:164] = b"CWDT"
        struct.pack_into("<I", out, 164, len(groups))
        if wersi:
            out[178:183] = b"WERSI"
            struct.pack_into("<I", out, 188, wersi)
    for k, group in enumerate(groups):
        at = first + 192 * k
        out[at] = 2
        out[at + 3] = group.get("low", 0)
        out[at + 4] = group.get("high", 127)
        struct.pack_into("<h", out, at + 5, group.get("tune", 0))
        for offset, value in group.get("bytes", {}).items():
            out[at + int(offset)] = value & 0xFF
        for z, zone in enumerate((list(group.get("zones", [])) + [{}] * 4)[:4]):
            place = at + 34 + 24 * z
            out[place:place + 12] = akai_name(zone.get("name", ""))
            out[place + 12] = zone.get("low", 0)
            out[place + 13] = zone.get("high", 127)
            struct.pack_into("<h", out, place + 14, zone.get("tune", 0))
    if layout.get("cwdt", False):
        for k in range(len(groups)):
            names = (layout.get("long", []) + [[]] * len(groups))[k]
            names = (list(names) + [""] * 4)[:4]
            channels = (layout.get("channels", []) + [[0, 0, 0, 0]] * len(groups))[k]
            record = b"\x00\x00"
            for z, name in enumerate(names):
                raw = name.encode("latin-1")
                length = 200000 if layout.get("badlength") == k and z == 0 else len(raw)
                record += struct.pack("<I", length) + raw
            record += bytes(channels) + b"\x00" * 4 + struct.pack("<I", 3) + b"xyz" + b"\x00" * 4
            out += record
    return bytes(out)


def write_job(job):
    kind = job["kind"]
    out = job["out"]
    if kind == "disk":
        pieces, length = build_disk(job)
        write_sparse(out, pieces, length)
        return
    data = {
        "program": lambda: program_object(job.get("name", "PROGRAM"), job),
        "sample": lambda: sample_object(job.get("name", "SAMPLE"), job),
        "wav": lambda: wav_bytes(job),
        "aiff": lambda: aiff_bytes(job),
        "mesa": lambda: mesa_bytes(job),
        "sts": lambda: sts_bytes(job),
        "volume": lambda: volume_file(job),
        "akp": lambda: akp_bytes(job),
        "akm": lambda: akm_bytes(job),
    }[kind]()
    with open(out, "wb") as f:
        f.write(data)


def seeds(folder):
    """The import_akai seeds: a selector byte (0 disk image, 1 MESA file,
    2 ".p" file, 3 ".sts" file, 4 STS program to S5000, 5 overlap readers,
    6 ".akp" and ".akm" listings, 7 volume-file listing)
    before the bytes. The fuzz target provides the sample files A.wav, B.s,
    C.aif, D and E.wav (stereo) beside the files it writes."""
    os.makedirs(folder, exist_ok=True)

    def save(name, selector, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes((selector,)) + data)

    program = {"name": "SEED", "keygroups": [[36, 52, ["A", "B", "C", "D"]], [50, 60, [["E", 0, 90], ["A", 60, 127]]]]}
    s1000 = dict(program, s1000=True)
    # Partition A of 7 blocks: header, directory at 3 and 4, objects at 5 and
    # 6, in 57,344 bytes.
    one_group = dict(program, keygroups=[[36, 52, ["A"]]])
    for name, kind, entries in (
            ("disk-s3000", 3, [{"name": "A", "type": 0xF3, "blocks": [5], "sample": {"frames": 3000}},
                               {"name": "SEED", "type": 0xF0, "blocks": [6], "program": one_group}]),
            ("disk-s1000", 1, [{"name": "A", "type": 0x73, "blocks": [6, 5], "sample": {"frames": 4200, "s1000": True}},
                               {"name": "B", "type": 0x73, "blocks": [5], "sig": 0x0911, "sample": {"frames": 10}}])):
        pieces, length = build_disk({"sizes": [7], "partitions": {"0": {"volumes": [{
            "name": "VOLUME 1", "kind": kind, "dir": 3, "entries": entries}]}}})
        image = bytearray(length)
        for offset, piece in pieces.items():
            image[offset:offset + len(piece)] = piece
        save(name, 0, bytes(image))
    save("mesa-program", 1, mesa_bytes({"object": program}))
    save("mesa-s1000", 1, mesa_bytes({"object": s1000, "h9": True, "chunk": 40}))
    save("mesa-multi", 1, mesa_bytes({"multi": True, "hex": "00" * 3 + akai_name("MULTI").hex() + "00" * 100}))
    save("loose-p", 2, program_object("SEED", dict(program, keygroups=program["keygroups"] + [[61, 70, []]])))
    save("loose-p-s1000", 2, program_object("SEED", s1000))
    sts = {"cwdt": True, "wersi": 16, "keygroups": [
        {"low": 36, "high": 52, "tune": 0x0140, "zones": [{"name": "A"}, {"name": "A"}, {"name": "B"}]},
        {"low": 50, "high": 60, "zones": [{"name": "C", "low": 0, "high": 80}, {"name": "D", "low": 60, "high": 127}]}],
        "long": [["Piano Left.wav", "Piano Left.wav", "Strings.wav"], ["Bass.wav", "Choir.aif"]],
        "channels": [[0, 1, 0, 0], [0, 0, 0, 0]]}
    save("loose-sts", 3, sts_bytes(sts))
    save("sts-akp", 4, sts_bytes(sts))
    save("sts-plain", 4, sts_bytes({"keygroups": sts["keygroups"]}))
    save("overlap-s3000", 5, program_object("SEED", program))
    save("overlap-s1000", 5, program_object("SEED", s1000))
    save("listing-akp", 6, akp_bytes({"keygroups": [["A", "A", "MISSING", "E"], ["C"]]}))
    save("listing-akm", 6, akm_bytes({"parts": ["program", "program", "NONE"]}))
    save("listing-volume", 7, volume_file({"entries": [
        {"name": "A", "type": 0xF3, "sample": {"frames": 40}},
        {"name": "SEED", "type": 0xF0, "program": one_group},
        {"name": "OLD", "type": 0x70, "program": dict(one_group, s1000=True)}]}))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
        return
    with open(sys.argv[1]) as f:
        jobs = json.load(f)
    # Relative output names lie beside the job list.
    for job in jobs:
        job["out"] = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), job["out"])
        write_job(job)


if __name__ == "__main__":
    main()
