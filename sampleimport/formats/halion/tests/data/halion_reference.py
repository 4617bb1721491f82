#!/usr/bin/env python3
"""Reference translation of HALion zone records of the first generation
(version codes below 4111: every parameter at a fixed place behind the
record's texts), written from the record layout and the step lists of the
zone converter and its modulation matrix, independent of their code. Shares
the case format and the target model's merge with the E-mu and Akai
reference (sampleimport/formats/emu/tests/data/zone_reference.py).

usage: halion_reference.py halion COUNT SEED OUTFOLDER

Each case is an image of random bytes with a zone record at 100. The test's
wave map holds, for k = 0 .. 3, the produced file "/w/Zone<k>.wav" for the
stored path "/nowhere/h/zone<k>.wav"; no sample file exists. Argument: zone
(the record's position). Tokens beyond the shared ones: stepcut RAW MAX,
halionvol X (the volume table at X), descframes-free: the sample end of a
missing file is given as an integer.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'emu', 'tests', 'data'))
import zone_reference as zr  # noqa: E402

f32, fmul, trunc, clamp = zr.f32, zr.fmul, zr.trunc, zr.clamp
RECORD = 100
OLD_ENTRIES = [512, 524, 536, 548, 560, 572, 980, 992, 1004, 1016, 1028, 1040]
OLD_BLOCKS = [732, 736, 740, 744, 948, 952, 956, 960, 964, 968, 972, 976]
TARGETS = {1: 1, 2: 24, 3: 2, 4: 3, 5: 4, 18: 2, 19: 5, 20: 7}
SOURCES = {0: 7, 1: 8, 2: 1, 3: 4, 4: 2, 5: 3, 11: 10, 12: 9, 13: 6, 14: 17, 16: 20, 17: 6, 18: 1, 19: 4, 20: 2}
# Volume × 100 to dB.
VOLUMES = [0, 0.005, 0.01, 0.03, 0.06, 0.08, 0.1, 0.14, 0.16, 0.3, 0.5, 2, 4, 8.89, 9.6, 10.4, 11.2, 12.2, 13.3,
           14.4, 15.5, 16.6, 17.7, 19.9, 22.2, 25, 28, 31.7, 35.3, 39.8, 44.6, 50.2, 56.2, 63.4, 70, 79, 89, 100,
           107, 112, 117, 125, 133.4, 141.7, 149.6, 159, 169, 178.4, 190, 200, 211.3, 223.9, 237.1, 251.2, 266.1,
           281.8, 298.5, 316.2, 335, 354.8, 375.8, 398.1]
VOLUME_DB = [-96, -90, -85, -80, -75, -70, -65, -60, -55.8, -50, -45, -40, -35, -33, -30, -25, -21, -20, -19, -18,
             -17, -16, -15, -14, -13, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 0.5, 1, 1.5, 2, 2.5, 3,
             3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9.5, 10, 10.5, 11, 11.5, 12]
MAP_PATHS = ['/nowhere/h/zone%d.wav' % k for k in range(4)]
MAP_NAMES = ['/w/Zone%d.wav' % k for k in range(4)]


def volume_db(x):
    if x >= VOLUMES[-1]:
        return float(VOLUME_DB[-1])
    if x <= 0.0:
        return float(VOLUME_DB[0])
    for i, xi in enumerate(VOLUMES):
        if x == xi:
            return float(VOLUME_DB[i])
        if not x > xi:
            y0, y1, x0 = float(VOLUME_DB[i - 1]), float(VOLUME_DB[i]), float(VOLUMES[i - 1])
            return y0 + (y1 - y0) / (float(xi) - x0) * (x - x0)
    return 0.0


def sat(v):
    return clamp(v, -2 ** 31, 2 ** 31 - 1)


def halion_case(rng):
    b = bytearray(rng.randrange(256) for _ in range(RECORD + 1500))
    version = rng.choice([4100, 4106, 4110])
    struct.pack_into('>I', b, RECORD + 8, version)
    b[RECORD + 16] = 0  # texts at +16
    pick = rng.randrange(3)
    k = rng.randrange(4)
    path = [MAP_PATHS[k], '/q/ZONE%d.WAV' % k, '/q/other.wav'][pick]
    name = rng.choice(['', 'Zone %d' % k, 'Pad'])
    text = path.encode() + b'\0' + name.encode() + b'\0'
    b[RECORD + 16:RECORD + 16 + len(text)] = text
    Q = RECORD + 16 + len(text)
    pi = lambda n, v: struct.pack_into('>i', b, Q + n, v)
    pf = lambda n, v: struct.pack_into('>f', b, Q + n, v)
    pd = lambda n, v: struct.pack_into('>d', b, Q + n, v)
    for n in (686, 690, 694, 698):
        struct.pack_into('>h', b, Q + n, rng.randrange(128))
    start = rng.choice([0, rng.randrange(100)])
    end = rng.choice([0, rng.randint(1000, 5000)])
    ls = rng.choice([0, rng.randrange(1000)])
    le = rng.choice([0, ls, rng.randint(ls, 5000)])
    pd(648, float(start))
    pd(656, float(end))
    pd(0, float(ls))
    pd(8, float(le))
    pi(44, rng.choice([0, 1, 2]))
    pi(92, rng.choice([0, 1]))
    pi(664, rng.randrange(20))
    pi(764, rng.choice([0, 1, 2]))
    pi(712, rng.randrange(12))
    pi(700, rng.randint(-2, 3))
    pi(772, rng.randint(-12, 12))
    pf(616, f32(rng.uniform(0, 1)))
    pd(584, rng.choice([0.0, 1.0, 0.5, rng.uniform(0, 4.5)]))
    pd(592, rng.uniform(0, 1))
    pf(624, rng.choice([1.0, 1.01, f32(rng.uniform(0, 1))]))
    pi(704, rng.randrange(4))
    pf(632, f32(rng.uniform(-1, 1)))
    for kk in range(3):
        pi(1260 + 36 + 4 * kk, rng.randrange(9))
        pf(1260 + 12 * kk, f32(rng.choice([0.0, 0.25, rng.uniform(0, 1)])))
        pi(1260 + 8 + 12 * kk, rng.choice([11, 64, 122]))
    # Matrix entries and parameter blocks (every value the matrix reads is
    # written, so no random bytes stand for a float), then the LFOs, some of
    # whose fields the blocks share.
    for at in OLD_ENTRIES:
        used = rng.random() < 0.5
        pi(at, rng.choice([2, 3, 4, 11, 13, 18]) if used else 0)
        pi(at + 4, rng.choice([22 + rng.randrange(12), 40]) if used else 0)
        pi(at + 8, rng.choice([0, 1, 2, 3, 4, 5, 19, 20]) if used else 0)
    for at in OLD_BLOCKS:
        pf(at, f32(rng.uniform(0, 1)))
        pf(at + 8, rng.choice([0.0, 1.0, 0.5]))
    for slot in (0, 1):
        g0 = 716 + 4 * slot
        pf(g0, f32(rng.uniform(0, 1)))
        pi(g0 + 8, rng.randrange(3))
        pf(g0 + 32, f32(rng.uniform(0, 1)))
        pf(g0 + 40, rng.choice([0.0, 0.0, 1.0]))
    args = {'zone': RECORD}
    return b, args, 2, translate(b, version, path, name, Q)


def translate(b, version, path, name, Q):
    i32 = lambda n: struct.unpack('>i', bytes(b[Q + n:Q + n + 4]))[0]
    fl = lambda n: f32(struct.unpack('>f', bytes(b[Q + n:Q + n + 4]))[0])
    db = lambda n: struct.unpack('>d', bytes(b[Q + n:Q + n + 8]))[0]
    s16 = lambda n: struct.unpack('>h', bytes(b[Q + n:Q + n + 2]))[0]
    z = {'mods': [], 'velToVolume': 50, 'velToFilter': 0}
    if not name:
        name = path.rsplit('/', 1)[-1]
    index = None
    if path in MAP_PATHS:
        index = MAP_PATHS.index(path)
    else:
        key = path.rsplit('/', 1)[-1].lower()
        for i, n in enumerate(MAP_NAMES):
            if n.rsplit('/', 1)[-1].lower() == key:
                index, name = i, key
                break
    z['sampleFile'] = MAP_NAMES[index] if index is not None else path
    z['csoIndex'] = index if index is not None else len(MAP_NAMES)
    z['name'] = name
    z.update({'lowKey': s16(686), 'highKey': s16(690), 'lowVelocity': s16(694), 'highVelocity': s16(698)})
    start, end, ls, le = trunc(db(648)), trunc(db(656)), trunc(db(0)), trunc(db(8))
    on = clamp(i32(44), 0, 1)
    count = on if (le > 0 or le > ls) else 0
    mode = (3 if i32(92) > 0 else 2) if count >= 1 else 0
    group = i32(664)
    z['maxVoices'] = struct.unpack('>i', bytes(b[364 + 4 * group:368 + 4 * group]))[0] if 0 <= group < 1 << 20 else 0
    z['exclusiveClass'] = group
    if end == 0:
        end = trunc(db(8)) + 1
    flag = count
    if count > 0:
        if ls == le:
            mode, flag, ls = 0, 0, 0
            le = end - 1
        else:
            mode = mode or 2
            flag = 1
    z.update({'sampleStart': start, 'sampleEnd': end, 'loopStart': ls, 'loopEnd': le, 'loopCount': count,
              'loopFlag': flag, 'loopMode': mode, 'dataBytes': sat(2 * end), 'fadeLowVelo': 0, 'fadeHighVelo': 0,
              'fadeLowKey': 0, 'fadeHighKey': 0})
    tracking = abs(i32(764) - 1)
    z.update({'keyTracking': tracking, 'keyTrackingPercent': tracking * 100, 'reverse': 0,
              'rootKey': i32(712) - 12 * i32(700) + 60, 'coarseTune': i32(772),
              'fineTune': trunc(fmul(fl(616), 200.0)) - 100, 'pan': trunc((db(592) - 0.5) * 254.0),
              'zoneVolume': f32(volume_db(db(584) * 100.0))})
    # Start conditions of the first generation: three slots at 1260.
    rt, alt, ks = 0, 0, (0, 0)
    lists = []
    if version > 4106:
        c = 1260
        for k in range(3):
            t = i32(c + 36 + 4 * k)
            if t == 2:
                rt = 1
            elif 3 <= t <= 7:
                f = fl(c + 12 * k)
                lo, hi = trunc(fmul(127.0, f)), trunc(fmul(127.0, f32(f + 4.0)))
                controller = 64 if t <= 4 else i32(c + 8 + 12 * k)
                if controller == 122:
                    ks = (lo, hi)
                elif controller != 64:
                    if not (lo == 0 and hi == 127):
                        lists.append((controller, lo, hi))
                elif t == 3:
                    lists.append((64, 0, 63))
                elif t == 4:
                    lists.append((64, 64, 127))
        for k in range(3):
            if i32(c + 36 + 4 * k) == 1 and rt == 1:
                alt = 1
    lists = [x for x in lists if x[0] > 0]
    z.update({'releaseTrigger': rt, 'releaseTriggerAlt': alt, 'keySwitchLow': ks[0], 'keySwitchHigh': ks[1],
              'ctlCount': len(lists), 'bendUp': 2.0, 'bendDown': 2.0, 'ampEnvIntensity': 127})
    cutoff = ['stepcut', trunc(fmul(fl(624), 127.0)), 127]
    z['filterCutoff'] = cutoff
    z['filterOn'] = ['stepcuton', trunc(fmul(fl(624), 127.0)), 127, 1]
    z['filterEnvIntensity'] = trunc(fmul(fl(632), 127.0))
    z['filterEnvOn'] = 0
    z['glideOn'], z['glideTime'] = 0, 0.0
    for slot in (0, 1):
        g0 = 716 + 4 * slot
        wave = i32(g0 + 8)
        z['lfo%d.waveform' % (slot + 1)] = wave if wave in (0, 1) else 1
        z['lfo%d.delay' % (slot + 1)] = fmul(fl(g0 + 32), 3.0)
        z['lfo%d.frequency' % (slot + 1)] = 3.0 if fl(g0 + 40) != 0.0 else fmul(fl(g0), 30.0)
    z['pitchSustain'] = 127

    # The first generation's modulation matrix: fixed entries and blocks.
    for i in range(12):
        e = OLD_ENTRIES[i]
        s, block, t = i32(e), i32(e + 4), i32(e + 8)
        g = 0
        if 22 <= block < 34:
            at = OLD_BLOCKS[block - 22]
            g = sat(trunc(f32(f32(fl(at) - 0.5) * 2000.0)) * trunc(fmul(float(trunc(fmul(fl(at + 8), 100.0))), 0.01)))
        if s <= 0 or t <= 0 or g == 0:
            continue
        zr.merge(z, zr.routing(TARGETS.get(t, 0), SOURCES.get(s, 0), -1000, 2001, g))
    return z


def main():
    count, seed, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    blob = bytearray()
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for _ in range(count):
            b, args, result, z = halion_case(rng)
            zr.write_case(f, len(blob), len(b), args, result, z)
            blob += b
    with open(os.path.join(out, 'cases.bin'), 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
