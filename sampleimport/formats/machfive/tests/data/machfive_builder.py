#!/usr/bin/env python3
"""Builds MachFive presets, multis and bank folders for the converter's
tests from a JSON job, with python3 struct (big-endian) and sox for the
sample files.

usage: machfive_builder.py JOB.json

The job: {"root": FOLDER,
  "samples": [{"path": REL, "freq": HZ, "frames": N, "bits": 16}],
  "presets": [{"path": REL, "keygroups": [[REF, ...] | "plain", ...],
               "count": N (default: the number of keygroups), "size": N
               (cut the file to N bytes)}],
  "multis": [{"path": REL, "slots": [{"bank": B, "preset": P, "off": 0}]}]}
A keygroup of references holds "keyg" at 0, its key range at 4..19, the
reference count at 832 and the references from 836 (28-byte header with
"SRf1" at 4 and the text length at 24, then the text); "plain" is a
968-byte keygroup without references.
"""
import json
import os
import struct
import subprocess
import sys


def reference(text):
    data = text.encode('latin-1')
    head = bytearray(28)
    head[4:8] = b'SRf1'
    struct.pack_into('>i', head, 24, len(data))
    return bytes(head) + data


def keygroup(refs, number):
    if refs == 'plain':
        k = bytearray(968)
        k[0:4] = b'keyg'
        return bytes(k)
    k = bytearray(836)
    k[0:4] = b'keyg'
    # Key and velocity ranges and the root: one key per keygroup from 36 up.
    struct.pack_into('>iiiii', k, 4, 36 + number, 36 + number, 1, 127, 36 + number)
    struct.pack_into('>i', k, 832, len(refs))
    body = b''.join(reference(r) for r in refs)
    k = bytes(k) + body
    # The zone reader reads 596 bytes of every keygroup.
    return k


def preset(job):
    b = bytearray(3664)
    b[0:4] = b'mult'
    groups = job['keygroups']
    struct.pack_into('>i', b, 3660, job.get('count', len(groups)))
    for n, g in enumerate(groups):
        b += keygroup(g, n)
    b += bytes(1024)
    if 'size' in job:
        b = b[:job['size']]
    return bytes(b)


def multi(job):
    b = bytearray(1324 + 864 * 16)
    b[0:4] = b'mult'
    for n in range(16):
        struct.pack_into('>h', b, 1324 + 864 * n + 108, 1)
    for n, s in enumerate(job['slots']):
        at = 1324 + 864 * n
        name = s['bank'].encode('latin-1')
        b[at + 4:at + 4 + len(name)] = name
        name = s['preset'].encode('latin-1')
        b[at + 36:at + 36 + len(name)] = name
        struct.pack_into('>h', b, at + 108, s.get('off', 0))
    return bytes(b)


def main():
    with open(sys.argv[1]) as f:
        job = json.load(f)
    root = job['root']
    for s in job.get('samples', []):
        path = os.path.join(root, s['path'])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        frames = s.get('frames', 64)
        subprocess.run(['sox', '-q', '-n', '-r', '44100', '-b', str(s.get('bits', 16)), '-c', '1', path,
                        'synth', '%ds' % frames, 'sine', str(s.get('freq', 440))], check=True)
    for kind, build in (('presets', preset), ('multis', multi)):
        for p in job.get(kind, []):
            path = os.path.join(root, p['path'])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(build(p))


main()
