#!/usr/bin/env python3
"""Reference translation of MachFive keygroups, written from the program
layout and the step lists of the keygroup converter and its modulation,
independent of their code. Shares the case format and the target model's
merge with the E-mu and Akai reference
(sampleimport/formats/emu/tests/data/zone_reference.py).

usage: machfive_reference.py machfive COUNT SEED OUTFOLDER

Each case is the performance data (empty, or a record at 0 that begins with
"perf") followed by the program: a header, the keygroup at 2700 and its
sample reference at 3300, naming a file in "/nowhere/m5" that does not
exist. Arguments: perf (the performance data's length), index and count
(which file of the keygroup). Tokens beyond the shared ones: m5vol PERF
GAIN1 GAIN2 (the performance gain's decibels, 0 without PERF, plus the
keygroup's, held to -96 .. 12), desc FIELD (the sample reader's description
of a missing file), mstime-free times as plain floats (the keygroup's times
are seconds already; the model cuts them to whole milliseconds: msfloat X).
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'emu', 'tests', 'data'))
import zone_reference as zr  # noqa: E402

f32, fmul, trunc, clamp = zr.f32, zr.fmul, zr.trunc, zr.clamp
K, R = 2700, 3300
SHAPES = [0, 1, 3, 3, 11, 12, 6]
FOLDER = '/nowhere/m5'


def put_float(b, at, v):
    struct.pack_into('>f', b, at, v)


def get_float(b, at):
    return struct.unpack('>f', bytes(b[at:at + 4]))[0]


def get_int(b, at):
    return struct.unpack('>i', bytes(b[at:at + 4]))[0]


def machfive_case(rng):
    img = bytearray(3400)
    struct.pack_into('>iiiii', img, 60, rng.randint(-2, 2), rng.randint(-12, 12), rng.randint(-99, 99),
                     rng.randint(0, 24), 0)
    struct.pack_into('>i', img, 80, rng.randint(1, 64))
    struct.pack_into('>i', img, 100, rng.randint(0, 2))
    put_float(img, 2684, rng.choice([0.0, f32(rng.uniform(0, 2))]))
    # The MachFive LFO records 0 and 1 in the header, 2 and 3 in the keygroup.
    for at in (116, 184, K + 452, K + 520):
        struct.pack_into('>i', img, at + 4, rng.randrange(9))
        put_float(img, at + 8, f32(rng.uniform(0.1, 10)))
        put_float(img, at + 12, f32(rng.uniform(0, 2)))
    lo, hi = sorted((rng.randrange(128), rng.randrange(128)))
    vlo, vhi = sorted((rng.randrange(128), rng.randrange(128)))
    if rng.random() < 0.2:
        lo = rng.randrange(5)
    if rng.random() < 0.2:
        vlo = rng.randrange(3)
    for n, v in ((4, lo), (8, hi), (12, vlo), (16, vhi), (20, rng.randrange(128)), (40, rng.randint(-12, 12)),
                 (44, rng.randint(-200, 200)), (48, rng.randrange(3)), (100, rng.randrange(10))):
        struct.pack_into('>i', img, K + n, v)
    for n in (72, 88, 108, 120, 180, 188, 192, 196, 216, 272, 280, 284, 288, 308, 364, 372, 376, 380, 400):
        put_float(img, K + n, f32(rng.uniform(0, 1.5)))
    put_float(img, K + 88, f32(rng.uniform(-1, 1)))
    put_float(img, K + 104, rng.choice([20000.0, 19999.9, f32(rng.uniform(20, 20000))]))
    struct.pack_into('>h', img, K + 594, rng.choice([0, 0, 1, -3]))
    # Modulation entries and sensitivities.
    for at in (64, 80, 92, 124, 132):
        struct.pack_into('>i', img, K + at, rng.choice([0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]))
        put_float(img, K + at + 4, rng.choice([0.0, 0.5, 1.0, 12.0, f32(rng.uniform(-2, 2))]))
    for at in (200, 204, 208, 292, 296, 300, 384, 388, 392, 212, 304, 396):
        put_float(img, K + at, rng.choice([0.0, 0.5, f32(rng.uniform(-1, 1))]))
    # The sample reference, sometimes with a folder and trailing blanks.
    name = rng.choice(['Smp%d.wav' % rng.randrange(9), 'sub/Smp.wav', 'Pad A.aif  '])
    struct.pack_into('>i', img, R + 24, len(name))
    img[R + 28:R + 28 + len(name)] = name.encode()

    perf = bytearray()
    if rng.random() < 0.5:
        perf = bytearray(168)
        perf[0:4] = b'perf'
        put_float(perf, 100, rng.choice([1.0, f32(rng.uniform(0, 3))]))
        put_float(perf, 104, f32(rng.uniform(-1, 1)))
        plo, phi = sorted((rng.randrange(128), rng.randrange(128)))
        for n, v in ((120, rng.choice([0, 1])), (122, plo), (124, phi), (126, plo + rng.randrange(10)),
                     (128, phi - rng.randrange(10)), (134, rng.choice([0, 11])), (136, rng.choice([0, 1])),
                     (138, rng.randrange(9)), (140, rng.randrange(64)), (142, rng.randrange(64, 128)),
                     (144, rng.choice([0, 1])), (146, rng.randrange(128)), (148, rng.choice([0, 1, 1, 2])),
                     (150, rng.randint(-12, 12)), (152, rng.randint(-12, 12)), (154, rng.randint(-99, 99)),
                     (156, rng.randint(0, 24)), (160, rng.randint(1, 64)), (162, rng.randint(0, 2))):
            struct.pack_into('>h', perf, n, v)
        put_float(perf, 164, rng.choice([0.0, f32(rng.uniform(0, 2))]))
    count = rng.choice([1, 1, 2])
    index = rng.randrange(count)
    args = {'perf': len(perf), 'index': index, 'count': count}
    return perf + img, args, 2, translate(img, perf, index, count, name)


def translate(img, perf, index, count, name):
    k = lambda n: get_int(img, K + n)
    kf = lambda n: f32(get_float(img, K + n))
    h = lambda n: get_int(img, n)
    p = lambda n: struct.unpack('>h', bytes(perf[n:n + 2]))[0]
    pf = lambda n: f32(get_float(perf, n))
    z = {'mods': []}
    text = name.rstrip(' ').replace('/', '\\')
    path = FOLDER + '/' + text
    z['sampleFile'] = path
    z['name'] = path.rsplit('/', 1)[-1].rsplit('.', 1)[0]
    z['sampleEnd'] = ['desc', 'loopEnd']
    z['loopEnd'] = ['desc', 'loopEnd']

    lo_key, hi_key, fade_lo, fade_hi = 0, 127, 0, 0
    bend, mono, glide_on, glide, voices = 2.0, 0, 0, 0.0, 32
    ctl = None
    ks = 0
    a = b = 0
    override = p(148) if perf else 0
    if perf:
        if override == 1:
            a, b = p(150), p(152) * 100 + p(154)
            bend, mono, voices = float(p(156)), p(162), p(160)
            if pf(164) != 0.0:
                glide_on, glide = 1, pf(164)
        if p(120) > 0:
            lo_key, hi_key = p(122), p(124)
            fade_lo, fade_hi = p(126) - p(122), p(124) - p(128)
        if p(134) > 0 and p(136) > 0 and p(138) < 6:
            ctl = (p(134), p(140), p(142))
        if p(144) > 0:
            ks = p(146)
    if override == 0:
        a, b = 12 * h(60), h(64) * 100 + h(68)
        bend, mono, voices = float(h(72)), h(100), h(80)
        g = f32(get_float(img, 2684))
        if g != 0.0:
            glide_on, glide = 1, g
    lo_key = max(k(4) - a, lo_key)
    hi_key = min(k(8) - a, hi_key)
    lo_vel = k(12)
    if lo_key < 4:
        lo_key = 0
    if lo_vel == 1:
        lo_vel = 0
    t = k(44) + b
    z.update({'lowKey': lo_key, 'highKey': hi_key, 'lowVelocity': lo_vel, 'highVelocity': k(16),
              'fadeLowKey': fade_lo, 'fadeHighKey': fade_hi, 'bendUp': bend, 'bendDown': bend, 'monoMode': mono,
              'glideOn': glide_on, 'glideTime': glide, 'maxVoices': voices, 'keySwitchLow': ks,
              'keySwitchHigh': ks, 'coarseTune': k(40) + int(t / 100), 'fineTune': int(t - 100 * int(t / 100)),
              'rootKey': k(20)})
    z['ctlCount'] = 1 if ctl else 0
    z['ctlNumber'], z['ctlLow'], z['ctlHigh'] = ctl if ctl else (0, 0, 127)
    tracking = abs(k(48) - 1)
    z['keyTracking'] = tracking
    z['keyTrackingPercent'] = 100
    z['releaseTrigger'] = 1 if struct.unpack('>h', bytes(img[K + 594:K + 596]))[0] else 0
    z['zoneVolume'] = ['m5vol', 1 if perf else 0, repr(pf(100) if perf else 0.0), repr(kf(72))]
    if count == 2:
        z['pan'] = index * 254 - 127
    else:
        start = trunc(fmul(pf(104), 127.0)) if perf else 0
        z['pan'] = clamp(start + trunc(fmul(kf(88), 127.0)), -127, 127)
    ms = lambda x: ['msfloat', repr(x)]
    z.update({'pitchAttack': kf(180), 'pitchHold': kf(216), 'pitchDecay': kf(188), 'pitchRelease': kf(196),
              'pitchSustain': trunc(fmul(kf(192), 127.0)), 'ampAttack': ms(kf(272)), 'ampHold': ms(kf(308)),
              'ampDecay': ms(kf(280)), 'ampRelease': ms(kf(288)), 'ampSustain': trunc(fmul(kf(284), 127.0))})
    code = k(100)
    kind = code
    on = 1
    if code == 0:
        on = 0
    elif code in (1, 2, 3, 7, 8):
        kind = 0
    elif code == 4:
        kind = 1
    elif code == 5:
        kind = 3
    elif code == 6:
        kind = 2
    cutoff = kf(104)
    if cutoff == 20000.0:
        on = 0
    intensity = trunc(fmul(kf(120), 127.0))
    z.update({'filterType': kind, 'filterOn': on, 'filterCutoff': trunc(cutoff),
              'filterResonance': trunc(fmul(kf(108), 127.0)), 'filterEnvIntensity': intensity,
              'filterEnvOn': 1 if intensity != 0 and on == 1 else 0, 'filterAttack': ms(kf(364)),
              'filterHold': ms(kf(400)), 'filterDecay': ms(kf(372)), 'filterRelease': ms(kf(380)),
              'filterSustain': trunc(fmul(kf(376), 127.0))})

    # Modulation.
    given = [0, 0, 0, 0]
    lfos = {1: None, 2: None}
    state = {'n': 0}

    def lfo_source(number):
        odd = number % 2 == 1
        slot = (1 if odd else 0) if number < 10 else (3 if odd else 2)
        record = (184 if odd else 116) if number < 10 else K + (520 if odd else 452)
        if given[slot] == 0:
            if state['n'] == 2:
                return None
            state['n'] += 1
            given[slot] = state['n']
            lfos[state['n']] = record
        return 6 + given[slot]

    def read_entry(at):
        number = get_int(img, K + at)
        amount = fmul(get_float(img, K + at + 4), 127.0)
        if number == 0 or amount == 0.0:
            return None
        via = 2 if number in (6, 7, 12, 13) else 3 if number in (8, 9, 14, 15) else 0
        source = 0
        if 4 <= number <= 15:
            source = lfo_source(number)
            if source is None:
                return None
        return source, via, trunc(amount)

    e = read_entry(64)
    if e:
        source, via, amount = e
        cents = trunc(fmul(amount, 0.007874016)) * 100
        zr.merge(z, zr.routing(4, source, -4800, 9601, cents, via, -4800 if via else 0, 9601 if via else 0,
                               cents if via else 0))
    for at, target in ((80, 2), (92, 3), (124, 1), (132, 24)):
        e = read_entry(at)
        if e:
            source, via, amount = e
            zr.merge(z, zr.routing(target, source, -127, 255, amount, via, -127 if via else 0, 255 if via else 0,
                                   amount if via else 0))
    for at, target in ((200, 11), (204, 12), (208, 22), (292, 5), (296, 6), (300, 20), (384, 8), (388, 9),
                       (392, 21)):
        v = fmul(get_float(img, K + at), 127.0)
        if v != 0.0:
            zr.merge(z, zr.routing(target, 1, -127, 255, trunc(v)))
    for at, target in ((212, 13), (304, 7), (396, 10)):
        v = fmul(get_float(img, K + at), 63.999)
        if v != 0.0:
            zr.merge(z, zr.routing(target, 6, -127, 255, trunc(v)))
    for n, default in ((1, 5.0), (2, 3.0)):
        record = lfos[n]
        if record is None:
            z['lfo%d.frequency' % n], z['lfo%d.delay' % n], z['lfo%d.waveform' % n] = default, 0.0, 1
        else:
            shape = get_int(img, record + 4)
            z['lfo%d.frequency' % n] = f32(get_float(img, record + 8))
            z['lfo%d.delay' % n] = f32(get_float(img, record + 12))
            z['lfo%d.waveform' % n] = SHAPES[shape] if 0 <= shape < 7 else 1
    return z


def main():
    count, seed, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    blob = bytearray()
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for _ in range(count):
            b, args, result, z = machfive_case(rng)
            zr.write_case(f, len(blob), len(b), args, result, z)
            blob += b
    with open(os.path.join(out, 'cases.bin'), 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
