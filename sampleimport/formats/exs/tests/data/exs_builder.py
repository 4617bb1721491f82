#!/usr/bin/env python3
"""Builds EXS24 instrument files with struct, from their byte layout: the
fixtures of the EXS24 converter tests, of the import round-trip tests and
the seeds of the import_exs_model fuzz target.

    exs_builder.py JOBS.json       writes every job of the list
    exs_builder.py seeds FOLDER    writes the fuzz target's seeds

A job is an object:

{"out": file to write (relative to the job list's folder),
 "order": "little" (default) or "big",
 "temp": true to mark the file temporary ("TEMP" at 12),
 "zone_payload": 120, "group_payload": 120 (bytes after each 84-byte chunk
     header; groups of 93 bytes or more give the extended layout),
 "params": number of parameter chunks (default 1),
 "zones": [ZONE, ...], "groups": [GROUP, ...], "samples": [SAMPLE, ...]}

ZONE: {"low", "high" (keys, default 0 and 127), "root" (60),
       "lowvel", "highvel" (own velocity range, sets option bit 0x08),
       "coarse", "fine" (signed bytes at 14 and 15), "start", "end",
       "loop": [start, end] (sets the loop flag at 117),
       "group" (index at 172, default -1), "sample" (index at 176, default 0),
       "output" (own output code: sets option bit 0x40 and the code at 166),
       "options" (further option bits at 84)}
GROUP: {"name", "output" (code at 158), "lowvel", "highvel" (at 89, 90,
        default 0 and 127), "rr" (round-robin position - 2 at 164 and the
        selector 2 at 168), "select": [value at 168, 176, 177]}
SAMPLE: {"name" (the 64-byte name at 20, also the file name),
         "folder" (256 bytes at 164),
         "embed": a file whose bytes are stored at 420 (the chunk then carries
         its audio, and its size at 4 is little-endian in either order)}

Zone chunks come first, then groups, samples and parameter chunks, as the
format stores them; the header counts each kind at 88, 92, 96 and 100.
"""
import json
import os
import struct
import sys

HEADER = 84


class Exs:
    def __init__(self, little):
        self.little = little
        self.data = bytearray()

    def word(self, value):
        return struct.pack('<I' if self.little else '>I', value & 0xFFFFFFFF)

    def chunk(self, kind, payload, size=None, size_little=False):
        at = len(self.data)
        c = bytearray(HEADER + payload)
        c[0] = 1 if self.little else 0
        c[3] = kind
        stated = payload if size is None else size
        c[4:8] = struct.pack('<I', stated) if size_little else self.word(stated)
        c[16:20] = b'JBOS' if self.little else b'SOBJ'
        self.data += c
        return at

    def put8(self, at, value):
        self.data[at] = value & 0xFF

    def put32(self, at, value):
        self.data[at:at + 4] = self.word(value)

    def text(self, at, value, length):
        raw = value.encode('latin-1')[:length]
        self.data[at:at + len(raw)] = raw


def build(job, base):
    exs = Exs(job.get('order', 'little') == 'little')
    zones, groups, samples = job.get('zones', []), job.get('groups', []), job.get('samples', [])
    params = job.get('params', 1)
    exs.chunk(0, 40)
    if job.get('temp'):
        exs.data[12:16] = b'TEMP'
    exs.put32(88, len(zones))
    exs.put32(92, len(groups))
    exs.put32(96, len(samples))
    exs.put32(100, params)
    zp = job.get('zone_payload', 120)
    for z in zones:
        at = exs.chunk(1, zp)
        options = z.get('options', 0)
        if 'lowvel' in z:
            options |= 0x08
            exs.put8(at + 93, z['lowvel'])
            exs.put8(at + 94, z.get('highvel', 127))
        if 'output' in z:
            options |= 0x40
            exs.put8(at + 166, z['output'])
        exs.put8(at + 84, options)
        exs.put8(at + 85, z.get('root', 60))
        exs.put8(at + 14, z.get('coarse', 0))
        exs.put8(at + 15, z.get('fine', 0))
        exs.put8(at + 90, z.get('low', 0))
        exs.put8(at + 91, z.get('high', 127))
        exs.put32(at + 96, z.get('start', 0))
        exs.put32(at + 100, z.get('end', 0))
        if 'loop' in z:
            exs.put32(at + 104, z['loop'][0])
            exs.put32(at + 108, z['loop'][1])
            exs.put8(at + 117, 1)
        exs.put32(at + 172, z.get('group', -1))
        exs.put32(at + 176, z.get('sample', 0))
    gp = job.get('group_payload', 120)
    for g in groups:
        at = exs.chunk(2, gp)
        exs.text(at + 20, g.get('name', ''), 64)
        exs.put8(at + 89, g.get('lowvel', 0))
        exs.put8(at + 90, g.get('highvel', 127))
        exs.put8(at + 158, g.get('output', 0))
        if 'rr' in g:
            exs.put8(at + 164, g['rr'] - 2)
            exs.put8(at + 168, 2)
        for offset, value in zip((168, 176, 177), g.get('select', [])):
            if offset < HEADER + gp:
                exs.put8(at + offset, value)
    for s in samples:
        audio = b''
        if 'embed' in s:
            with open(os.path.join(base, s['embed']), 'rb') as f:
                audio = f.read()
        payload = 336 + len(audio)
        at = exs.chunk(3, payload, size_little=bool(audio))
        exs.text(at + 20, s.get('name', ''), 64)
        exs.text(at + 164, s.get('folder', ''), 256)
        exs.data[at + 420:at + 420 + len(audio)] = audio
    for _ in range(params):
        exs.chunk(4, 304)
    return bytes(exs.data)


def write_jobs(path):
    base = os.path.dirname(os.path.abspath(path))
    with open(path) as f:
        jobs = json.load(f)
    for job in jobs:
        with open(os.path.join(base, job['out']), 'wb') as f:
            f.write(build(job, base))


def seeds(folder):
    os.makedirs(folder, exist_ok=True)
    drums = {'name': 'Drums'}
    cases = {
        'split_outputs': {'zones': [{'low': 36, 'high': 40, 'group': 0, 'output': 1},
                                    {'low': 36, 'high': 45, 'group': 0, 'output': 2},
                                    {'low': 36, 'high': 50, 'group': 0}],
                          'groups': [dict(drums, select=[0, 2, 0])], 'samples': [{'name': 'kick.wav'}]},
        'named_outputs_big': {'order': 'big', 'zones': [{'group': 0}, {'group': 1, 'sample': 1}],
                              'groups': [{'name': 'Keys'}, {'name': 'Pads', 'output': 2}],
                              'samples': [{'name': 'a.wav'}, {'name': 'b.wav'}], 'params': 2},
        'round_robins': {'zones': [{'low': 40, 'high': 40, 'group': 0}, {'low': 40, 'high': 40, 'group': 1},
                                   {'low': 41, 'high': 41, 'group': 0}],
                         'groups': [{'name': 'A', 'rr': 1}, {'name': 'B', 'rr': 2}],
                         'samples': [{'name': 'snare.wav'}]},
        'old_layout': {'group_payload': 92, 'zones': [{'group': 0, 'sample': -1}, {'group': 5}],
                       'groups': [drums], 'samples': [{'name': 'x.wav'}], 'params': 0},
    }
    for name, job in cases.items():
        with open(os.path.join(folder, name + '.exs'), 'wb') as f:
            f.write(build(job, folder))
    # Stored audio: a tiny RIFF image in each sample chunk.
    riff = b'RIFF' + struct.pack('<I', 36 + 8) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, 8000, 16000, 2, 16) \
        + b'data' + struct.pack('<I', 8) + bytes(8)
    with open(os.path.join(folder, 'stored.wav.tmp'), 'wb') as f:
        f.write(riff + bytes(400))
    job = {'zones': [{'group': 0}, {'group': 0, 'sample': 1}], 'groups': [drums],
           'samples': [{'name': 'one.wav', 'embed': 'stored.wav.tmp'}, {'name': '..', 'embed': 'stored.wav.tmp'}]}
    with open(os.path.join(folder, 'stored_audio.exs'), 'wb') as f:
        f.write(build(job, folder))
    os.remove(os.path.join(folder, 'stored.wav.tmp'))


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'seeds':
        seeds(sys.argv[2])
    elif len(sys.argv) == 2:
        write_jobs(sys.argv[1])
    else:
        sys.exit(__doc__)
