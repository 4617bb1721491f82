#!/usr/bin/env python3
"""Reference translation of NN-XT zones, written from the patch layout and
the step lists of the zone converter and its modulation, independent of
their code. Shares the case format and the target model's merge with the
E-mu and Akai reference (sampleimport/formats/emu/tests/data/zone_reference.py).

usage: nnxt_reference.py nnxt COUNT SEED OUTFOLDER
       nnxt_reference.py seeds FOLDER   (NN-XT seeds of the import_zones fuzz target)

Arguments of each case: groups (the group table's position), width (7 or
8), zone (the zone record's position), wave (the wave-map number), wav (1
when the sample path is a ".wav"). Tokens beyond the shared ones: mstime
RAW CODE (an envelope time cut to whole milliseconds, as the model keeps
amplitude and filter times).
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'emu', 'tests', 'data'))
import zone_reference as zr  # noqa: E402

f32, fmul, trunc, clamp, s8 = zr.f32, zr.fmul, zr.trunc, zr.clamp, zr.s8
routing, merge, S127, S2400 = zr.routing, zr.merge, zr.S127, zr.S2400
S1000 = (-1000, 2001)
CODE = 278
DECAY = 278 | 0x10000
RECORD = 241


def s32(b, at):
    return struct.unpack('>i', bytes(b[at:at + 4]))[0]


def s16(b, at):
    return struct.unpack('>h', bytes(b[at:at + 2]))[0]


def cents_to_hz(c):
    e = fmul(float(c - 6900), 0.00083333335)
    return fmul(440.0, f32(2.0 ** e))


def patch_layout(rng):
    """A "BODY" chunk of random group and zone records. Returns the bytes,
    the group table, its width, the zone table and the zone count."""
    groups = rng.randint(1, 4)
    zones = rng.randint(1, 5)
    width = rng.choice((7, 8))
    head = b'FORM\0\0\0\0PTCH'
    body = len(head)
    gtab = body + 22
    ztab = gtab + groups * width + 9
    b = bytearray(head + bytes(ztab + zones * RECORD + zones - body))
    b[body:body + 4] = b'BODY'
    b[body + 4:body + 8] = struct.pack('>I', len(b) - body - 8)
    b[body + 14] = 2 if width == 7 else 3
    b[body + 18:body + 22] = struct.pack('>I', groups)
    b[ztab - 4:ztab] = struct.pack('>I', zones)
    for g in range(groups):
        at = gtab + g * width
        b[at] = rng.choice((0, 1, 1, 4, 16))
        b[at + 1] = rng.choice((45, 46, 47, 48))
        b[at + 2] = rng.choice((0, 0, 5, 200))
        b[at + 3:at + 7] = struct.pack('>i', rng.randint(0, 12000))
    for z in range(zones):
        put_zone(rng, b, ztab + z * RECORD, groups)
    return b, gtab, width, ztab, zones


def put_zone(rng, b, Z, groups):
    b[Z:Z + RECORD] = bytes(rng.getrandbits(8) for _ in range(RECORD))

    def i32(n, lo, hi):
        b[Z + n:Z + n + 4] = struct.pack('>i', rng.randint(lo, hi))

    def i16(n, lo, hi):
        b[Z + n:Z + n + 2] = struct.pack('>h', rng.randint(lo, hi))

    def u8(n, *choices):
        b[Z + n] = rng.choice(choices)

    # Mostly a group of the table; now and then one far past the patch's end
    # (no zone).
    b[Z:Z + 4] = struct.pack('>I', rng.randrange(groups) if rng.random() < 0.95 else rng.randint(10**6, 2**32 - 1))
    lo, hi = sorted((rng.randint(0, 127), rng.randint(0, 127)))
    b[Z + 4], b[Z + 5] = lo, hi
    vlo, vhi = sorted((rng.randint(0, 130), rng.randint(0, 127)))
    b[Z + 6], b[Z + 7] = vlo, vhi
    i16(9, -99, 99)
    for n in (11, 15, 19, 23):
        i32(n, 0, 100000)
    if rng.random() < 0.2:
        b[Z + 23:Z + 27] = b[Z + 19:Z + 23]
    u8(31, 0, 1, 2, 3, 4, 7)
    u8(35, 0, 1, 1)
    for n in (36, 40, 44, 52, 56, 60, 64, 68, 72, 76, 108, 112, 126, 130, 161, 165, 169, 224):
        i32(n, -1000, 1000) if rng.random() < 0.6 else i32(n, 0, 0)
    for n in range(80, 86):
        u8(n, 0, 1, 1, 2)
    i32(93, 0, 12000)
    i32(98, -8000, 4000)
    u8(102, 0, 1)
    u8(103, 0, 101, 102, 103, 104, 105, 106, 107)
    i32(104, -2400, 2400)
    u8(116, 0, 87, 88)
    i32(117, 0, 12000)
    i32(121, -8000, 4000)
    u8(125, 0, 1)
    for n in (134, 139, 144, 197, 202, 207):
        i32(n, 0, 3000)
        u8(n + 4, 0, 1)
    for n in (149, 157, 212, 220):
        i32(n, 0, 3000)
    i32(153, 0, 1000)
    u8(173, 0, 2, 12, 24)
    u8(174, 0, 1, 255)
    i16(175, -12, 12)
    i16(177, -50, 50)
    i16(181, -100, 200)
    u8(183, 0, 1, 1)
    i32(184, 3000, 14000)
    i32(188, 0, 1000)
    u8(192, 59, 60, 61, 62, 63, 64, 65, 66)
    i32(193, 0, 1200) if rng.random() < 0.7 else i32(193, 100, 100)
    i32(216, -1600, 10)
    i32(228, -1600, 900)
    i32(232, -1000, 1000)


def new_zone():
    z = zr.new_zone()
    z.update({
        'keyTrackingPercent': 100, 'glideMode': 0, 'cycleClass': 0, 'ctlLow': 0, 'ctlHigh': 127,
        'ampEnvOn': 1, 'ampDelay': 0.0, 'ampRetrigger': 1, 'filterDelay': 0.0, 'filterRetrigger': 1,
        'pitchDelay': 0.0, 'pitchAttack': 0.0, 'pitchHold': 0.0, 'pitchDecay': 0.0, 'pitchSustain': 0,
        'pitchRelease': 0.0,
    })
    for k in ('lfo1.on', 'lfo2.on', 'lfo3.on', 'lfo1.purpose', 'lfo2.purpose', 'lfo3.purpose', 'lfo2.retrigger',
              'ampFlex', 'filterFlex', 'pitchFlex', 'spareTime', 'sourceModeCode', 'oneShot',
              'midiChannel', 'progOutput', 'volumeDb', 'volumeAbsolute', 'csoIndex2', 'fadeLowVelo', 'fadeHighVelo'):
        del z[k]
    return z


def reason_mods(z, b, Z):
    v = lambda n: s32(b, Z + n)
    depths = (v(104), v(108), v(112))
    targets = (4, 1, 2)
    scales = (S2400, S1000, S1000)
    on = lambda row: b[Z + row] == 1 and v(36 + 4 * (row - 80)) != 0
    via = False
    if on(80):
        merge(z, routing(1, 2, *S1000, v(36)))
    if on(81):
        merge(z, routing(12, 2, *S1000, v(40)))
    if on(82):
        for L, t, sc in zip(depths, targets, scales):
            if L != 0:
                merge(z, routing(t, 7, *S1000, 0, 2, sc[0], sc[1], trunc(fmul(fmul(v(44), L), 0.001))))
                via = True
    if on(84):
        merge(z, routing(2, 2, *S1000, v(52)))
    if on(85):
        merge(z, routing(14, 2, *S1000, v(56)))
    if not via:
        for L, t, sc in zip(depths, targets, scales):
            if L != 0:
                merge(z, routing(t, 7, sc[0], sc[1], L))
    for n, t in ((64, 12), (72, 5), (76, 23)):
        if v(n) != 0:
            merge(z, routing(t, 1, *S1000, v(n)))
    follow = v(193)
    if follow not in (100, 0):
        merge(z, routing(1, 6, *S127, trunc(fmul(follow, 0.10583334))))
    if v(161) != 0:
        merge(z, routing(9, 6, *S1000, v(161)))
    if v(224) != 0:
        merge(z, routing(6, 6, *S1000, v(224)))
    if v(126) != 0:
        merge(z, routing(4, 8, *S2400, v(126)))
    if v(130) != 0:
        merge(z, routing(3, 8, *S1000, v(130)))


def nnxt_case(rng):
    b, gtab, width, ztab, count = patch_layout(rng)
    index = rng.randrange(count)
    Z = ztab + index * RECORD
    wav = rng.randint(0, 1)
    args = {'groups': gtab, 'width': width, 'zone': Z, 'wave': index + 3, 'wav': wav}
    v = lambda n: s32(b, Z + n)
    u = lambda n: b[Z + n]
    group = struct.unpack('>I', bytes(b[Z:Z + 4]))[0]
    G, G0 = gtab + group * width, gtab
    if G + 7 > len(b):
        return b, args, 1, None
    g = lambda n: b[G + n]
    g0 = lambda n: b[G0 + n]
    z = new_zone()
    z['sampleFile'] = '/nowhere/zone.wav' if wav else '/nowhere/zone.aif'
    z['name'] = 'Zone'
    z['csoIndex'] = index + 3
    z['channels'] = ['desc', 'channels']
    z['lowKey'], z['highKey'] = u(4), u(5)
    z['lowVelocity'] = 0 if u(6) <= 1 else min(u(6), 127)
    z['highVelocity'] = u(7)
    z['rootKey'] = u(8)
    z['sampleStart'], z['sampleEnd'], z['loopStart'], z['loopEnd'] = v(11), v(15), v(19), v(23)
    loop = u(31)
    if loop <= 4:
        z['loopCount'] = (0, 1, 1, 1, 0)[loop]
        z['loopMode'] = (0, 2, 6, 3, 7)[loop]
        z['loopFlag'] = z['loopCount']
    else:
        z['loopCount'] = ['desc', 'loopCount']
        z['loopMode'] = ['desc', 'loopMode']
        del z['loopFlag']
    if z['loopCount'] == 1 and wav:
        z['loopEnd'] -= 1
    if u(35) == 1:
        pos, matched = 1, False
        for i in range(count):
            R = ztab + i * RECORD
            if R == Z or b[R:R + 4] != b[Z:Z + 4] or b[R + 35] != 1:
                continue
            if b[R + 5] < z['lowKey'] or b[R + 4] > z['highKey'] or b[R + 7] < z['lowVelocity'] \
                    or b[R + 6] > z['highVelocity']:
                continue
            matched = True
            pos += R < Z
        if matched:
            z['cycleClass'], z['ctlLow'], z['ctlHigh'] = pos, 0, 64
    z['exclusiveClass'] = group
    z['maxVoices'] = g(0)
    if g(0) == 1:
        z['monoMode'] = 2 if g(1) == 46 else 1
    z['glideTime'] = float(g(2))
    if g(2) > 0:
        z['glideOn'], z['glideMode'] = 1, 0
    if s8(u(33)) > z['lowKey']:
        z['fadeLowKey'] = s8(u(33)) - z['lowKey']
    if 0 < s8(u(34)) < z['highKey']:
        z['fadeHighKey'] = z['highKey'] - s8(u(34))
    z['bendUp'] = z['bendDown'] = float(u(173))
    z['coarseTune'] = s16(b, Z + 175) + 12 * s8(u(174))
    z['fineTune'] = s16(b, Z + 9) + s16(b, Z + 177)
    z['keyTrackingPercent'] = s16(b, Z + 181)
    z['keyTracking'] = clamp(s16(b, Z + 181), 0, 1)

    def flagged(n, ms):
        return 0.0 if u(n + 4) == 1 else ['mstime' if ms else 'time', v(n), CODE]

    z['filterOn'] = u(183)
    if u(183) == 1:
        hz = cents_to_hz(v(184))
        z['filterCutoff'] = trunc(hz)
        if hz >= 20000.0:
            z['filterOn'] = 0
        z['filterResonance'] = trunc(fmul(v(188), 0.127))
        mode = {60: (4, 0), 61: (2, 0), 62: (2, 2), 63: (2, 1), 64: (2, 3), 65: (1, 0)}.get(u(192))
        z['filterPoles'], z['filterType'] = mode if mode else (2, z['filterType'])
        z['filterEnvOn'] = 1 if v(165) != 0 else 0
        if z['filterEnvOn']:
            z['filterEnvIntensity'] = trunc(fmul(v(165), 0.127))
            z['filterDelay'] = flagged(134, False)
            z['filterAttack'] = flagged(139, True)
            z['filterHold'] = flagged(144, True)
            z['filterDecay'] = ['mstime', v(149), DECAY]
            z['filterSustain'] = trunc(fmul(v(153), 0.127))
            z['filterRelease'] = ['mstime', v(157), DECAY]
        z['filterRetrigger'] = abs(46 - g0(1))
        z['velToFilter'] = clamp(trunc(fmul(trunc(fmul(v(60), 0.127)), 2.1)), -127, 127)
    z['pitchEnvOn'] = clamp(v(169), 0, 1)
    if z['pitchEnvOn']:
        z['pitchEnvIntensity'] = v(169)
        z['pitchDelay'] = flagged(134, False)
        z['pitchAttack'] = flagged(139, False)
        z['pitchHold'] = flagged(144, False)
        z['pitchDecay'] = ['time', v(149), DECAY]
        z['pitchSustain'] = trunc(fmul(v(153), 0.127))
        z['pitchRelease'] = ['time', v(157), DECAY]
    level = v(228)
    if level < 0:
        base = f32(f32(max(level, -1440) + 1440) / 1440.0)
        z['zoneVolume'] = f32(fmul(96.0, f32(base ** f32(0.33))) - 96.0)
    else:
        z['zoneVolume'] = fmul(level, 0.014184397)
    z['pan'] = trunc(fmul(v(232), 0.127))
    z['velToVolume'] = trunc(fmul(v(68), 0.127))
    z['ampDelay'] = flagged(197, False)
    z['ampAttack'] = flagged(202, True)
    z['ampHold'] = flagged(207, True)
    z['ampDecay'] = ['mstime', v(212), DECAY]
    s = f32(f32(clamp(v(216), -1440, 0) + 1440) / 1440.0)
    z['ampSustain'] = trunc(fmul(fmul(fmul(127.0, s), s), s))
    z['ampRelease'] = ['mstime', v(220), DECAY]
    z['ampRetrigger'] = abs(46 - g0(1))
    z['lfo1.frequency'] = cents_to_hz(s32(b, G + 3) if u(116) == 87 else v(93))
    if u(102) == 0:
        z['lfo1.delay'] = f32(2.0 ** f32(f32(v(98)) / 1200.0))
    z['lfo1.waveform'] = {101: 1, 102: 11, 103: 12, 104: 3, 105: 10, 106: 7}.get(u(103), 1)
    z['lfo2.frequency'] = cents_to_hz(v(117))
    if u(125) == 0:
        z['lfo2.delay'] = f32(2.0 ** f32(f32(v(121)) / 1200.0))
    z['lfo2.waveform'] = 1
    if g0(0) == 1:
        z['monoMode'] = abs(g0(1) - 47) + 1
    if g0(2) != 0:
        z['glideOn'] = 1
        z['glideMode'] = 2 * abs(g0(1) - 46)
        if z['glideMode'] == 2 and z['monoMode'] == 1:
            z['monoMode'] = 2
        z['glideTime'] = float(20 * g0(2))
    reason_mods(z, b, Z)
    # The model's clean-up: an empty loop plays the whole sample unlooped.
    if z['loopCount'] == 1 and z['loopStart'] == z['loopEnd']:
        z['loopMode'], z['loopFlag'], z['loopStart'] = 0, 0, 0
        z['loopEnd'] = z['sampleEnd'] - 1
    if z['monoMode'] == 2:
        z['filterRetrigger'] = 0
    return b, args, 2, z


def write_seeds(folder):
    """Three NN-XT inputs of the import_zones fuzz target: the selector byte
    0xE1, the group table, the zone record and (width 8) | wav << 8 as 3-byte
    positions, a fourth position 0, and the patch."""
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(171)
    pos3 = lambda v: struct.pack('<I', v & 0xFFFFFF)[:3]
    for k in range(3):
        b, args, _, _ = nnxt_case(rng)
        p = (args['groups'], args['zone'], (args['width'] == 8) | args['wav'] << 8, 0)
        with open(os.path.join(folder, 'nnxt_%d.bin' % k), 'wb') as f:
            f.write(bytes([0xE1]) + b''.join(pos3(x) for x in p) + bytes(b))


def main():
    if sys.argv[1] == 'seeds':
        write_seeds(sys.argv[2])
        return
    count, seed, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    blob = bytearray()
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for _ in range(count):
            b, args, result, z = nnxt_case(rng)
            zr.write_case(f, len(blob), len(b), args, result, z)
            blob += b
    with open(os.path.join(out, 'cases.bin'), 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
