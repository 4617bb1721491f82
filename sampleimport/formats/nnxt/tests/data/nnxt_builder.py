#!/usr/bin/env python3
"""Builds NN-XT patches for the converter's tests with python3 struct
(big-endian): "FORM", its size, "PTCH"; at 12 a chunk whose size L puts the
sample-reference chunks ("REFE") from 24 up to L + 20; the name chunk (its
length at +14, the text at +18); an "AUTH" chunk when asked; one more chunk;
the "BODY" zone chunk (format byte at +14, group-record count at +18, the
records from +22, the zone count behind them, the 241-byte zones, the
zone-sample table). Chunks are padded to even lengths their sizes do not
count.

usage: nnxt_builder.py JOB.json
The job: {"out": PATH, "refs": [{"absolute": [COMPUTER, VOLUME, DIR..., FILE]
 or null, "levels": N, "relative": [DIR..., FILE] or null, "file": NAME}],
 "name": TEXT, "auth": bool, "format": 2 or 3, "groups": N,
 "zones": [{"keys": [LO, HI], "vel": [LO, HI], "root": N, "alt": 0/1,
 "sample": N or null}], "cut": N (keep only the first N bytes)}
"""
import json
import struct
import sys


def text(s):
    b = s.encode('latin-1')
    return struct.pack('>I', len(b)) + b


def header(a, version, c):
    return bytes([0xBC, a, version, c, 0])


def chunk(tag, body):
    whole = tag + struct.pack('>I', len(body)) + body
    return whole + (b'\0' if len(body) % 2 else b'')


def refe(r):
    rel = header(1, 9, 0)
    if r.get('relative') is None:
        rel += b'\0'
    else:
        parts = r['relative']
        rel += b'\1' + struct.pack('>II', r.get('levels', 0), len(parts)) + b''.join(text(p) for p in parts) + b'\x77'
    db = header(1, 9, 0) + b'\0'
    ab = header(1, 9, 0)
    if r.get('absolute') is None:
        ab += b'\0'
    else:
        parts = r['absolute']
        ab += b'\1' + text('') + bytes([20]) + struct.pack('>I', len(parts)) + b''.join(text(p) for p in parts)
        ab += b'\x55' + struct.pack('>I', 3) + b'abc' + b'wxyz' + b'\x44'
    body = header(1, 1, 0) + rel + db + ab + text(r['file']) + text('') + text('') + b'\x0d' + text('')
    return chunk(b'REFE', body)


def main():
    with open(sys.argv[1]) as f:
        job = json.load(f)
    refs = b'REFS' + b''.join(refe(r) for r in job['refs'])
    out = chunk(b'CAT ', refs)
    name = job.get('name', '').encode('latin-1')
    out += chunk(b'PNAM', bytes(6) + struct.pack('>I', len(name)) + name)
    if job.get('auth'):
        out += chunk(b'AUTH', b'someone')
    out += chunk(b'PARM', bytes(10))
    width = 7 if job.get('format', 2) < 3 else 8
    groups = job.get('groups', 1)
    zones = job['zones']
    body = bytearray(6)
    body += bytes([job.get('format', 2)]) + bytes(3) + struct.pack('>I', groups)
    for g in range(groups):
        body += bytes([1, 46, 0]) + struct.pack('>i', 0) + bytes(width - 7)
    body += bytes(5) + struct.pack('>I', len(zones))
    for z in zones:
        rec = bytearray(241)
        rec[4], rec[5] = z['keys']
        rec[6], rec[7] = z['vel']
        rec[8] = z.get('root', z['keys'][0])
        rec[35] = z.get('alt', 0)
        body += rec
    for z in zones:
        if z.get('sample') is None:
            body += b'\0'
        else:
            body += b'\1' + bytes(6) + struct.pack('>I', z['sample'])
    out += chunk(b'BODY', bytes(body))
    whole = b'FORM' + struct.pack('>I', len(out) + 4) + b'PTCH' + out
    if 'cut' in job:
        whole = whole[:job['cut']]
    with open(job['out'], 'wb') as f:
        f.write(whole)


main()
