#!/usr/bin/env python3
"""Reference translation of Drovane sample-map entries, written from the
entry layout and the step list of the entry converter, independent of its
code. Uses the case format of the E-mu and Akai reference
(sampleimport/formats/emu/tests/data/zone_reference.py).

usage: drovane_reference.py drovane COUNT SEED OUTFOLDER

Each case's bytes are the map header (its length in the argument "header")
followed by the entry. Arguments: header, order (the byte order, 2 for one
that is neither), waveIndex, lowKey, highKey. The wave map the test builds
holds "/w/<i>.wav" at index i for i = 0 .. 4, entry 1 with the file path
"/maps/Known.wav".
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'emu', 'tests', 'data'))
import zone_reference as zr  # noqa: E402


def drovane_case(rng):
    order = 0 if rng.random() < 0.5 else 1
    o = '>' if order else '<'
    i32 = lambda v: struct.pack(o + 'i', v)
    version = rng.choice((300, 354, 355, 400))
    magic = rng.random() < 0.6
    header = b'MAP0' + i32(version) + (b'QVMapFile' if magic else b'OtherFile') + bytes(3)
    adj = -4 if version < 355 and magic else 0
    name = rng.choice((b'Known.wav', b'Missing.wav'))
    counted = lambda t: i32(len(t)) + t
    entry = bytearray(counted(b'/maps') + counted(name) + i32(0))
    d = rng.choice((0, 16, 20, 28, 40))
    entry += i32(d)
    B = len(entry)
    block = [rng.randint(0, 10 ** 6) for _ in range(d // 4)]
    if d:
        block[0] = rng.randint(100, 10 ** 6)
        block[1] = rng.choice((1, 2))
        block[2] = rng.choice((44100, 48000))
        block[-4] = rng.randint(0, 1000)
        block[-3] = block[-4] + rng.randint(1, 5000)
        block[-2] = rng.randint(0, 127)
    entry += b''.join(i32(v) for v in block)
    e = len(entry)
    tagged = rng.random() < 0.7
    mapping = bytearray(84)
    mapping[0:4] = b'entr' if tagged else b'none'
    entry += mapping
    E = e + adj if tagged else e

    def put(at, v):
        entry[at:at + 4] = i32(v)

    pan = zr.f32(rng.uniform(-1, 1))
    values = {}
    if tagged:
        for off, v in ((12, rng.randint(0, 60)), (16, rng.randint(60, 100)), (20, rng.randint(0, 60)),
                       (24, rng.randint(61, 127)), (28, rng.randint(0, 100)), (32, rng.randint(-24, 24)),
                       (48, rng.randint(0, 100)), (52, rng.choice((0, 3, 4, 5, 90000))), (56, rng.randint(0, 1)),
                       (60, rng.randint(0, 3)), (64, rng.randint(0, 2)), (68, rng.randint(0, 2))):
            values[off] = v
        values[72] = rng.randint(0, 100)
        values[76] = rng.choice((0, 31, 32, values[72] + rng.randint(32, 9000)))
        if values[76] == values[72]:
            values[76] += 1
    else:
        for off, v in ((4, rng.randint(0, 127)), (32, rng.randint(0, 1)), (36, rng.choice((0, 1, 2, 5))),
                       (40, rng.randint(0, 2)), (44, rng.randint(0, 2)), (48, rng.randint(0, 100))):
            values[off] = v
        values[52] = values[48] + rng.randint(1, 9000)
    for off, v in values.items():
        put(E + off, v)
    entry[E + (44 if tagged else 20):E + (48 if tagged else 24)] = struct.pack(o + 'f', pan)

    args = {'header': len(header), 'order': order, 'waveIndex': rng.randint(0, 4), 'lowKey': rng.randint(0, 60),
            'highKey': rng.randint(60, 127)}
    if rng.random() < 0.05:
        args['order'] = 2
        return header + bytes(entry), args, 1, None
    if rng.random() < 0.05:
        entry = entry[:rng.randint(0, len(entry) - 1)]
        # A cut that still holds the mapping up to its last value read.
        last = E + (80 if tagged else 56)
        return header + bytes(entry), args, 2 if len(entry) >= last else 1, None if len(entry) < last else 'skip'

    z = {'mods': []}
    known = name == b'Known.wav'
    z['sampleFile'] = '/maps/Known.wav' if known else '/w/%d.wav' % args['waveIndex']
    # The model's defaults where nothing sets a field.
    s = {'channels': 1, 'rootKey': 60, 'lowKey': 0, 'highKey': 127, 'lowVelocity': 0, 'highVelocity': 127,
         'sampleStart': 0, 'sampleEnd': 0, 'loopStart': 0, 'loopEnd': 0, 'loopCount': 0, 'loopFlag': 0}
    if d:
        for k in ('lowVelocity', 'highVelocity', 'loopFlag'):
            s[k] = None  # the sample reader's description
        if known:
            z['csoIndex'] = 1
        s['sampleEnd'], s['channels'] = block[0], block[1]
        s['sampleStart'], s['loopStart'], s['loopEnd'], s['rootKey'] = 0, block[-4], block[-3], block[-2]
    v = values
    mode = lambda a, b: 6 if a == 1 else 3 if b == 1 else 2
    if tagged:
        t = v[32]
        s['rootKey'], s['lowKey'], s['highKey'] = v[28] + t, v[12] + t, v[16] + t
        s['lowVelocity'], s['highVelocity'] = v[20], v[24]
        if v[52] > 4:
            s['sampleStart'], s['sampleEnd'] = v[48], v[52]
        z['reverse'] = v[56]
        s['loopFlag'], s['loopMode'], s['loopCount'] = 0, 6, v[60]
        s['loopStart'], s['loopEnd'] = v[72], v[76]
        if v[76] < 32:
            s['loopStart'], s['loopEnd'], s['loopCount'] = 0, s['sampleEnd'] - 1, 0
        else:
            s['loopCount'], s['loopMode'] = 1, mode(v[64], v[68])
    else:
        s['rootKey'] = v[4]
        z['reverse'] = v[32]
        s['loopCount'], s['loopMode'] = v[36], mode(v[40], v[44])
        s['loopStart'], s['loopEnd'] = v[48], v[52]
        s['lowKey'], s['highKey'] = args['lowKey'], args['highKey']
    z['pan'] = zr.trunc(zr.fmul(pan, 127.0))
    if s['loopCount'] > 0:
        s['loopFlag'] = 1
    for k, x in s.items():
        if x is not None:
            z[k] = x
    return header + bytes(entry), args, 2, z


def main():
    count, seed, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    blob = bytearray()
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for _ in range(count):
            b, args, result, z = drovane_case(rng)
            if z == 'skip':
                # A cut entry that still converts: only its result is predicted.
                f.write('case %d %d %d\n' % (len(blob), len(b), result))
                for k, x in args.items():
                    f.write('arg %s %d\n' % (k, x))
                f.write('arg resultOnly 1\nend\n')
            else:
                zr.write_case(f, len(blob), len(b), args, result, z)
            blob += b
    with open(os.path.join(out, 'cases.bin'), 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
