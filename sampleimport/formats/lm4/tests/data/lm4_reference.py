#!/usr/bin/env python3
"""Reference translation of LM-4 pad lines, written from the pad fields and
the step list of the pad converter, independent of its code. Shares the
case format and the target model's defaults with the E-mu and Akai
reference (sampleimport/formats/emu/tests/data/zone_reference.py).

usage: lm4_reference.py lm4 COUNT SEED OUTFOLDER

Each case's bytes are the pad line's text (split at "," by the test). The
wave map the test builds holds "/kit/S<i>.wav" at index i for i = 0 .. 9.
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'emu', 'tests', 'data'))
import zone_reference as zr  # noqa: E402


def number(rng, low, high, decimals):
    """A decimal text and the value the library's reader gives it: the
    integer part plus the fraction's digits over ten to their count."""
    whole = rng.randint(low, high)
    if decimals == 0 or rng.random() < 0.3:
        return str(whole), float(whole)
    digits = ''.join(rng.choice('0123456789') for _ in range(decimals))
    frac = int(digits) / 10 ** decimals
    if whole < 0:
        return '%d.%s' % (whole, digits), whole - frac
    return '%d.%s' % (whole, digits), whole + frac


def level(g):
    if g == 0.0 or g == 1.0:
        return 0
    v = -3.0 / g if g < 1.0 else 3.0 * g
    return math.trunc(max(-96.0, min(12.0, v)))


def lm4_case(rng):
    texts, values = [], []
    plan = [(0, 9, 0), (0, 50000, 0), (0, 9, 0), (0, 127, 0), (0, 9, 0), None, (0, 127, 0), (0, 127, 0),
            (0, 127, 0), (0, 127, 0), (0, 4, 3), (0, 4, 3), (0, 4, 0), (0, 8, 0), (0, 9, 0)]
    for p in plan:
        if p is None:
            t = 'S%d.wav' % rng.randint(0, 11)
            texts.append(t)
            values.append(t)
            continue
        t, v = number(rng, *p)
        texts.append(t)
        values.append(v)
    # Now and then the pads' common cases: unity, silence, no keys, no velocities.
    if rng.random() < 0.2:
        texts[10] = texts[11] = rng.choice(('1.0', '0', '0.5'))
        values[10] = values[11] = float(texts[10])
    if rng.random() < 0.2:
        texts[8] = texts[9] = '0'
        values[8] = values[9] = 0.0
    if rng.random() < 0.2:
        texts[6] = texts[7] = '0'
        values[6] = values[7] = 0.0
    line = ','.join(texts).encode('ascii')
    n = lambda i: math.trunc(values[i])
    name = values[5]
    index = int(name[1:-4])
    if index > 9:
        return line, {}, 1, None
    z = zr.new_zone()
    for k in ('lfo1.purpose', 'lfo2.purpose', 'lfo3.purpose'):
        del z[k]
    z['sampleFile'] = '/kit/' + name
    z['name'] = '/kit/' + name[:-4]
    z['csoIndex'] = index
    for k in ('channels', 'loopCount', 'loopMode', 'sampleEnd', 'loopStart', 'loopEnd', 'fineTune', 'coarseTune'):
        z[k] = ['desc', k] if k in ('channels', 'loopCount', 'loopMode', 'sampleEnd', 'loopStart', 'loopEnd') else 0
    del z['loopFlag']
    z['sampleStart'] = n(1)
    z['rootKey'] = n(3)
    z['lowKey'], z['highKey'] = n(8), n(9)
    if n(8) + n(9) == 0:
        z['lowKey'] = z['highKey'] = n(3)
    if n(6) + n(7) == 0:
        z['lowVelocity'], z['highVelocity'] = 0, 127
    else:
        z['lowVelocity'] = 0 if n(6) < 4 else n(6)
        z['highVelocity'] = n(7)
    gl, gr = values[10], values[11]
    if (gl == 1.0 and gr == 1.0) or (gl == 0.0 and gr == 0.0):
        z['zoneVolume'], z['pan'] = 0.0, 0
    else:
        L, R = level(gl), level(gr)
        z['zoneVolume'] = float(L + math.trunc((L - R) * 0.5))
        if L > 0 and R > 0:
            z['pan'] = math.trunc((L - R) / 12.0 * 127.0)
        elif L <= 0 and R <= 0:
            z['pan'] = math.trunc((L - R) / 96.0 * 127.0)
    if n(12) > 0:
        z['exclusiveClass'] = n(12)
        z['maxVoices'] = n(13)
        if n(13) == 1:
            z['monoMode'] = 1
    # Kept to whole milliseconds by the model.
    z['ampRelease'] = zr.f32(math.trunc(zr.f32(10.0 * 1000.0)) * zr.f32(0.001))
    return line, {}, 2, z


def main():
    count, seed, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    blob = bytearray()
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for _ in range(count):
            b, args, result, z = lm4_case(rng)
            zr.write_case(f, len(blob), len(b), args, result, z)
            blob += b
    with open(os.path.join(out, 'cases.bin'), 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
