#!/usr/bin/env python3
"""Builds VSampler banks (".vsb") and programs (".vsp") for the module's
tests with python3 struct (little-endian): the reference count at 9, the
reference records from 13 (fixed part 136 bytes: the name at +22, the
locate byte at +110, the path length at +136, the path at +137), 20 bytes,
then each program behind its leading word 1 (and `gap` zero bytes before
that word): L1 at B (1065), the name at B + 13, L2 at B + 1069, the zone
entries from B + 1073 (a word 1, the record: its length, the nine blocks
from +69, the first 200 bytes long and holding the fields, then the sample
number) and a closing word 0.

usage: vsampler_builder.py JOB.json
The job: {"out": PATH, "refs": [{"name": N, "path": P, "locate": 1}],
 "programs": [{"name": N, "gap": 0, "zones": [{"sample": S, "keys": [LO, HI],
 "root": R, "vel": [LO, HI], "level": F, "fine": C, "coarse": S}]}],
 "program_file": false}
A program file holds one program at 0 whose name lies at 13 (no references).
"""
import json
import struct
import sys


def zone(z):
    rec = bytearray(69)
    first = bytearray(200)
    struct.pack_into('<I', first, 0, 200)
    rec += first
    for _ in range(8):
        rec += struct.pack('<I', 4)
    rec += struct.pack('<I', z['sample'])
    struct.pack_into('<I', rec, 0, len(rec))
    struct.pack_into('<i', rec, 73, z.get('fine', 0))
    struct.pack_into('<f', rec, 85, z.get('level', 1.0))
    struct.pack_into('<i', rec, 90, z.get('coarse', 0))
    rec[165], rec[169] = z['keys']
    rec[173] = z.get('root', z['keys'][0])
    rec[226], rec[230] = z.get('vel', [0, 127])
    return struct.pack('<I', 1) + bytes(rec)


def program(p):
    zones = b''.join(zone(z) for z in p['zones']) + struct.pack('<I', 0)
    b = bytearray(1073)
    struct.pack_into('<I', b, 0, 1065)
    name = p['name'].encode('latin-1')
    b[13:13 + len(name)] = name
    struct.pack_into('<I', b, 1069, len(zones))
    return bytes(b) + zones


def main():
    with open(sys.argv[1]) as f:
        job = json.load(f)
    if job.get('program_file'):
        out = program(job['programs'][0])
    else:
        refs = job['refs']
        out = bytearray(9) + struct.pack('<I', len(refs))
        for r in refs:
            rec = bytearray(137)
            struct.pack_into('<I', rec, 0, 136)
            name = r['name'].encode('latin-1')
            rec[22:22 + len(name)] = name
            rec[110] = r.get('locate', 1)
            path = r['path'].encode('latin-1')
            rec[136] = len(path)
            out += rec + path
        out += bytes(20)
        for p in job['programs']:
            out += bytes(p.get('gap', 0)) + struct.pack('<I', 1) + program(p)
        out += bytes(64)
    with open(job['out'], 'wb') as f:
        f.write(bytes(out))


main()
