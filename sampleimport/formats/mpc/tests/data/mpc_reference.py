#!/usr/bin/env python3
"""Reference translation of MPC pad layers and single samples, written from
the program layout and the step list of the pad converter, independent of
its code. Shares the case format with the E-mu and Akai reference
(sampleimport/formats/emu/tests/data/zone_reference.py).

usage: mpc_reference.py mpc COUNT SEED OUTFOLDER

Each case is a program of random bytes with a pad at 100 and its layer at
300. The test's wave map holds five samples "PAD0" .. "PAD4" (numbers 10 ..
14) whose files exist but for "PAD3"; they are mono 16-bit WAV files of
1,000 frames. Arguments: single (the single-sample flag), lowKey, highKey,
lowVelocity, highVelocity.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'emu', 'tests', 'data'))
import zone_reference as zr  # noqa: E402

f32, fmul, trunc, clamp, s8 = zr.f32, zr.fmul, zr.trunc, zr.clamp, zr.s8
CODE = 239
P, L = 100, 300
LEVEL_X = [0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100]
LEVEL_Y = [-96, -70, -55, -45, -35, -25, -16, -8, -4, -2, 0]
MISSING = 3
FRAMES = 1000


def level(x):
    for i, xi in enumerate(LEVEL_X):
        if x == xi:
            return float(LEVEL_Y[i])
        if not x > xi:
            y0, y1, x0 = float(LEVEL_Y[i - 1]), float(LEVEL_Y[i]), float(LEVEL_X[i - 1])
            return y0 + (y1 - y0) / (float(xi) - x0) * (x - x0)
    return 0.0


def mpc_case(rng):
    b = bytearray(rng.randrange(256) for _ in range(512))
    single = 1 if rng.random() < 0.2 else 0
    lo, hi = sorted((rng.randrange(128), rng.randrange(128)))
    vlo, vhi = sorted((rng.randrange(128), rng.randrange(128)))
    args = {'single': single, 'lowKey': lo, 'highKey': hi, 'lowVelocity': vlo, 'highVelocity': vhi}
    z = {'mods': [], 'lowKey': lo, 'highKey': hi, 'lowVelocity': vlo, 'highVelocity': vhi}
    if single:
        index = rng.choice([0, 1, 2, 4])
        b[P + 1] = index
        z.update({'csoIndex': 10 + index, 'sampleStart': 0, 'sampleEnd': FRAMES, 'loopStart': 0,
                  'rootKey': lo, 'keyTracking': 0, 'fadeLowVelo': 0, 'fadeHighVelo': 0, 'fadeLowKey': 0,
                  'fadeHighKey': 0, 'reverse': 0, 'bendUp': 2.0, 'bendDown': 2.0, 'ampEnvIntensity': 127,
                  'ampAttack': 0.0, 'ampDecay': 1.0, 'ampSustain': 127, 'ampRelease': 2.0, 'velToVolume': 70,
                  'filterOn': 0, 'filterCutoff': 20000, 'filterResonance': 0, 'filterPoles': 2, 'filterEnvOn': 0,
                  'filterEnvIntensity': 0, 'filterAttack': 0.0, 'filterDecay': 0.0, 'filterRelease': 0.0,
                  'filterSustain': 127, 'glideOn': 0, 'glideTime': 0.0, 'glideMode': 0, 'lfo1.waveform': 0,
                  'lfo2.waveform': 0, 'lfo1.delay': 0.0, 'lfo2.delay': 0.0, 'lfo1.frequency': 3.0,
                  'lfo2.frequency': 3.0, 'pitchEnvOn': 0, 'pitchEnvIntensity': 0, 'pitchAttack': 0.0,
                  'pitchDecay': 0.0, 'pitchRelease': 0.0, 'pitchSustain': 127})
        return b, args, 2, z

    # The layer's name: a map sample, the missing one, an unknown one, none.
    pick = rng.random()
    if pick < 0.08:
        b[L] = 0
        return b, args, 2, {'mods': []}
    index = rng.choice([0, 1, 2, 4, 4, MISSING]) if pick < 0.9 else None
    name = ('PAD%d' % index if index is not None else 'OTHER').encode()
    b[L:L + 16] = name + bytes(rng.choice([0, 0, 1, 32]) for _ in range(16 - len(name)))
    b[L + len(name)] = rng.choice([0, 32, 9])
    if index is None or index == MISSING:
        return b, args, 1, {'mods': []}
    for at, hi_ in ((L + 17, 101), (P + 143, 101), (P + 144, 101), (P + 114, 102), (P + 115, 101),
                    (P + 107, 101), (P + 119, 101)):
        b[at] = rng.randrange(hi_)
    b[P + 104] = rng.choice([0, 1, 2])
    b[P + 113] = rng.choice([0, 1])
    b[P + 17] = rng.randrange(6)
    b[L + 22] = rng.randrange(3)
    struct.pack_into('<h', b, L + 20, rng.randint(-300, 300))
    struct.pack_into('<h', b, P + 96, rng.randint(-300, 300))
    struct.pack_into('<h', b, P + 130, rng.randint(-1, 6))
    struct.pack_into('<h', b, P + 132, rng.randint(0, 100))
    b[21] = rng.randrange(3)

    p = lambda n: b[P + n]
    cents = struct.unpack('<h', bytes(b[L + 20:L + 22]))[0] + struct.unpack('<h', bytes(b[P + 96:P + 98]))[0]
    z.update({'csoIndex': index, 'keyTracking': 0, 'keyTrackingPercent': 0, 'oneShot': abs(b[L + 22] - 1),
              'zoneVolume': f32(level(clamp(p(143) + b[L + 17], 0, 100))),
              'pan': trunc(fmul(s8(p(144)) - 50, 2.54)), 'bendUp': 2.0, 'bendDown': 2.0,
              'coarseTune': trunc(fmul(cents, 0.01)), 'fineTune': cents - 100 * int(cents / 100),
              'monoMode': abs(b[21] - 1), 'exclusiveClass': p(99), 'ampEnvIntensity': 127, 'ampSustain': 127,
              'ampAttack': ['time', p(102), CODE], 'velToVolume': trunc(fmul(p(107), 1.27))})
    if p(104) == 1:
        z['ampDecay'], z['ampRelease'] = 0.25, ['time', p(103), CODE]
    else:
        z['ampDecay'], z['ampRelease'] = ['time', p(103), CODE], 20.0
    if p(113) == 0 or p(114) > 99:
        z['filterOn'], z['filterCutoff'] = 0, 20000
    else:
        z.update({'filterOn': 1, 'filterCutoff': ['stepcut', p(114), 100], 'filterResonance': trunc(fmul(p(115), 1.27)),
                  'filterPoles': 2, 'velToFilter': trunc(fmul(p(119), 1.27))})
        kinds = {1: 0, 4: 0, 2: 2, 3: 1}
        z['filterType'] = kinds.get(p(17), 0)
    rate = struct.unpack('<h', bytes(b[P + 130:P + 132]))[0]
    z['lfo1.frequency'] = ['lfo', rate, CODE]
    z['lfo1.delay'] = ['lfo', struct.unpack('<h', bytes(b[P + 132:P + 134]))[0], CODE]
    z['lfo1.waveform'] = [1, 0, 2, 12, 6][rate] if 0 <= rate < 5 else 1
    return b, args, 2, z


def main():
    count, seed, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    blob = bytearray()
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for _ in range(count):
            b, args, result, z = mpc_case(rng)
            zr.write_case(f, len(blob), len(b), args, result, z)
            blob += b
    with open(os.path.join(out, 'cases.bin'), 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
