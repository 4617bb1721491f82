#!/usr/bin/env python3
"""Reference translation of EXS24 zones, written from the file layout and
the step list of the zone converter, independent of its code. Shares the
case format and the target model's merge with the E-mu and Akai reference
(sampleimport/formats/emu/tests/data/zone_reference.py).

usage: exs_reference.py exs COUNT SEED OUTFOLDER

Each case is a whole file in either byte order: a header, one zone object,
a group object or none, a sample object and a parameter object that names
every parameter the translation reads (so the block's built-in defaults
never apply), the LFO depth choices switched off and, in half the cases, a
matrix slot routing a source to the sample select. Arguments: zone, group,
sample (object positions), number (the group number). The sample objects
name files that do not exist; the test's wave map holds, for k = 0 .. 3,
the produced file "/w/Zone<k>.wav" for the reference "/nowhere/zone<k>.wav".

Tokens beyond the shared ones: mstime RAW CODE, mstimeplus RAW CODE MS
(the time plus MS milliseconds, at least 0, cut to whole milliseconds),
stepcut RAW MAX (the cutoff of a step), stepcuton RAW MAX ON (1 when that
cutoff is below 20,000 Hz and ON is 1).
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'emu', 'tests', 'data'))
import zone_reference as zr  # noqa: E402

f32, fmul, trunc, clamp, s8 = zr.f32, zr.fmul, zr.trunc, zr.clamp, zr.s8
CODE = 225

LFO_RATES = [0.135, 0.15, 0.16, 0.17, 0.18, 0.19, 0.21, 0.225, 0.24, 0.25, 0.27, 0.3, 0.34, 0.36, 0.4, 0.45, 0.51,
             0.57, 0.64, 0.68, 0.76, 0.86, 0.91, 1.0, 1.3, 1.45, 1.53, 1.72, 1.92, 2.0, 2.1, 2.3, 2.6, 2.43, 2.73,
             3.0, 3.2, 3.43, 3.86, 4.3, 4.8, 5.15, 5.45, 5.78, 6.12, 6.8, 7.3, 7.7, 8.0, 8.66, 9.2, 9.7, 10.3,
             11.5, 13.0, 13.75, 15.5, 17.0, 18.5, 20.0, 24.5, 30.0, 35.0]
SUSTAIN_X = [0, 29, 42, 57, 69, 81, 89, 99, 107, 113, 121, 127]
SUSTAIN_Y = [0, 2, 4, 6, 8, 12, 18, 26, 36, 48, 64, 100]
LFO_WAVES = [1, 12, 11, 3, 3, 6, 7]
# Wave map of the test: reference path → produced file.
MAP_PATHS = ['/nowhere/zone%d.wav' % k for k in range(4)]
MAP_NAMES = ['/w/Zone%d.wav' % k for k in range(4)]


def lclamp(v, a, b):
    """Clamping that tests the lower bound first."""
    return a if v < a else b if v > b else v


def signed_param(v):
    return v - 256 if v >= 128 else v


def interpolate(x):
    for i, xi in enumerate(SUSTAIN_X):
        if x == xi:
            return float(SUSTAIN_Y[i])
        if not x > xi:
            if i == 0:
                return float(SUSTAIN_Y[0])
            y0, y1, x0 = float(SUSTAIN_Y[i - 1]), float(SUSTAIN_Y[i]), float(SUSTAIN_X[i - 1])
            return y0 + (y1 - y0) / (float(xi) - x0) * (x - x0)
    return 0.0


def lfo_rate(r, step):
    if r > 34:
        return f32(LFO_RATES[min(trunc(fmul(r - 35, step)), len(LFO_RATES) - 1)])
    if r == 34:
        return f32(0.1)
    return fmul(fmul(r + 1, 0.029411765), 10.0)


def file_name_part(path):
    return path.rsplit('/', 1)[-1]


def random_params(rng):
    p = {
        3: rng.randint(1, 24), 4: rng.choice([-1, rng.randint(0, 24)]), 5: rng.randint(1, 64),
        7: rng.randint(-20, 6), 10: rng.choice([0, 0, 1, 2]), 14: rng.randint(0, 255), 15: rng.randint(0, 255),
        20: rng.choice([0, rng.randint(1, 500)]), 28: rng.randint(0, 6), 29: rng.randint(0, 1000),
        30: rng.randint(0, 1000), 44: rng.randint(0, 1), 45: rng.choice([0, 12, rng.randint(0, 255)]),
        46: rng.randint(-100, 100), 54: rng.randint(-100, 100), 55: rng.randint(-100, 100),
        61: rng.randint(0, 127), 62: rng.randint(0, 7), 63: rng.randint(0, 127), 64: rng.randint(0, 7),
        167: rng.randint(0, 127), 76: rng.randint(0, 127), 77: rng.randint(0, 127), 78: rng.randint(0, 127),
        79: rng.randint(0, 127), 80: rng.randint(0, 127), 81: rng.randint(0, 127), 82: rng.randint(0, 127),
        83: rng.randint(0, 127), 84: rng.randint(0, 127), 85: rng.randint(0, 127), 86: rng.randint(0, 1000),
        89: rng.randint(-60, 0), 90: rng.randint(-60, 0), 97: rng.choice([0, rng.randint(1, 30)]),
        47: 2, 48: -1, 49: -1, 98: 0,
    }
    if rng.random() < 0.2:
        p[46] = p[55]
    if rng.random() < 0.2:
        p[54] = p[55]
    if rng.random() < 0.2:
        p[83] = p[82]
    if rng.random() < 0.2:
        p[77] = p[76]
    return p


def exs_case(rng):
    big = rng.random() < 0.5
    put32 = (lambda b, at, v: struct.pack_into('>I' if big else '<I', b, at, v & 0xFFFFFFFF))
    has_group = rng.random() < 0.6
    extended = rng.random() < 0.7
    b = bytearray(84 + 40)
    positions = {}
    for kind, payload in ((1, 104), (2, 100), (3, 336), (4, 304)):
        if kind == 2 and not has_group:
            continue
        at = len(b)
        positions[kind] = at
        b += bytearray(84 + payload)
        b[at] = 0 if big else 1
        b[at + 3] = kind
        put32(b, at + 4, payload)
        b[at + 16:at + 20] = b'SOBJ' if big else b'JBOS'
    b[0] = 0 if big else 1
    put32(b, 4, 40)
    b[16:20] = b'SOBJ' if big else b'JBOS'
    for n, count in ((88, 1), (92, 1 if has_group else 0), (96, 1), (100, 1)):
        put32(b, n, count)
    Z, G, S, PP = positions[1], positions.get(2, 0), positions[3], positions[4]

    # Sample object: an exact reference, a name in other letter case, or
    # a sample the map does not know.
    pick = rng.randrange(3)
    k = rng.randrange(4)
    if pick == 0:
        folder, name = '/nowhere', 'zone%d.wav' % k
    elif pick == 1:
        folder, name = '/xyz', 'ZONE%d.wav' % k
    else:
        folder, name = '/xyz', 'other%d.aif' % k
    b[S + 164:S + 164 + len(folder)] = folder.encode()
    b[S + 20:S + 20 + len(name)] = name.encode()
    path = folder + '/' + name

    # Zone.
    for n in (84, 85, 87, 88, 90, 91, 93, 94, 116, 117, 166, 14, 15):
        b[Z + n] = rng.randrange(256)
    b[Z + 85] = rng.randrange(128)
    b[Z + 87] = rng.randint(-64, 63) & 0xFF
    b[Z + 88] = rng.randint(-30, 6) & 0xFF
    b[Z + 90], b[Z + 91] = sorted((rng.randrange(128), rng.randrange(128)))
    b[Z + 93], b[Z + 94] = sorted((rng.randrange(128), rng.randrange(128)))
    b[Z + 14] = rng.randint(-12, 12) & 0xFF
    b[Z + 15] = rng.randint(-50, 50) & 0xFF
    b[Z + 117] = rng.choice([0, 0, 1, 3])
    b[Z + 166] = rng.randrange(12)
    start, end = rng.randrange(100), rng.randint(1000, 5000)
    loop_start = rng.randrange(end)
    loop_end = rng.choice([loop_start, loop_start + 1, rng.randint(loop_start, end)])
    for n, v in ((96, start), (100, end), (104, loop_start), (108, loop_end)):
        put32(b, Z + n, v)

    # Group.
    if has_group:
        # Control characters read as blanks and are trimmed at the ends (the
        # case format keeps single blanks only).
        label = bytes(rng.choice(b'ABCDEFGH_abcdefgh123') for _ in range(rng.randrange(20)))
        label += rng.choice([b'', b'\x01', b' \x09'])
        b[G + 20:G + 20 + len(label)] = label
        for n in (84, 85, 86, 87, 89, 90, 125, 127, 157, 158, 159, 164, 168, 169, 170, 171, 176, 177, 178, 179):
            b[G + n] = rng.randrange(256)
        b[G + 84] = rng.randint(-20, 6) & 0xFF
        b[G + 85] = rng.randint(-64, 63) & 0xFF
        b[G + 86] = rng.randrange(40)
        b[G + 89], b[G + 90] = sorted((rng.randrange(128), rng.randrange(128)))
        b[G + 157] = rng.choice([0, 1])
        b[G + 158] = rng.randrange(12)
        b[G + 159] = rng.randrange(128)
        for n in (168, 176, 177):
            b[G + n] = rng.randrange(6)
        b[G + 169] = rng.randrange(1, 128)
        b[G + 170], b[G + 171] = rng.choice([(0, 0), sorted((rng.randrange(128), rng.randrange(128)))])
        b[G + 178], b[G + 179] = rng.choice([(0, 0), (rng.randrange(128), rng.randrange(128))])
        put32(b, G + 100, rng.randrange(2000))
        for n in (140, 144, 152):
            put32(b, G + n, rng.randint(-500, 500))
        put32(b, G + 148, rng.randint(-50, 50))

    # Parameter object.
    params = random_params(rng)
    slot = rng.random() < 0.5
    if slot:
        params[173] = 2
        params[174] = rng.choice([1, -3])
        params[176] = rng.randint(-200, 1000)
    order = [96 if extended else 28, 3] + [i for i in params if i not in (28, 3, 173, 174, 176)]
    if extended:
        order.append(28)
    if slot:
        order += [173, 174, 176]
    b[PP + 84:PP + 88] = struct.pack('>I' if big else '<I', 100)
    for i, ident in enumerate(order):
        b[PP + 88 + i] = ident
        value = params.get(ident, 0)
        b[PP + 188 + 2 * i:PP + 190 + 2 * i] = struct.pack('>h' if big else '<h', value)
    number = rng.randrange(50)
    args = {'zone': Z, 'group': G, 'sample': S, 'number': number}
    return b, args, 2, translate(b, big, Z, G, params, extended, path, number)


def translate(b, big, Z, G, P, extended, path, number):
    u32 = lambda at: struct.unpack('>i' if big else '<i', bytes(b[at:at + 4]))[0]
    group = G != 0
    z8 = lambda n: b[Z + n]
    zs8 = lambda n: s8(b[Z + n])
    g8 = lambda n: b[G + n] if group else 0
    gs8 = lambda n: s8(b[G + n]) if group else 0
    g32 = lambda n: u32(G + n) if group else 0
    z = {'mods': []}

    # Sample: exact reference, else the file name in any case; no file exists.
    sample = path
    found = [i for i, p in enumerate(MAP_PATHS) if p == path]
    if found:
        sample = MAP_NAMES[found[0]]
    else:
        key = file_name_part(path).lower()
        named = [i for i, n in enumerate(MAP_NAMES) if file_name_part(n).lower() == key]
        if named:
            sample = MAP_NAMES[named[0]]
    z['sampleFile'] = sample
    z['name'] = file_name_part(sample).rsplit('.', 1)[0]
    z['csoIndex'] = 0

    # Loop and points.
    loop_count = z8(117)
    start, end, ls, le = u32(Z + 96), u32(Z + 100), u32(Z + 104), u32(Z + 108)
    loop_mode = 0
    if loop_count > 0:
        loop_mode = 2
        if sample.endswith('.wav'):
            le -= 1
    flag = loop_count
    if loop_count > 0:
        if ls == le:
            loop_mode, flag, ls = 0, 0, 0
            le = end - 1
        else:
            flag = 1
    z.update({'loopCount': loop_count, 'loopFlag': flag, 'loopMode': loop_mode, 'sampleStart': start,
              'sampleEnd': end, 'loopStart': ls, 'loopEnd': le, 'loopTuning': zs8(116), 'xfadeLength': 0})

    # Velocity range and the crossfade.
    src, amt = -1, -1
    if 173 in P and P[176] != 0:
        src = {1: 2, -3: 1}[P[174]]
        amt = P[176]
    if amt <= 0:
        src, amt = 1, 1000
    w = P[97]
    opt = z8(84)
    own = opt & 8
    vl, vh, e, f = 0, 127, 0, 127
    if own and group:
        e, f = max(z8(93), g8(89)), max(z8(94), g8(90))
        vl = lclamp(z8(93), g8(89), 127)
        vh = lclamp(z8(94), vl, g8(90))
        vl = lclamp(vl, 0, vh)
    elif group:
        vl = e = g8(89)
        vh = f = g8(90)
    elif own:
        vl = e = z8(93)
        vh = f = z8(94)
    if w != 0:
        vl = lclamp(vl - w, 0, 127)
        vh = lclamp(vh + w, 0, 127)
    if vl < 3:
        vl = e = 0
    fade_low = fade_high = 0
    low_velocity, high_velocity = 0, 127
    if src == 1:
        fade_low = fade_high = w
        low_velocity, high_velocity = vl, vh
    else:
        zr.merge(z, zr.routing(2, src, -1000, 2001, amt, window=[vl, vh, w, w]))

    # Keys and tuning.
    m = signed_param(P[15]) + 100 * signed_param(P[14])
    o = signed_param(P[45])
    z['rootKey'] = z8(85) - o
    low_key, high_key = z8(90) - o, z8(91) - o
    z['coarseTune'] = int(m / 100) + zs8(14)
    z['fineTune'] = zs8(15) + int(m - 100 * int(m / 100))
    z['keyTracking'] = 1 - ((opt >> 1) & 1)
    z['keyTrackingPercent'] = 100 * z['keyTracking']
    z['oneShot'] = opt & 1
    z['reverse'] = (opt >> 2) & 1
    z['volumeDb'] = P[7]
    z['volumeAbsolute'] = 1

    # Volume and pan.
    if group:
        gpan, opan = trunc(fmul(gs8(85), 1.27)), trunc(fmul(zs8(87), 1.27))
        z.update({'groupVolumeDb': float(gs8(84)), 'zoneVolumeDb': float(zs8(88)), 'spareU': gpan, 'spareV': opan,
                  'zoneVolume': float(lclamp(gs8(84) + zs8(88), -96, 12)), 'pan': lclamp(gpan + opan, -127, 127)})
    else:
        pan = trunc(fmul(zs8(87), 1.27))
        z.update({'groupVolumeDb': 0.0, 'zoneVolumeDb': float(zs8(88)), 'spareU': 0, 'spareV': pan,
                  'zoneVolume': float(zs8(88)), 'pan': pan})
    z['spareW'] = 3
    z['velToVolume'] = trunc(fmul(P[89] - P[90], 1.3229166))
    voices = 1 if P[10] > 0 else P[5]
    group_name, group_index, source_group = '', -1, -1
    if group:
        if 0 < g8(86) < voices:
            voices = g8(86)
        text = bytes(b[G + 20:G + 84]).split(b'\0')[0].decode('latin-1')
        text = ''.join(' ' if 1 <= ord(c) <= 31 else c for c in text).rstrip(' ')
        group_name = text.strip(''.join(chr(c) for c in range(33)))
        group_index, source_group = -2, number
    z['maxVoices'] = voices
    z['groupName'] = group_name
    z['groupIndex'] = group_index
    z['spareT'] = source_group
    c = z8(166) if opt & 0x40 else (g8(158) if group and extended else 0)
    z['groupOutput'] = 2 * c if c < 5 else c + 5

    # Start conditions.
    rtime, rtrig, ks, rr, bend = 350, 0, 0, 0, (0, -128, 127)
    lists = []
    if group and extended:
        rtime = g32(100) if g8(87) & 0x40 else 0
        rtrig = 1 if g8(157) else 0
        for sel in (168, 176, 177):
            s = g8(sel)
            if s == 1:
                ks = g8(159)
            elif s == 2:
                rr = lclamp(gs8(164) + 2, 0, 9999)
            elif s == 3 and (g8(170) or g8(171)):
                lists.append((g8(169), g8(170), g8(171)))
            elif s == 4 and (g8(178) or g8(179)):
                bend = (1, g8(178), g8(179))
    z.update({'releaseTriggerTime': rtime, 'releaseTrigger': rtrig, 'keySwitchLow': ks, 'keySwitchHigh': ks,
              'cycleClass': rr, 'ctlCount': len(lists), 'bendCriterion': bend[0], 'bendLow': bend[1],
              'bendHigh': bend[2]})
    if lists:
        z.update({'ctlNumber': lists[0][0], 'ctlLow': lists[0][1], 'ctlHigh': lists[0][2]})
    else:
        z.update({'ctlNumber': 0, 'ctlLow': 0, 'ctlHigh': 127})
    z['spareF'] = 1 if lists or rtrig or ks else 0

    # Amplitude envelope.
    if P[83] != P[82]:
        zr.merge(z, zr.routing(5, 1, -1000, 2001, P[83] - P[82]))
    if group:
        z['ampAttack'] = ['mstimeplus', P[82], CODE, g32(140)]
        z['ampDecay'] = ['mstimeplus', P[84], CODE, g32(144)]
        z['ampSustain'] = lclamp(P[81] + trunc(fmul(g32(148), 2.54)), 0, 127)
        z['ampRelease'] = ['mstimeplus', P[85], CODE, g32(152)]
    else:
        z['ampAttack'] = ['mstime', P[82], CODE]
        z['ampDecay'] = ['mstime', P[84], CODE]
        z['ampSustain'] = P[81]
        z['ampRelease'] = ['mstime', P[85], CODE]

    # Filter.
    cutoff = P[30]
    if group:
        cutoff = lclamp(cutoff + 10 * gs8(125), 0, 1000)
        res = trunc(f32(fmul(gs8(127), 1.27) + fmul(P[29], 0.1)))
    else:
        res = trunc(fmul(P[29], 0.127))
    z['filterCutoff'] = ['stepcut', cutoff, 1000]
    z['filterOn'] = ['stepcuton', cutoff, 1000, P[44]]
    z['filterResonance'] = clamp(res, 0, 127)
    poles, kind = 2, 0
    mode = P[28]
    if extended:
        if 0 <= mode <= 5:
            poles, kind = [(4, 0), (3, 0), (2, 0), (1, 0), (2, 2), (2, 1)][mode]
    elif 0 <= mode <= 2:
        poles = 2 + mode
    z['filterPoles'] = poles
    z['filterType'] = kind
    z['velToFilter'] = trunc(fmul(abs(P[86] - P[30]), 0.127))
    z['bendUp'] = float(P[3])
    z['bendDown'] = float(P[3]) if P[4] == -1 else float(P[4])

    # Filter envelope.
    amount = P[55]
    env_on = 1
    if P[54] != amount:
        zr.merge(z, zr.routing(1, 10, 0, 0, 0, 1, -100, 201, P[54] - amount))
        env_on = 0
    if P[46] != amount:
        zr.merge(z, zr.routing(1, 6, 0, 0, 0, 1, -1000, 2001, P[46] - amount))
    if P[77] != P[76]:
        zr.merge(z, zr.routing(8, 1, -1000, 2001, P[77] - P[76]))
    z['filterEnvOn'] = env_on
    z['filterEnvIntensity'] = amount
    z['filterAttack'] = ['mstime', P[76], CODE]
    z['filterDecay'] = ['mstime', P[78], CODE]
    z['filterSustain'] = trunc(fmul(1.27, float(trunc(interpolate(float(P[79]))))))
    z['filterRelease'] = ['mstime', P[80], CODE]
    z['glideOn'] = 1 if P[20] else 0
    z['glideTime'] = float(P[20]) if P[20] else 0.0

    # LFOs (a waveform beyond the table keeps the default).
    z['lfo1.waveform'] = LFO_WAVES[P[62]] if 0 <= P[62] < 7 else 1
    z['lfo2.waveform'] = LFO_WAVES[P[64]] if 0 <= P[64] < 7 else 1
    z['lfo1.frequency'] = lfo_rate(P[61], 0.64285713)
    z['lfo2.frequency'] = lfo_rate(P[63], 0.6847826)
    z['lfo3.frequency'] = lfo_rate(P[167], 0.6847826)
    z['monoMode'] = P[10]
    z['pitchSustain'] = 127

    # The fades widen the ranges.
    def widen_low(low, fade):
        if fade == 0:
            return low, fade
        return (low - fade, fade) if low - fade >= 0 else (0, low)

    def widen_high(high, fade):
        if fade == 0:
            return high, fade
        return (high + fade, fade) if high + fade <= 127 else (127, 127 - high)

    z['lowKey'], z['highKey'] = low_key, high_key
    z['lowVelocity'], z['fadeLowVelo'] = widen_low(low_velocity, fade_low)
    z['highVelocity'], z['fadeHighVelo'] = widen_high(high_velocity, fade_high)
    return z


def main():
    count, seed, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    blob = bytearray()
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for _ in range(count):
            b, args, result, z = exs_case(rng)
            zr.write_case(f, len(blob), len(b), args, result, z)
            blob += b
    with open(os.path.join(out, 'cases.bin'), 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
