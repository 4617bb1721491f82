#!/usr/bin/env python3
"""Reference translation of E-mu and Akai zones, written from the byte
layouts and step lists of the zone converters, independent of their code.

usage: zone_reference.py FORMAT COUNT SEED OUTFOLDER
       zone_reference.py seeds FOLDER   (the import_zones fuzz target's seeds)

FORMAT is esi, eos, akai240, akai112 or akp. Writes OUTFOLDER/cases.bin (the
random banks and programs, one after the other) and OUTFOLDER/cases.txt:
for each case its slice of cases.bin, the arguments of the converter and the
expected result, zone fields and routings, one line each:
  case OFFSET LENGTH RESULT / arg NAME INT / f FIELD KIND VALUES... /
  m TARGET SOURCE MIN SPAN AMOUNT SOURCE2 MIN2 SPAN2 AMOUNT2 WINDOW FROM TO IN OUT / end
A field's KIND is i (integer), d (float), s (text) or a token.

Values that come from the library's own tables (envelope times, LFO rates,
cutoff tables, the sample reader's description of a missing file) are given
as tokens the test resolves: time RAW CODE, lfo RAW CODE, e3cut RAW, eoscut
RAW, seg RATE PREVIOUS LEVEL (an EOS segment time), desc FIELD (the sample
reader's description of a missing file), descplus FIELD N (that plus N),
descis FIELD N (1 when it equals N), descnot FIELD N (1 when it does not),
descframes (its 16-bit frames: data bytes / 2 / channels),
descif FIELD COND (FIELD when COND is not 0, else the model's default).
"""
import math
import os
import random
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def fmul(a, b):
    return f32(f32(a) * f32(b))


def trunc(x):
    return int(x)


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def s8(b):
    return b - 256 if b >= 128 else b


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


# ---- the target model, as far as these converters touch it ----

def new_zone():
    return {
        'sampleFile': '', 'name': '', 'csoIndex': 0, 'csoIndex2': 0, 'channels': 1,
        'lowKey': 0, 'highKey': 127, 'lowVelocity': 0, 'highVelocity': 127,
        'fadeLowKey': 0, 'fadeHighKey': 0, 'fadeLowVelo': 0, 'fadeHighVelo': 0,
        'keyTracking': 1, 'rootKey': 60, 'coarseTune': 0, 'fineTune': 0,
        'loopFlag': 0, 'loopCount': 0, 'loopMode': 0,
        'sampleStart': 0, 'sampleEnd': 0, 'loopStart': 0, 'loopEnd': 0,
        'zoneVolume': 0.0, 'pan': 0, 'velToVolume': 50, 'velToFilter': 0,
        'monoMode': 0, 'maxVoices': 32, 'exclusiveClass': -1, 'oneShot': 0,
        'spareTime': 0.0, 'sourceModeCode': 0, 'bendUp': 2.0, 'bendDown': 2.0,
        'midiChannel': -1, 'progOutput': 0, 'volumeDb': 0, 'volumeAbsolute': 0,
        'glideOn': 0, 'glideTime': 0.0,
        'ampAttack': 0.0, 'ampHold': 0.0, 'ampDecay': 0.5, 'ampSustain': 127, 'ampRelease': 0.3,
        'ampFlex': 0,
        'filterOn': 0, 'filterCutoff': 20000, 'filterResonance': 0, 'filterPoles': 2, 'filterType': 0,
        'filterEnvOn': 0, 'filterEnvIntensity': 127, 'filterAttack': 0.0, 'filterHold': 0.0,
        'filterDecay': 0.5, 'filterSustain': 127, 'filterRelease': 2.0, 'filterFlex': 0,
        'pitchEnvOn': 0, 'pitchEnvIntensity': 0, 'pitchFlex': 0,
        'lfo1.on': 0, 'lfo2.on': 0, 'lfo3.on': 0, 'lfo1.purpose': 0, 'lfo2.purpose': 0, 'lfo3.purpose': 0,
        'lfo1.waveform': 1, 'lfo2.waveform': 1, 'lfo1.frequency': 5.0, 'lfo2.frequency': 3.0,
        'lfo1.delay': 0.0, 'lfo2.delay': 0.0, 'lfo2.retrigger': 1,
        'mods': [],
    }


def routing(target, source, low, size, amount, via=0, via_low=0, via_size=0, via_amount=0, window=None):
    return {'target': target, 'source': source, 'min': low, 'span': size, 'amount': amount,
            'source2': via, 'min2': via_low, 'span2': via_size, 'amount2': via_amount,
            'window': window}


S127 = (-127, 255)
S1200 = (-1200, 2401)
S2400 = (-2400, 4801)


def hold(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def merge(z, m):
    if m['source'] == 0 or m['target'] == 0:
        return
    if m['amount'] == 0 and m['amount2'] == 0:
        return
    scale = m['span'] + m['min']

    def fold(key):
        if scale == 0:
            return
        delta = trunc(f32(f32(127.0 / scale) * m['amount']))
        z[key] = trunc(clamp(float(z[key]) + delta, -127.0, 127.0))

    if m['source'] == 1 and m['target'] == 2:
        fold('velToVolume')
        return
    if m['source'] == 1 and m['target'] == 1:
        fold('velToFilter')
        return
    if m['source'] == 4 and m['target'] == 4:
        if scale == 0:
            return
        z['bendDown'] = clamp(f32(z['bendDown'] + f32(f32(24.0 / scale) * m['amount'])), -24.0, 24.0)
        z['bendUp'] = z['bendDown']
        return
    for held in z['mods']:
        if held['source'] == m['source'] and held['target'] == m['target'] and held['source2'] == m['source2']:
            # Held to the held routing's scales, the lower bound tested first
            # (a routing without a second scale has the empty range 0 .. -1).
            held['amount'] = hold(m['amount'] + held['amount'], held['min'], held['min'] + held['span'] - 1)
            held['amount2'] = hold(m['amount2'] + held['amount2'], held['min2'], held['min2'] + held['span2'] - 1)
            return
    if len(z['mods']) >= 100:
        return
    z['mods'].append(dict(m))


def assign_lfo(z, purpose):
    sources = [7, 8, 26]
    if purpose > 0:
        for i in range(3):
            k = 'lfo%d.' % (i + 1)
            if z[k + 'on'] and z[k + 'purpose'] == purpose:
                return sources[i]
    for i in range(3):
        k = 'lfo%d.' % (i + 1)
        if not z[k + 'on']:
            z[k + 'on'] = 1
            z[k + 'purpose'] = purpose
            return sources[i]
    return 0


def set_tune(z, cents):
    z['coarseTune'] = cdiv(cents, 100)
    z['fineTune'] = cents - 100 * z['coarseTune']


# ---- E-mu ESi voices ----

ESI_PRESET, ESI_MODE, ESI_VOICES, ESI_HEADER = 12000, 12100, 12200, 15000
ESI_VOL_IN = [0, 10, 20, 30, 50, 66, 82, 94, 104, 116, 127]
ESI_VOL_DB = [-96, -30, -20, -15, -12, -10, -8, -6, -4, -2, 0]


def interpolate(xs, ys, x):
    for i, xi in enumerate(xs):
        if x == xi:
            return float(ys[i])
        if not x > xi:
            if i == 0:
                return float(ys[0])
            return ys[i - 1] + (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]) * (x - xs[i - 1])
    return 0.0


def controller_source(n):
    return {1: 4, 2: 2, 3: 3, 4: 260, 7: 18, 8: 19}.get(n, 0)


def window(m, frm, to, fin, fout):
    m['window'] = [frm, to, fin, fout]
    return m


def esi_mods(z, b, P, Q, V, second):
    p = lambda n: b[P + n]
    v = lambda n: b[V + n]
    if p(27):
        merge(z, routing(22, 1, *S127, s8(p(27))))
    c = p(24)
    if c > 0 and (b[Q] & 7) == 4:
        m = routing(2, controller_source(c), *S127, 127)
        merge(z, window(m, 0, 127, 127, 0) if second else window(m, 0, 127, 0, 127))
    if v(26) > 1:
        a = s8(v(25))
        if a:
            sc = trunc(fmul(a, 1.27))
            sel = v(26)
            if sel == 2:
                merge(z, routing(3, 11, *S127, sc))
            elif sel == 3:
                merge(z, routing(14, 11, *S127, sc))
            elif sel == 4:
                z['pitchEnvOn'] = 1
                merge(z, routing(4, 7, *S2400, trunc(fmul(a, 33.333332)), 11, *S127, 0))
            elif sel in (5, 6, 7):
                tgt = {5: 2, 6: 1, 7: 3}[sel]
                if tgt == 1:
                    z['filterOn'] = 1
                merge(z, routing(tgt, 7, *S127, 0, 11, *S127, sc))
    for byte, tgt, sc, filt, fenv in ((27, 22, S127, 0, 0), (29, 5, S127, 0, 0), (30, 4, S1200, 0, 0),
                                       (31, 3, S127, 0, 0), (33, 24, S127, 1, 0), (34, 8, S127, 1, 1),
                                       (35, 23, S127, 0, 0)):
        if v(byte) == 0:
            continue
        if filt:
            z['filterOn'] = 1
        if fenv:
            z['filterEnvOn'] = 1
        merge(z, routing(tgt, 1, *sc, s8(v(byte))))
    for i, tgt in enumerate((4, 1, 2, 3)):
        if v(36 + i):
            src = assign_lfo(z, tgt)
            merge(z, routing(tgt, src, *(S1200 if tgt == 4 else S127), s8(v(36 + i))))
    if v(42):
        merge(z, routing(1, 6, *S127, trunc(fmul(s8(v(42)), 0.25))))
        z['filterOn'] = 1
    rows = ((4, 0), (1, 0), (2, 0), (4, 1), (1, 1), (2, 1), (3, 0), (5, 0))
    for i, (tgt, via) in enumerate(rows):
        num = p(16 + i)
        if not (v(46) >> i) & 1 or num < 1 or num > 4:
            continue
        if tgt == 1:
            z['filterOn'] = 1
            # Every cutoff of the table (and the 20000 Hz default) lies
            # below the open-filter mark.
            cut = z['filterCutoff']
            if not isinstance(cut, list) and cut >= 150000:
                continue
        if tgt == 2 and not z['zoneVolume'] < 0:
            continue
        src = controller_source(num)
        sc = S2400 if tgt == 4 else S127
        if via:
            lfo = assign_lfo(z, tgt)
            merge(z, routing(tgt, lfo, *sc, 0, src, *sc, 127))
        else:
            merge(z, routing(tgt, src, *sc, 127))


def esi_case(rng):
    bank_type = rng.choice([2, 3])
    b = bytearray(16000)
    text = b'EMULATOR 3X' if bank_type == 2 else b'EMU SI-32 v3'
    b[512:512 + len(text)] = text
    sample_table, sample_area = 7630, 587
    P, Q, V = ESI_PRESET, ESI_MODE, ESI_VOICES
    for n in range(44):
        b[P + n] = rng.randrange(256) if rng.random() < 0.35 else 0
    for n in range(16, 24):
        b[P + n] = rng.randrange(6)
    b[P + 43] = rng.randrange(13)
    b[Q] = rng.randrange(16)
    for n in range(48):
        b[V + n] = rng.randrange(256) if rng.random() < 0.45 else 0
    b[V + 26] = rng.randrange(10)
    b[V + 12] = rng.choice([255, rng.randrange(255)])
    b[V + 1] = rng.randrange(1, 256) if rng.random() < 0.95 else 0
    if rng.random() < 0.3:
        b[V + 2 if bank_type == 3 else V + 45] |= 0x40
    # The sample header.
    number = b[V + 1] + (256 if (b[V + 2 if bank_type == 3 else V + 45] >> 6) & 1 else 0)
    H = ESI_HEADER
    struct.pack_into('<i', b, sample_table + 4 * number, H - sample_area + 0x400000)
    b[H + 59] = rng.randrange(256) & 0x3F | (rng.choice([0, 0x40, 0x60]) if rng.random() < 0.3 else 0)
    pts = [92 + 2 * rng.randrange(100000) for _ in range(8)]
    for i, value in enumerate(pts):
        struct.pack_into('<i', b, H + 21 + 4 * i, value)
    first = rng.randrange(2)
    klo = rng.randrange(60)
    khi = klo + rng.randrange(28)
    vlo = rng.randrange(100)
    vhi = vlo + rng.randrange(28)
    args = {'preset': P, 'mode': Q, 'voices': V, 'voiceIndex': 0, 'keyLowIndex': klo, 'keyHighIndex': khi,
            'velocityLow': vlo, 'velocityHigh': vhi, 'first': first}

    z = new_zone()
    sample = -1 if number == 0 else number
    # Wave map: every index but 3, 8, 13 ... holds a file.
    if sample < 0 or sample % 5 == 3 or sample >= 1000:
        return b, args, 1, z
    z['sampleFile'] = '/w/%d.wav' % sample
    z['name'] = 'S%d' % sample
    z['csoIndex'] = sum(1 for i in range(sample) if i % 5 != 3)
    v = lambda n: b[V + n]
    z['lowKey'], z['highKey'] = klo + 21, khi + 21
    z['lowVelocity'], z['highVelocity'] = vlo, vhi
    mode = b[Q]
    w = khi - klo
    lower = ((mode >> 3) & 1) == first
    if mode & 7 == 3:
        z['fadeLowKey'], z['fadeHighKey'] = (w, 0) if lower else (0, w)
    elif mode & 7 == 1:
        z['fadeLowVelo'], z['fadeHighVelo'] = (127, 0) if lower else (0, 127)
    flags = v(47)
    if flags & 4:
        z['keyTracking'] = 0
    z['rootKey'] = v(0) + 21
    z['fineTune'] = trunc(fmul(s8(v(41)), 1.5625))
    looped = (b[H + 59] & 1) and not flags & 32
    z['loopFlag'] = z['loopCount'] = 1 if looped else 0
    z['loopMode'] = 2 if looped else 0
    z['zoneVolume'] = f32(interpolate(ESI_VOL_IN, ESI_VOL_DB, v(40)))
    z['pan'] = v(44) - 64
    if z['zoneVolume'] < 0:
        z['velToVolume'] = s8(v(28))
    # Sample points: the header's left or right set.
    base = H - 9
    nib = b[base + 68] >> 4
    late = nib in (4, 5)
    if nib >= 6:
        late = struct.unpack_from('<i', b, base + 30)[0] >= struct.unpack_from('<i', b, base + 34)[0]
    firstp = base + (34 if late else 30)
    pt = lambda at, less: cdiv(struct.unpack_from('<i', b, at)[0] - 92, 2) - less
    z['sampleStart'] = pt(firstp, 0)
    z['sampleEnd'] = pt(firstp + 8, 3)
    z['loopStart'] = pt(firstp + 16, 4)
    z['loopEnd'] = pt(firstp + 24, 3) - 1
    if flags & 2:
        z['monoMode'] = 1
    z['spareTime'] = fmul(v(43), 0.006)
    if flags & 8:
        z['sourceModeCode'] = 13
    z['bendDown'] = z['bendUp'] = float(b[P + 43])
    z['ampAttack'] = ['time', v(4), 209]
    z['ampHold'] = ['time', v(5), 209]
    z['ampDecay'] = ['time', v(6), 209]
    z['ampSustain'] = v(7)
    z['ampRelease'] = ['time', v(8), 209]
    if v(12) == 255:
        z['filterOn'] = 0
        z['velToFilter'] = 0
    else:
        z['filterOn'] = 1
        z['velToFilter'] = s8(v(32))
        if bank_type == 3:
            z['filterType'], z['filterPoles'] = {1: (0, 4), 2: (0, 6), 8: (1, 2), 9: (1, 4), 16: (2, 2),
                                                 17: (2, 4), 18: (2, 4)}.get(v(45) & 127, (0, 2))
        else:
            z['filterPoles'] = 2
        z['filterCutoff'] = ['e3cut', v(12)]
        z['filterResonance'] = trunc(fmul(v(13) & 7, 1.27))
        z['filterAttack'] = ['time', v(15), 209]
        z['filterHold'] = ['time', v(16), 209]
        z['filterDecay'] = ['time', v(17), 209]
        z['filterSustain'] = s8(v(18))
        z['filterRelease'] = ['time', v(19), 209]
        env = v(14) != 0
        z['filterEnvOn'] = 1 if env else 0
        z['filterEnvIntensity'] = s8(v(14)) if env else 0
    if v(26) == 1:
        if s8(v(25)):
            z['pitchEnvOn'] = 1
            z['pitchEnvIntensity'] = s8(v(25))
    else:
        z['pitchEnvOn'] = 0
        z['pitchEnvIntensity'] = 0
    z['lfo1.waveform'] = [1, 0, 2, 3][v(45) & 3]
    z['lfo1.frequency'] = ['lfo', v(9), 209]
    z['lfo1.delay'] = float(v(10))
    z['lfo2.waveform'] = z['lfo1.waveform']
    z['lfo2.frequency'] = z['lfo1.frequency']
    esi_mods(z, b, P, Q, V, first)
    return b, args, 2, z


# ---- E-mu EOS voices ----

EOS_VOICE, EOS_CHUNK = 100, 2000
EOS_SOURCES = [0, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 22, 26, 72, 73, 80, 81, 82, 89, 96, 97, 98, 104, 105, 106, 5, 200]
EOS_DESTS = [0, 47, 48, 49, 52, 53, 54, 55, 56, 57, 64, 65, 66, 73, 81, 89, 96, 104, 106, 108, 168, 169, 170, 175, 191, 192]
EOS_SRC_MAP = {8: 6, 9: 6, 10: 1, 11: 1, 12: 1, 13: 17, 16: 4, 17: 2, 18: 3, 19: 320, 22: 18, 23: 19, 26: 263, 27: 266,
               72: 9, 73: 9, 74: 9, 80: 10, 81: 10, 82: 10, 88: 11, 89: 11, 90: 11, 96: 7, 97: 7, 98: 20, 99: 20,
               100: 20, 101: 20, 104: 8, 105: 8, 106: 21, 107: 21, 108: 21, 109: 21}
EOS_DST_MAP = {47: 4, 48: 4, 49: 27, 50: 28, 52: 23, 53: 29, 54: 32, 56: 1, 57: 24, 64: 2, 65: 3, 73: 5, 74: 6,
               75: 7, 81: 8, 82: 9, 83: 10, 89: 11, 90: 12, 91: 13, 96: 14, 104: 17, 106: 33, 108: 33}


def eos_cords(z, b, V):
    v = lambda n: b[V + n]
    for k in range(24):
        c = 188 + 4 * k
        src, dst, f = v(c), v(c + 1), s8(v(c + 2))
        if src == 0 or dst == 0 or f == 0:
            continue
        if src in (11, 73, 81, 89):
            f *= 2
        d = clamp(f, -127, 127)
        if src in (10, 11, 12) and dst == 56:
            z['velToFilter'] = d
            continue
        if src in (10, 11, 12) and dst == 64:
            z['velToVolume'] = d
            continue
        if src in (80, 81, 82) and dst == 56:
            z['filterEnvIntensity'] = d
            z['filterEnvOn'] = 1
            z['filterOn'] = 1
            continue
        if dst == 66:
            frm = min(v(20) + v(21), 127)
            to = max(v(23) - v(22), frm)
            merge(z, window(routing(2, EOS_SRC_MAP.get(src, 0), *S127, f), frm, to, v(21), v(22)))
            continue
        if dst < 168:
            ms, mt = EOS_SRC_MAP.get(src, 0), EOS_DST_MAP.get(dst, 0)
            if ms > 0 and mt > 0:
                merge(z, routing(mt, ms, *S127, f))
            continue
        if dst <= 191:
            o = 188 + 4 * (dst - 168)
            if v(o + 1) != 48:
                continue
            if v(o) in (96, 97):
                merge(z, routing(15, 2, *S127, f))
            elif v(o) in (104, 105):
                merge(z, routing(18, 2, *S127, f))


def eos_case(rng):
    b = bytearray(2400)
    b[0:4] = b'FORM'
    b[8:12] = b'E4B0'
    b[12:16] = b'TOC1'
    struct.pack_into('>I', b, 16, 32)
    b[20:24] = b'E3S1'
    struct.pack_into('>I', b, 28, EOS_CHUNK)
    number = rng.randrange(1, 50)
    struct.pack_into('>h', b, 32, number)
    V, Z, S = EOS_VOICE, EOS_VOICE + 284, EOS_CHUNK
    for n in range(284):
        b[V + n] = rng.randrange(256) if rng.random() < 0.3 else 0
    b[V + 2] = rng.randrange(4)
    b[V + 36] = rng.choice([0, 1, 2])
    b[V + 37] = rng.choice([0, 0, 8, 3])
    b[V + 56] = rng.choice([0, 1, 2, 8, 9, 16, 17, 3, 31, 32, 40])
    for k in range(24):
        c = V + 188 + 4 * k
        b[c] = rng.choice(EOS_SOURCES)
        b[c + 1] = rng.choice(EOS_DESTS)
        b[c + 2] = rng.randrange(256)
    for n in range(22):
        b[Z + n] = rng.randrange(256) if rng.random() < 0.5 else 0
    zone_number = number if rng.random() < 0.93 else number + 1
    struct.pack_into('>h', b, Z + 8, zone_number)
    b[S:S + 4] = b'E3S1'
    b[S + 68] = rng.randrange(256) & 0x1F | rng.choice([0, 0x40, 0x60])
    pts = [92 + 2 * rng.randrange(100000) for _ in range(8)]
    for i, value in enumerate(pts):
        struct.pack_into('<i', b, S + 30 + 4 * i, value)
    written = rng.random() < 0.93
    args = {'voice': V, 'zone': Z, 'lowKey': rng.randrange(64), 'highKey': 64 + rng.randrange(64),
            'lowVelocity': rng.randrange(64), 'highVelocity': 64 + rng.randrange(64),
            'waveIndex': zone_number, 'written': 1 if written else 0}
    z = new_zone()
    if zone_number != number:
        return b, args, 1, z
    z['sampleFile'] = '/w/%d.wav' % number if written else ''
    z['name'] = 'S%d' % number
    z['csoIndex'] = number + 1000
    if not written:
        return b, args, 1, z
    v = lambda n: b[V + n]
    zb = lambda n: b[Z + n]
    mode = b[S + 68]
    if mode >= 0x60:
        z['channels'] = 2
    z['lowKey'], z['highKey'] = args['lowKey'], args['highKey']
    z['lowVelocity'], z['highVelocity'] = args['lowVelocity'], args['highVelocity']
    if v(36) == 1:
        z['keyTracking'] = 0
    z['rootKey'] = zb(12)
    fine = lambda x: trunc(x * 1.5625)
    cents = 100 * s8(v(33)) if v(36) else 100 * (s8(v(32)) + s8(v(33)))
    cents += fine(s8(v(34)))
    if v(2) > 1:
        cents += fine(s8(zb(11)))
    set_tune(z, cents)
    z['zoneVolume'] = float(clamp(s8(v(52)) if v(2) <= 1 else s8(zb(13)), -96, 12))
    looped = mode & 1
    z['loopFlag'] = z['loopCount'] = looped
    if looped:
        z['loopMode'] = 2
    z['pan'] = clamp(2 * (s8(zb(14)) + s8(v(53))), -127, 127)
    base = S
    nib = b[base + 68] >> 4
    late = nib in (4, 5)
    if nib >= 6:
        late = struct.unpack_from('<i', b, base + 30)[0] >= struct.unpack_from('<i', b, base + 34)[0]
    firstp = base + (34 if late else 30)
    pt = lambda at, less: cdiv(struct.unpack_from('<i', b, at)[0] - 92, 2) - less
    start, end, ls, le = pt(firstp, 0), pt(firstp + 8, 3), pt(firstp + 16, 4), pt(firstp + 24, 3)
    z['sampleStart'] = trunc(fmul(fmul(end, 0.007874016), v(31))) + start
    z['sampleEnd'], z['loopStart'], z['loopEnd'] = end, ls, le
    if v(37) == 8:
        z['monoMode'] = 2
    elif v(37):
        z['monoMode'] = 1
    z['ampFlex'] = 1
    z['filterEnvOn'] = 0
    t = v(56)
    if t >= 32:
        z['filterOn'] = 0
    else:
        z['filterOn'] = 1
        z['filterType'] = trunc(fmul(t, 0.125))
        poles = {0: 4, 1: 2, 2: 6, 8: 2, 9: 4, 16: 2, 17: 4}
        if t in poles:
            z['filterPoles'] = poles[t]
        z['filterCutoff'] = ['eoscut', v(58)]
        z['filterResonance'] = v(59)
        z['filterFlex'] = 1
    z['pitchFlex'] = 1
    for name, off in (('env2', 108), ('env1', 122), ('env0', 136)):
        levels, times, prev = [0], [], 0
        for i in range(6):
            rate, level = v(off + 2 * i), v(off + 2 * i + 1)
            levels.append(level)
            times.append(['seg', rate, prev, level])
            prev = level
        if name != 'env1' or t < 32:
            z[name + '.levels'] = levels
            z[name + '.times'] = times
    eos_cords(z, b, V)
    # The envelope reductions are the library's (and the converter rounds
    # their times): they are not compared here.
    for key in ('ampAttack', 'ampHold', 'ampDecay', 'ampSustain', 'ampRelease', 'filterAttack', 'filterHold',
                'filterDecay', 'filterSustain', 'filterRelease'):
        del z[key]
    # The converter's last step repairs empty loops.
    if z['loopCount'] > 0:
        if z['loopStart'] == z['loopEnd']:
            z['loopMode'], z['loopFlag'], z['loopStart'] = 0, 0, 0
            z['loopEnd'] = z['sampleEnd'] - 1 if z['sampleEnd'] > 0 else z['loopEnd']
        else:
            z['loopMode'] = z['loopMode'] or 2
            z['loopFlag'] = 1
    return b, args, 2, z


# ---- Akai S1000 / S3000 ----

AKAI_LOUDNESS = [-96, -96, -95, -95, -94, -94, -93, -93, -92, -91, -90, -88, -86, -85, -83, -81, -79, -77, -76, -75,
                 -73, -70, -68, -66, -63, -61, -60, -58, -57, -56, -55, -54, -53, -51, -50, -48, -46, -44, -42, -41,
                 -40, -38, -36, -35, -34, -32, -30, -28, -27, -26, -25, -22, -23, -22, -21, -20, -19, -18, -17, -16,
                 -15, -15, -14, -14, -14, -13, -13, -12, -11, -11, -10, -10, -9, -9, -8, -8, -7, -6, -6, -5, -4, -3,
                 -3, -2, -1, 0, 0, 1, 1, 1, 2, 2, 3, 3, 4, 5, 5, 5, 6, 8]
AKAI_SRC = {1: 2, 2: 4, 3: 3, 4: 5, 5: 1, 6: 6, 7: 7, 8: 8, 9: 9, 10: 10, 11: 11, 12: 257, 13: 323, 14: 336}
SA, SB, SC, SD = (-100, 201), (-99, 199), (-50, 101), (-12, 25)
LFO_AKAI = [0, 1, 3, 6, 7, 2, 8, 9, 10]
LFO_AKAI_OLD = [1, 2, 3, 10]
AK_P, AK_K, AK_S = 4000, 4200, 5000


def akai_char(c):
    if 'A' <= c <= 'Z':
        return ord(c) - 54
    if '0' <= c <= '9':
        return ord(c) - 48
    return 10


def akai_name(b, at, name):
    for i in range(12):
        b[at + i] = akai_char(name[i]) if i < len(name) else 10


def old_mods(z, b, code, P, K, Z, n):
    u = lambda at: b[at]
    s = lambda at: s8(b[at])
    src2 = lambda at: AKAI_SRC.get(b[at], 0)
    mm = lambda t, src, sc, a: merge(z, routing(t, src, *sc, a))
    if u(P + 26):
        z['velToVolume'] = trunc(fmul(s(P + 26), 2.54))
    if u(K + 8):
        mm(1, 6, (-24, 49), s(K + 8))
        z['filterOn'] = 1
    for off, t in ((16, 5), (17, 7), (24, 8), (25, 10)):
        if u(K + off):
            mm(t, 1, SC, s(K + off))
    if u(P + 36):
        mm(15, 2, SB, u(P + 36))
    if u(P + 37):
        mm(15, 3, SB, u(P + 37))
    d = struct.unpack_from('<h', b, K + 140 + 2 * n)[0]
    if d:
        mm(23, 1, (-9999, 19999), -d)
        z['sampleStart'] += d
    if code == 240:
        for i in range(5):
            if u(P + 89 + i) and u(P + 76 + i):
                mm(3 if i < 3 else 2, src2(P + 76 + i), SB, s(P + 89 + i))
        for i, t in enumerate((14, 15, 16)):
            if u(P + 94 + i) and u(P + 81 + i):
                mm(t, src2(P + 81 + i), SB, s(P + 94 + i))
        if u(P + 103) and u(P + 99):
            mm(17, src2(P + 99), SB, s(P + 103))
        if u(P + 104) and u(P + 100):
            mm(18, src2(P + 100), SB, u(P + 104))
        if u(P + 105) and u(P + 101):
            mm(19, src2(P + 101), SB, s(P + 105))
        if u(K + 27):
            mm(9, 6, SC, s(K + 27))
            mm(10, 6, SC, s(K + 27))
        if u(K + 28):
            mm(21, 1, SC, s(K + 28))
        for i in range(3):
            if u(K + 151 + i) and u(P + 84 + i):
                x = src2(P + 84 + i)
                mm(1, x, SC, s(K + 151 + i))
                if x == 10:
                    z['filterEnvIntensity'] = clamp(s(K + 151 + i) + z['filterEnvIntensity'], -127, 127)
                    z['filterEnvOn'] = 1 if z['filterEnvIntensity'] else 0
                z['filterOn'] = 1
        depth = fmul(u(P + 34), 0.01010101)
        if u(K + 150):
            mm(15, 7, SC, trunc(fmul(s(K + 150), depth)))
        if u(K + 154) and u(P + 87):
            x = src2(P + 87)
            mm(15, x, SC, trunc(fmul(s(K + 154), depth)) if x == 7 else s(K + 154))
        if u(K + 155) and u(P + 88):
            mm(2, src2(P + 88), SC, s(K + 155))
    else:
        for off, t, src in ((27, 2, 6), (28, 2, 3), (30, 3, 8), (32, 3, 6)):
            if s(P + off):
                mm(t, src, SC, s(P + off))
        if s(K + 149):
            mm(2, 1, SC, s(K + 149))
        if u(K + 10):
            mm(1, 3, SC, s(K + 10))
        if u(K + 11):
            mm(1, 10, SC, s(K + 11))
        if u(P + 57):
            mm(3, 2, SC, s(P + 57))
        if u(P + 40):
            mm(4, 3, SD, s(P + 40))
        if u(K + 10):
            z['velToFilter'] = trunc(fmul(s(K + 10), 2.54))


def akai_old_case(rng, code):
    b = bytearray(6000)
    s3000 = code == 240
    P, K, S = AK_P, AK_K, AK_S
    n = rng.randrange(4)
    Z = K + 34 + 24 * n
    for at in range(P, P + 113):
        b[at] = rng.randrange(256) if rng.random() < 0.3 else 0
    for at in range(K, K + 161):
        b[at] = rng.randrange(256) if rng.random() < 0.35 else 0
    for at in range(S, S + 50):
        b[at] = rng.randrange(256) if rng.random() < 0.4 else 0
    b[P + 21] = rng.choice([0, 0, 1, 255, 254])
    b[P + 75] = rng.choice([0, 0, 3, 250])
    b[P + 41] = 0
    b[K + 30] = 0
    b[K + 7] = rng.choice([99, rng.randrange(100)])
    b[K + 132 + n] = rng.choice([0, 1, 2])
    b[P + 97] = rng.randrange(4)
    b[P + 98] = rng.randrange(4)
    names = ['TONE', 'BASS', 'TONE', 'KICK']
    used = rng.randrange(5)
    for i in range(used):
        akai_name(b, 24 * i, names[i])
        b[24 * i + 16] = rng.choice([115, 243, 240])
    args = {'program': P, 'keygroup': K, 'zoneNumber': n, 'code': code, 'header': S}
    z = new_zone()
    u = lambda at: b[at]
    s = lambda at: s8(b[at])
    z['csoIndex'] = 0
    z['sampleFile'] = '/nowhere/tone.wav'
    z['name'] = 'TONE'
    z['channels'] = ['desc', 'channels']
    z['loopMode'] = ['desc', 'loopMode']
    left = -1
    i = 0
    for e in range(used):
        if b[24 * e + 16] not in (115, 243):
            continue
        if names[e] == 'TONE':
            left = i
            break
        i += 1
    z['csoIndex'], z['csoIndex2'] = left, -1
    shift = 12 * s(P + 21) - (s(P + 75) if s3000 else 0)
    z['lowKey'] = clamp(u(K + 3) + shift, 0, 127)
    z['highKey'] = clamp(u(K + 4) + shift, 0, 127)
    count, mode = 0, 0
    if struct.unpack_from('<h', b, S + 48)[0] != 0:
        zm = u(Z + 19)
        if zm == 4:
            mode = 1
            z['oneShot'] = 1
        elif zm == 3:
            pass
        elif zm != 0:
            count, mode = 1, 2
        elif u(S + 16):
            if u(S + 19) == 3:
                mode = 1
            elif u(S + 19) != 2:
                count, mode = 1, 2
        elif u(S + 19) == 3:
            mode = 1
            z['oneShot'] = 1
    z['loopCount'], z['loopMode'] = count, mode
    z['sampleStart'] = ['desc', 'sampleStart']
    z['sampleEnd'] = ['desc', 'sampleEnd']
    if count > 0:
        z['loopStart'] = ['desc', 'loopStart']
        z['loopEnd'] = ['desc', 'loopEnd']
    z['lowVelocity'], z['highVelocity'] = u(Z + 12), u(Z + 13)
    z['pan'] = trunc(fmul(s(Z + 18), 1.98))
    z['keyTracking'] = 1 if u(K + 132 + n) == 0 else 0
    z['maxVoices'] = u(P + 17)
    z['rootKey'] = u(S + 2)
    cents16 = lambda at: trunc(fmul(struct.unpack_from('<h', b, at)[0], 0.390625))
    cents = cents16(P + 65) + cents16(K + 5) + cents16(Z + 14) + 1200 * s(P + 21) + (100 * s(P + 75) if s3000 else 0)
    if u(K + 132 + n) == 1:
        cents += 100 * (60 - u(S + 2))
    # The description of a missing file adds no tune.
    set_tune(z, cents)
    v = s(Z + 16)
    z['zoneVolume'] = fmul(v, 0.2) if v > 0 else fmul(v, 0.96)
    z['volumeDb'] = AKAI_LOUDNESS[min(u(P + 25), 99)]
    z['volumeAbsolute'] = 1
    z['bendUp'] = float(u(P + 39))
    z['bendDown'] = float(u(P + 73 if s3000 else P + 39))
    if not s3000 and u(K + 18) == 1:
        z['monoMode'] = 1
    if s3000 and u(P + 72) == 1:
        z['monoMode'] = 2
    if s3000:
        z['glideOn'] = 1 if u(P + 112) else 0
        z['glideTime'] = fmul(u(P + 110), 0.1)
    if u(K + 7) == 99:
        z['filterOn'] = 0
    else:
        z['filterOn'] = 1
        z['filterType'] = 0
        z['filterCutoff'] = trunc(clamp(s(Z + 17) + u(K + 7), 0, 99) * 202.0202)
        z['filterPoles'] = 2 if s3000 else 1
        if s3000:
            z['filterResonance'] = trunc(fmul(u(K + 149), 8.466666))
        z['filterAttack'] = ['time', u(K + 20), 2]
        z['filterDecay'] = ['time', u(K + 21), 2]
        z['filterRelease'] = ['time', u(K + 23), 2]
        z['filterSustain'] = trunc(fmul(u(K + 22), 1.2828283))
        if not s3000:
            z['filterEnvIntensity'] = trunc(fmul(s(K + 11), 1.27))
        else:
            z['filterFlex'] = 1
            z['env1.levels'] = [0] + [trunc(fmul(u(K + o), 1.2828283)) for o in (156, 158, 22, 159)]
            z['env1.times'] = [['time', u(K + o), 207] for o in (20, 157, 21, 23)]
        z['filterEnvOn'] = 1 if z['filterEnvIntensity'] else 0
    z['ampAttack'] = ['time', u(K + 12), 2]
    z['ampDecay'] = ['time', u(K + 13), 2]
    z['ampRelease'] = ['time', u(K + 15), 2]
    z['ampSustain'] = trunc(fmul(u(K + 14), 1.2828283))
    lc = 207 if s3000 else 208
    if s3000:
        z['lfo1.waveform'] = LFO_AKAI_OLD[u(P + 97)]
        z['lfo2.waveform'] = LFO_AKAI_OLD[u(P + 98)]
    z['lfo1.frequency'] = ['lfo', u(P + 33), lc]
    z['lfo1.delay'] = 1.0
    z['lfo2.frequency'] = ['lfo', u(P + 29), lc]
    z['lfo2.delay'] = 1.0
    z['lfo2.retrigger'] = u(P + 102)
    if s3000:
        z['exclusiveClass'] = s(K + 160)
        if z['exclusiveClass'] >= 0:
            z['maxVoices'] = 1
    # The description's start of a missing file is 0: the offset adds to it.
    z['sampleStart'] = 0
    old_mods(z, b, code, P, K, Z, n)
    z['sampleStart'] = ['descplus', 'sampleStart', z['sampleStart']]
    return b, args, 2, z


# ---- Akai .akp ----

def akp_case(rng):
    b = bytearray(4000)
    b[0:4] = b'RIFF'
    b[8:12] = b'APRG'
    pos = [12]
    chunks = {}

    def chunk(tag, length, key=None):
        at = pos[0]
        b[at:at + 4] = tag
        struct.pack_into('<I', b, at + 4, length)
        for i in range(length):
            b[at + 8 + i] = rng.randrange(256) if rng.random() < 0.35 else 0
        pos[0] += 8 + length
        if key:
            chunks.setdefault(key, []).append(at)
        return at

    P = chunk(b'prg ', 6, 'prg')
    if rng.random() < 0.7:
        chunk(b'out ', 8, 'out')
    if rng.random() < 0.7:
        chunk(b'tune', 24, 'tune')
    lfos = rng.choice([0, 1, 2, 2])
    for _ in range(lfos):
        chunk(b'lfo ', 12, 'lfo')
    if rng.random() < 0.8:
        chunk(b'mods', 38, 'mods')
    K = chunk(b'kgrp', 0, 'kgrp')
    chunk(b'kloc', 16)
    envs = rng.choice([0, 1, 2, 3, 3])
    for _ in range(envs):
        chunk(b'env ', 12, 'env')
    if rng.random() < 0.8:
        chunk(b'filt', 10, 'filt')
    zones = [chunk(b'zone', 46, 'zone') for _ in range(4)]
    struct.pack_into('<I', b, K + 4, pos[0] - K - 8)
    struct.pack_into('<I', b, 4, pos[0] - 8)
    n = rng.randrange(4)
    Z = zones[n]
    b[P + 13] = 0
    b[K + 29] = 0
    for key in ('lfo',):
        for at in chunks.get(key, []):
            b[at + 9] = rng.randrange(9)
    if 'mods' in chunks:
        for off in range(13, 46, 2):
            b[chunks['mods'][0] + off] = rng.randrange(16) if rng.random() < 0.5 else 0
    if 'filt' in chunks:
        b[chunks['filt'][0] + 10] = rng.randrange(110)
        b[chunks['filt'][0] + 9] = rng.randrange(10)
    b[K + 20] = rng.randrange(80)
    b[K + 21] = b[K + 20] + rng.randrange(48)
    b[Z + 51] = rng.randrange(2)
    part = {'midiChannel': rng.randrange(16), 'keyLow': rng.randrange(64), 'keyHigh': 64 + rng.randrange(64),
            'level': rng.randrange(101), 'panOffset': rng.randrange(-64, 64), 'fineTuneOffset': rng.randrange(-50, 50),
            'transpose': rng.randrange(-24, 25), 'isPart': 1 if rng.random() < 0.4 else 0,
            'output': rng.randrange(8)}
    args = {'keygroup': K, 'zoneNumber': n, 'code': 232, 'part': part}
    z = new_zone()
    u = lambda at: b[at]
    s = lambda at: s8(b[at])
    first = lambda key: chunks[key][0] if key in chunks else 0
    T = first('tune')
    t = lambda off: s(T + off) if T else 0
    z['csoIndex'] = 0
    z['sampleFile'] = '/nowhere/a.wav'
    z['name'] = 'A'
    z['loopMode'] = ['desc', 'loopMode']
    lo, hi = u(K + 20), u(K + 21)
    if part['isPart'] == 1:
        lo += part['transpose']
        hi += part['transpose']
        if hi < part['keyLow'] or lo > part['keyHigh']:
            return b, args, 1, z
        lo = clamp(lo, part['keyLow'], 127)
        hi = clamp(hi, lo, part['keyHigh'])
        z['midiChannel'] = part['midiChannel']
        z['progOutput'] = part['output']
    z['lowKey'], z['highKey'] = lo, hi
    m, q = u(Z + 48), u(Z + 8)
    if (m == 4 and q < 3) or (m == 6 and q == 3):
        z['loopCount'] = ['desc', 'loopCount']
        z['loopMode'] = ['desc', 'loopMode']
        z['oneShot'] = ['descis', 'loopMode', 1]
        z['loopFlag'] = ['descnot', 'loopCount', 0]
        loops = None
    else:
        z['loopCount'], z['loopMode'] = {1: (0, 1), 0: (0, 0)}.get(m, (1, 2))
        z['oneShot'] = 1 if z['loopMode'] == 1 else 0
        z['loopFlag'] = 1 if z['loopCount'] else 0
        loops = z['loopCount'] > 0
    z['sampleStart'] = 0
    z['sampleEnd'] = ['desc', 'sampleEnd']
    if loops is None:
        z['loopStart'] = ['descif', 'loopStart', 'loopCount']
        z['loopEnd'] = ['descif', 'loopEnd', 'loopCount']
    elif loops:
        z['loopStart'] = ['desc', 'loopStart']
        z['loopEnd'] = ['desc', 'loopEnd']
    z['lowVelocity'], z['highVelocity'] = u(Z + 42), u(Z + 43)
    z['pan'] = trunc(s(Z + 47) * 2.0)
    if part['isPart'] == 1:
        z['pan'] = clamp(z['pan'] + part['panOffset'], -127, 127)
    z['keyTracking'] = u(Z + 51)
    root = 60  # the description of a missing file
    cents = 100 * (s(K + 22) + t(9) + s(Z + 45)) + t(10) + s(Z + 44) + s(K + 23)
    if part['isPart'] == 1:
        cents += part['fineTuneOffset']
    if u(Z + 51) == 0:
        cents += 100 * (60 - root)
    set_tune(z, cents)
    v = s(Z + 50)
    out = first('out')
    if out:
        z['volumeDb'] = trunc(fmul(s(out + 9), 0.48)) - 48
        z['volumeAbsolute'] = 1
    z['zoneVolume'] = fmul(v - 85, 0.8) if v > 85 else fmul(v - 85, 1.1294118)
    if part['isPart'] == 1:
        z['zoneVolume'] = f32(z['zoneVolume'] * fmul(part['level'], 0.01))
    if T:
        z['bendUp'] = float(u(T + 23))
        z['bendDown'] = float(u(T + 24))
    if u(50) >= 2 and u(72) != 0:
        z['monoMode'] = 2
    if T and u(T + 8) > 1:
        z['glideOn'] = 1 if u(T + 27) else 0
        z['glideTime'] = fmul(u(T + 29), 0.1)
    F = first('filt')

    def next_chunk(at):
        if not at:
            return 0
        nxt = at + 8 + ((struct.unpack_from('<I', b, at + 4)[0] + 1) // 2) * 2
        return nxt if nxt + 8 <= len(b) else 0

    # The chunks after the first "env" and "lfo": whatever chunk follows.
    E1 = first('env')
    envs_at = [E1, next_chunk(E1), next_chunk(next_chunk(E1))] if E1 else []
    L1 = first('lfo')
    lfo_at = [L1, next_chunk(L1)] if L1 else []
    if not F or u(F + 10) >= 99:
        z['filterOn'] = 0
    else:
        z['filterOn'] = 1
        mode = u(F + 9)
        z['filterType'] = 1 if 6 <= mode <= 8 else 2 if 3 <= mode <= 5 else 0
        z['filterCutoff'] = trunc(f32(clamp(s(Z + 46) + u(F + 10), 0, 100) * 200.0))
        z['filterPoles'] = 4 if mode in (1, 4) else 1 if mode in (6, 8) else 2
        z['filterResonance'] = trunc(fmul(u(F + 11), 8.466666))
        if len(envs_at) >= 2 and envs_at[1]:
            E2 = envs_at[1]
            z['filterAttack'] = ['time', u(E2 + 9), 232]
            z['filterDecay'] = ['time', u(E2 + 11), 232]
            z['filterRelease'] = ['time', u(E2 + 12), 232]
            z['filterSustain'] = trunc(fmul(u(E2 + 15), 1.27))
            z['filterEnvIntensity'] = trunc(fmul(s(E2 + 17), 1.27))
        z['filterEnvOn'] = 1 if z['filterEnvIntensity'] else 0
    if envs_at:
        E1 = envs_at[0]
        z['ampAttack'] = ['time', u(E1 + 9), 232]
        z['ampDecay'] = ['time', u(E1 + 11), 232]
        z['ampRelease'] = ['time', u(E1 + 12), 232]
        z['ampSustain'] = trunc(fmul(u(E1 + 15), 1.27))
    for i, at in enumerate(lfo_at[:2]):
        if not at:
            continue
        k = 'lfo%d.' % (i + 1)
        z[k + 'waveform'] = LFO_AKAI[u(at + 9)] if u(at + 9) < len(LFO_AKAI) else 1
        z[k + 'frequency'] = ['lfo', u(at + 10), 232]
        z[k + 'delay'] = 1.0
    if len(lfo_at) >= 2 and lfo_at[1]:
        z['lfo2.retrigger'] = u(lfo_at[1] + 14)
    z['exclusiveClass'] = s(K + 30) - 1
    if z['exclusiveClass'] >= 0:
        z['maxVoices'] = 1
    # Modulation.
    M, O, U = first('mods'), out, T
    L2 = lfo_at[1] if len(lfo_at) > 1 else 0
    E = envs_at + [0] * (3 - len(envs_at))
    src = lambda off: AKAI_SRC.get(u(M + off), 0) if M else 0
    both = lambda c, off, moff: c and M and u(c + off) and u(M + moff)
    mm = lambda tg, sr, sc, a: merge(z, routing(tg, sr, *sc, a))
    if O:
        for i, tg in enumerate((2, 2, 3, 3, 3)):
            if both(O, 10 + i, 13 + 2 * i):
                mm(tg, src(13 + 2 * i), SA, s(O + 10 + i))
        if u(O + 15):
            mm(2, 1, SA, s(O + 15))
    if U and u(U + 26):
        mm(4, 3, SD, s(U + 26))
    if L1:
        if u(L1 + 15):
            mm(15, 2, SB, s(L1 + 15))
        if u(L1 + 16):
            mm(15, 3, SB, s(L1 + 16))
        for i, tg in enumerate((14, 16, 15)):
            if both(L1, 17 + i, 23 + 2 * i):
                mm(tg, src(23 + 2 * i), SA, s(L1 + 17 + i))
    if L2:
        for i, tg in enumerate((17, 19, 18)):
            if both(L2, 17 + i, 29 + 2 * i):
                mm(tg, src(29 + 2 * i), SA, s(L2 + 17 + i))
    for i in range(2):
        if not M or not u(K + 26 + i) or not u(M + 35 + 2 * i):
            continue
        x = src(35 + 2 * i)
        a = s(K + 26 + i)
        if x in (7, 8):
            lfo = L1 if x == 7 else L2
            if not lfo:
                continue
            mm(4, x, SA, trunc(fmul(a, fmul(u(lfo + 15), 0.01))))
        else:
            mm(4, x, SA, a)
    if M and u(K + 28) and u(M + 39):
        mm(2, src(39), SA, s(K + 28))
    for i, tg in enumerate((5, 8, 11)):
        if E[i] and u(E[i] + 18):
            mm(tg, 1, SA, s(E[i] + 18))
    if F:
        if u(F + 12):
            mm(1, 6, (-36, 73), s(F + 12))
        for j in range(3):
            if both(F, 13 + j, 41 + 2 * j):
                mm(1, src(41 + 2 * j), SA, s(F + 13 + j))
    d = struct.unpack_from('<h', b, Z + 52)[0]
    if d:
        mm(23, 1, (-9999, 19999), -d)
        z['sampleStart'] += d
    z['sampleStart'] = ['descplus', 'sampleStart', z['sampleStart']]
    return b, args, 2, z


# ---- Ensoniq wave samples ----

ENS_LAYER, ENS_WAVE = 700, 1000
# The wave map the test builds: index -> (path, name).
ENS_WAVES = [('/w/0.wav', 'S0'), ('', ''), ('/w/2.wav', 'S2'), ('Refers to 2', ''), ('/w/4.wav', 'S4')]
ENS_SOURCES = {0: (7, 0), 1: (20, 0), 2: (11, 0), 3: (10, 0), 4: (3, 1), 5: (1, 0), 6: (1, 0), 7: (1, 0),
               8: (6, 0), 10: (2, 0), 11: (320, 0), 12: (5, 0), 13: (3, 0), 14: (2, 3)}
ENS_LFO_SOURCES = {2: (7, 0), 5: (11, 0), 6: (10, 0), 7: (9, 0), 8: (1, 0), 9: (3, 1), 10: (6, 0), 11: (6, 0),
                   12: (3, 0), 13: (4, 0), 14: (2, 0), 15: (2, 3), 16: (260, 0), 17: (320, 0), 18: (322, 0),
                   19: (376, 0), 20: (377, 0), 21: (378, 0), 22: (379, 0)}
PANEL = 1.2828283


def round_half_in(x):
    w = trunc(x)
    frac = x - w
    return w + 1 if frac > 0.5 else w - 1 if frac < -0.5 else w


def ens_lfo_route(z, b, W, target, amount):
    if amount == 0:
        return
    pitch = target == 4
    scale = S1200 if pitch else S127

    def scaled(by):
        v = fmul(f32(f32(by) / f32(127.0)), float(amount))
        if not pitch:
            v = fmul(v, 0.5)
        return trunc(v)

    d = b[W + 169]
    if d:
        merge(z, routing(target, 7, scale[0], scale[1], scaled(d)))
    m = s8(b[W + 174])
    if m:
        for via in ENS_LFO_SOURCES.get(b[W + 173], (0, 0)):
            if via:
                merge(z, routing(target, 7, scale[0], scale[1], 0, via, scale[0], scale[1], scaled(m)))
    if target == 1:
        z['filterOn'] = 1


def ens_slot(z, b, W, src, amount, target, direct):
    s1, s2 = ENS_SOURCES.get(src, (0, 0))
    if s1 == 7:
        ens_lfo_route(z, b, W, target, amount)
        return
    for s in (s1, s2):
        if s == 0 or amount == 0:
            continue
        if s == 1 and direct:
            z[direct] = clamp(z[direct] + amount, -127, 127)
        else:
            merge(z, routing(target, s, -127, 255, amount))


def ens_mods(z, b, W, L):
    w = lambda n: b[W + n]
    ws = lambda n: s8(b[W + n])
    if b[L + 35]:
        merge(z, routing(33, 1, -127, 255, s8(b[L + 35])))
    if w(176):
        merge(z, routing(4, 20, -127, 255, ws(176)))
    if ws(172):
        z['pitchEnvIntensity'] = ws(172)
        z['pitchEnvOn'] = 1
    ens_slot(z, b, W, w(180), ws(184), 4, None)
    for slot in (200, 202):
        ens_slot(z, b, W, w(slot), ws(slot + 4), 1, 'velToFilter')
        if ws(slot + 4):
            z['filterOn'] = 1
            z['filterEnvOn'] = 1
    ens_slot(z, b, W, w(210), ws(222), 2, 'velToVolume')
    ens_slot(z, b, W, w(211), ws(223), 3, None)
    ens_slot(z, b, W, w(233), ws(227), 14, None)
    ens_lfo_route(z, b, W, 4, trunc(w(174) * 12.5))
    for byte, target in ((164, 5), (120, 8), (76, 11)):
        d = trunc(fmul(float(w(byte)), PANEL))
        merge(z, routing(target, 1, -127, 255, -d))
        if w(byte) and target == 8:
            z['filterOn'] = 1
            z['filterEnvOn'] = 1
        if w(byte) and target == 11:
            z['pitchEnvOn'] = 1
    if w(280) and w(284):
        s1, s2 = ENS_SOURCES.get(w(278), (0, 0))
        power = f32(2.0 ** w(282)) if w(282) < 128 else float('inf')
        v = fmul(f32(f32(ws(280)) / f32(127.0)), power)
        amount = trunc(v) if -2147483649.0 < v < 2147483648.0 else -2147483648
        targets = {1: (29,), 2: (23,), 3: (29, 23), 4: (30,), 5: (31,)}.get(w(284), ())
        for t in targets:
            if amount == 0:
                continue
            for s in (s1, s2):
                if s:
                    merge(z, routing(t, s, -127, 255, amount))
    if b[550] == 1:
        for m in z['mods']:
            if m['source'] == 3:
                m['source'] = 16
    elif b[550] == 0:
        for m in z['mods']:
            if m['source'] in (3, 16):
                m['source'] = 0
                m['target'] = 0


def ens_velocity(b, E):
    v = b[E + 10] - b[E + 8]
    mode = b[E + 32]
    if mode == 0:
        return 0
    if mode == 2:
        return clamp(trunc(fmul(float(v), 1.2)), 0, 127)
    if mode == 3:
        return trunc(fmul(float(v), 0.8))
    return v


def ens_envelope(z, b, slot, E):
    z['env%d.levels' % slot] = [b[E + 4 + 6 * i] for i in range(5)] + [clamp(b[E + 28] + s8(b[E + 34]), 0, 127)]
    z['env%d.times' % slot] = [['time', b[E + 6 + 6 * i], 1] for i in range(6)]


def ens_case(rng):
    b = bytearray(1400)
    for i in range(512, 1400):
        if rng.random() < 0.35:
            b[i] = rng.getrandbits(8)
    L, W = ENS_LAYER, ENS_WAVE
    b[L + 4:L + 6] = struct.pack('>h', rng.randrange(1400, 2200))
    b[L + 40] = rng.randrange(0, 140) if rng.random() < 0.1 else rng.randrange(0, 60)
    b[L + 42] = rng.randrange(60, 128)
    b[550] = rng.randrange(0, 4)
    b[578] = rng.randrange(-3, 4) & 0xFF
    b[W + 186] = rng.randrange(0, 4)
    b[W + 188], b[W + 190] = rng.randrange(0, 160), rng.randrange(0, 160)
    b[W + 282] = rng.randrange(0, 10)
    b[W + 284] = rng.randrange(0, 8)
    for at in (240, 248, 256, 264):
        b[W + at:W + at + 8] = bytes(8)
    frames = [rng.randrange(0, 1 << 22) for _ in range(4)]
    if rng.random() < 0.5:
        frames[3] = max(0, min(frames[2] + rng.randrange(-5, 300), (1 << 23) - 1))
    fraction = rng.randrange(0, 16)
    for k, at in enumerate((240, 248, 256, 264)):
        v = frames[k]
        f = fraction if at == 264 else 0
        b[W + at] = (v >> 15) & 0xFF
        b[W + at + 2] = (v >> 7) & 0xFF
        b[W + at + 4] = ((v & 0x7F) << 1) | (f >> 3)
        b[W + at + 6] = (f & 7) << 5
    args = {'sampleNumber': rng.randrange(0, 5), 'fileEntry': rng.randrange(0, 6),
            'keyLow': rng.randrange(21, 80), 'rootKey': rng.randrange(-5, 133), 'pitch': rng.randrange(-300, 300),
            'patchSelect': rng.randrange(-1, 4)}
    args['keyHigh'] = args['keyLow'] + rng.randrange(0, 20)
    z = new_zone()
    for k in ('ampAttack', 'ampHold', 'ampDecay', 'ampSustain', 'ampRelease', 'filterAttack', 'filterHold',
              'filterDecay', 'filterSustain', 'filterRelease', 'sampleFile', 'name'):
        del z[k]
    z['sampleFile'], z['name'] = '', ''
    ordinal = 0
    for i, (path, name) in enumerate(ENS_WAVES):
        if not path:
            continue
        if i == args['fileEntry']:
            z['sampleFile'] = path
            z['name'] = name
            z['csoIndex'] = ordinal
            break
        ordinal += 1
    n = int((struct.unpack('>h', bytes(b[L + 4:L + 6]))[0] - 1600) / 64)
    mask = (1 << n) if 0 <= n <= 30 else 0
    z['releaseTrigger'] = 0
    z['releaseTriggerAlt'] = 0
    if mask & b[566]:
        z['releaseTrigger'] = 1
        if mask & b[564]:
            z['releaseTriggerAlt'] = 1
    t = s8(b[578])
    z['lowKey'] = args['keyLow'] + t
    z['highKey'] = args['keyHigh'] + t
    z['lowVelocity'] = clamp(b[L + 40], 0, 127)
    z['highVelocity'] = b[L + 42]
    if z['lowVelocity'] > z['highVelocity']:
        return b, args, 1, z
    cents = args['pitch']
    if b[L + 44] == 1:
        z['keyTracking'] = 0
        cents = (60 - args['rootKey']) * 100 + args['pitch']
    cents += t * 100
    z['rootKey'] = clamp(args['rootKey'], 0, 127)
    set_tune(z, cents)
    z['reverse'] = 0
    mode = b[W + 238]
    z['loopCount'], z['loopFlag'], z['loopMode'] = {2: (1, 1, 2), 3: (1, 1, 6), 1: (0, 0, 7)}.get(mode, (0, 0, 0))
    if mode == 1:
        z['reverse'] = 1
    next_path = ENS_WAVES[args['sampleNumber'] + 1][0] if args['sampleNumber'] + 1 < len(ENS_WAVES) else ''
    z['pan'] = 0 if next_path[:9] == 'Refers to' else s8(b[W + 221])
    z['sampleStart'], z['sampleEnd'], z['loopStart'], z['loopEnd'] = frames
    z['spare5'] = fraction * 16
    z['loopTuning'] = 0
    if fraction:
        width = frames[3] - frames[2] + 1
        if width > 0:
            ratio = f32(f32(float(width)) / f32(f32(float(width)) + f32(fraction * 0.0625)))
            z['loopTuning'] = round_half_in(f32(f32(fmul(1200.0, f32(math.log(ratio)))) / f32(math.log(2.0))))
    z['oneShot'] = 0
    if b[W + 168] == 1:
        z['oneShot'] = 1
        z['loopMode'] = 1
    z['spareTime'] = float(struct.unpack('>h', bytes(b[L + 46:L + 48]))[0])
    z['monoMode'] = 2 if b[L + 34] == 1 else 1 if b[L + 34] else 0
    bend = 2.0 if b[W + 178] == 13 else float(b[W + 178])
    z['bendUp'] = z['bendDown'] = bend
    z['ampFlex'] = 1
    ens_envelope(z, b, 2, W + 126)
    z['velToVolume'] = ens_velocity(b, W + 126)
    mode = b[W + 186]
    if mode < 2:
        ftype, c, a = 1, clamp(b[W + 190], 0, 127), s8(b[W + 198])
    else:
        ftype = 0
        c1, c2 = clamp(b[W + 188], 0, 127), clamp(b[W + 190], 0, 127)
        c = trunc(fmul(fmul(float(c1), 0.007874016), float(c2))) if c2 < c1 else c1
        e = s8(b[W + 196])
        if c1 + e >= 128:
            e = 127 - c1
        a = clamp(s8(b[W + 198]) + e, -127, 127)
    z['filterType'] = ftype
    if c > 98:
        z['filterOn'] = 0
    else:
        z['filterOn'] = 1
        z['filterCutoff'] = trunc(fmul(float(c), 202.0202))
        z['filterResonance'] = 0
    z['filterEnvOn'] = 1 if a >= 1 else 0
    if z['filterEnvOn']:
        z['filterEnvIntensity'] = trunc(fmul(float(clamp(a, 0, 127)), PANEL))
        z['filterFlex'] = 1
        ens_envelope(z, b, 1, W + 82)
    z['velToFilter'] = ens_velocity(b, W + 82)
    z['pitchFlex'] = 1
    ens_envelope(z, b, 0, W + 38)
    waves = [1, 1, 0, 4, 5, 2, 3]
    if b[W + 224] < 7:
        z['lfo1.waveform'] = waves[b[W + 224]]
    z['lfo1.frequency'] = ['lfo', b[W + 226], 192]
    z['lfo1.depth'] = trunc(fmul(float(b[W + 228]), 0.64646465)) + abs(int(s8(b[W + 174]) / 2))
    z['lfo1.on'] = 1
    z['lfo1.delay'] = float(b[W + 230])
    z['lfo1.retrigger'] = b[W + 234]
    z['lfo2.depth'] = 0
    if s8(b[W + 176]):
        z['lfo2.on'] = 1
        z['lfo2.frequency'] = ['lfo', b[W + 236], 192]
        z['lfo2.depth'] = s8(b[W + 176])
        z['lfo2.delay'] = 0.0
        z['lfo2.retrigger'] = 0
    z['ctlCount'] = 0
    if args['patchSelect'] >= 0:
        z['ctlCount'] = 1
        z['ctlNumber'], z['ctlLow'], z['ctlHigh'] = 70, args['patchSelect'] * 32, args['patchSelect'] * 32 + 31
    ens_mods(z, b, W, L)
    return b, args, 2, z


# ---- Roland S-series partials ----

ROL_PATCH, ROL_TONE = 100, 400
ROL_CURVE_IN = [0, 10, 20, 30, 35, 40, 50, 60, 80, 100, 127]
ROL_CURVE = [0, 0.275, 0.45, 0.65, 0.7, 0.8, 0.85, 0.9, 0.925, 0.95, 1.0]


def rol_mods(z, b, P, T, R):
    def row(target, source, at, factor):
        if b[at]:
            merge(z, routing(target, source, -63, 127, trunc(fmul(float(s8(b[at])), factor))))

    for byte, source, target in ((80, 1, 8), (81, 1, 21), (93, 6, 9), (94, 6, 21), (109, 6, 6), (111, 6, 2)):
        row(target, source, T + byte, 1.0)
    if b[T + 47] == 0:
        d = s8(b[P + 27])
        if d >= 0:
            source = {0: 4, 1: 3, 2: 2, 3: 256 + b[P + 28]}.get(d, 0)
            merge(z, routing(2, source, -127, 255, 127,
                             window=[b[R + 7], b[R + 9], b[R + 8], b[R + 10]]))
    A = 256 + b[P + 240]
    for byte, source, target, factor in ((226, 4, 2, 1.0), (227, 4, 1, 1.0), (228, 3, 4, 0.083333336),
                                         (229, 3, 2, 0.25), (230, 3, 1, 0.25), (231, 3, 14, 0.25),
                                         (232, 3, 15, 0.25), (235, 2, 14, 1.0), (236, 2, 15, 1.0),
                                         (241, A, 4, 1.0), (242, A, 2, 1.0), (243, A, 1, 1.0),
                                         (244, A, 14, 1.0), (245, A, 15, 1.0)):
        row(target, source, P + byte, factor)
    for byte, via, target in ((237, 2, 2), (238, 2, 1), (246, A, 2), (247, A, 1)):
        if b[P + byte]:
            merge(z, routing(target, 7, -63, 127, 0, via, -63, 127, s8(b[P + byte])))


def rol_case(rng):
    b = bytearray(4096)
    for i in range(ROL_PATCH, 1024):
        if rng.random() < 0.35:
            b[i] = rng.getrandbits(8)
    b[68:72] = struct.pack('<I', 4)
    P, T = ROL_PATCH, ROL_TONE
    R = T + 16 * rng.randrange(1, 5)
    number = rng.randrange(0, 12)
    b[R:R + 2] = struct.pack('<h', number)
    S = 4 * 512 + 48 * number
    for i in range(S, S + 48):
        b[i] = rng.getrandbits(8) if rng.random() < 0.5 else 0
    b[S + 36] = rng.randrange(0, 7)
    b[T + 75] = rng.choice([0, 1, 2, 3, 0x80])
    args = {'partial': R, 'keyLowIndex': rng.randrange(0, 60), 'zoneTuneFlag': rng.randrange(0, 2),
            'midiChannel': rng.randrange(0, 16)}
    args['keyHighIndex'] = args['keyLowIndex'] + rng.randrange(0, 28)
    z = new_zone()
    for k in ('ampAttack', 'ampHold', 'ampDecay', 'ampSustain', 'ampRelease', 'filterAttack', 'filterHold',
              'filterDecay', 'filterSustain', 'filterRelease', 'channels', 'loopFlag'):
        del z[k]
    # The wave map holds the sample numbers 0 .. 9 (their files missing).
    if number >= 10:
        return b, args, 1, z
    z['sampleFile'], z['name'], z['csoIndex'] = '/nowhere/%d.wav' % number, 'R%d' % number, number
    g = s8(b[P + 24]) * 12
    z['lowKey'] = clamp(args['keyLowIndex'] - g + 21, 0, 127)
    z['highKey'] = clamp(args['keyHighIndex'] - g + 21, 0, 127)
    z['rootKey'] = clamp(b[S + 45] - g, 0, 127)
    if b[T + 47]:
        z['lowVelocity'] = 0 if b[R + 7] == 1 else b[R + 7]
        z['highVelocity'] = b[R + 9]
        z['fadeLowVelo'], z['fadeHighVelo'] = b[R + 8], b[R + 10]
    z['midiChannel'] = args['midiChannel']
    m = s8(b[P + 25]) * 100 + s8(b[P + 26])
    z['progTune'] = 0
    if args['zoneTuneFlag'] == 0:
        z['progTune'] = m
        m = 0
    set_tune(z, s8(b[T + 45]) * 100 + s8(b[T + 46]) + m + s8(b[R + 5]) * 100 + s8(b[R + 6]))
    z['reverse'] = 0
    mode = b[S + 36]
    z['loopCount'], z['loopMode'] = {2: (0, 1), 5: (0, 7)}.get(mode, (1, 2))
    if mode == 5:
        z['reverse'] = 1
    # 16-bit frames of the (missing) file's description.
    z['sampleEnd'] = ['descframes']
    start = b[S + 17] | b[S + 18] << 8 | b[S + 19] << 16
    z['sampleStart'] = start - (1 << 24) if start >= 1 << 23 else start
    if z['loopCount'] != 1:
        z['loopStart'], z['loopEnd'] = 0, ['descframes']
    else:
        z['loopStart'], z['loopEnd'] = ['desc', 'loopStart'], ['desc', 'loopEnd']
    z['loopTuning'] = s8(b[S + 38])
    z['keyTracking'] = 1
    z['keyTrackingPercent'] = 100
    if b[R + 2] == 0:
        z['keyTracking'] = 0
    else:
        z['keyTrackingPercent'] = trunc(fmul(float(s8(b[R + 2])), 12.5))
    v = float(b[R + 3])
    for _ in range(2):
        v = fmul(v, f32(interpolate(ROL_CURVE_IN, ROL_CURVE, b[T + 30])))
        v = fmul(v, f32(interpolate(ROL_CURVE_IN, ROL_CURVE, b[P + 19])))
    z['zoneVolume'] = ['rolanddb', trunc(v)]
    tone_pan = trunc(fmul(float(s8(b[T + 44])), 3.96875))
    if 33 <= b[R + 4] <= 127:
        z['pan'] = clamp(tone_pan, -127, 127)
    else:
        z['pan'] = clamp(trunc(fmul(float(s8(b[R + 4])), 3.96875)) + tone_pan, -127, 127)
    z['bendUp'], z['bendDown'] = float(b[P + 224]), float(b[P + 225])
    z['ampFlex'] = 1
    z['env2.levels'] = [0, b[T + 100], b[T + 101], b[T + 102]]
    z['env2.times'] = [['time', clamp(b[T + 103] + s8(b[P + 248]), 0, 127), 211], ['time', b[T + 104], 211],
                       ['time', b[T + 105], 211], ['time', clamp(b[T + 106] + s8(b[P + 249]), 0, 127), 211]]
    a = trunc(fmul(float(s8(b[T + 97])), 2.015873))
    z['velToVolume'] = {1: clamp(a + 64, 0, 127), 2: clamp(a + 127, 0, 127), 3: clamp(a + 32, 0, 127)}.get(b[T + 96], 0)
    c = clamp(b[T + 76] + s8(b[P + 22]), 0, 127)
    z['filterResonance'] = clamp(b[T + 77] + s8(b[P + 239]), 0, 127)
    if s8(b[T + 75]) < 0 or c == 127:
        z['filterOn'] = 0
    else:
        z['filterOn'] = 1
        z['filterType'] = {1: 2, 2: 1}.get(b[T + 75], b[T + 75])
        z['filterCutoff'] = ['stepcut', c, 127]
        z['filterEnvIntensity'] = trunc(fmul(float(s8(b[T + 90])), 2.015873))
        z['filterFlex'] = 1
        z['env1.levels'] = [b[T + 82], b[T + 83], b[T + 84], b[T + 85]]
        z['env1.times'] = [['time', b[T + 86 + i], 211] for i in range(4)]
        bb = float(s8(b[T + 79]))
        factor = {1: 3.0238094, 2: 4.031746, 3: 2.5198412}.get(b[T + 78])
        z['velToFilter'] = clamp(trunc(fmul(bb, factor)), -127, 127) if factor else 0
    w = b[T + 112]
    z['lfo1.waveform'] = [0, 1, 4, 8, 3, 6][w] if w < 6 else 1
    z['lfo1.frequency'] = ['lfo', b[T + 113], 211]
    z['lfo1.depth'] = trunc(fmul(float(b[T + 118]), 2.015873))
    z['lfo1.on'] = 1
    z['lfo1.delay'] = float(b[T + 115])
    z['lfo1.retrigger'] = b[T + 114]
    rol_mods(z, b, P, T, R)
    return b, args, 2, z


# ---- SampleCell rectangles ----

SC_VOL_IN = [0, 10, 20, 30, 40, 50, 60, 70, 75, 80, 85, 90, 95, 99, 105, 115, 120]
SC_VOL_DB = [-96, -40, -30, -22.5, -13, -8, -7, -6, -5.5, -4, -2.75, -1, -0.5, 0, 2, 5, 12]


def sc_case(rng):
    """A region at 600, a key zone at 700 and the parameter block at 800
    (2-byte values of 0 .. 260), either byte order; the sample file is
    missing, so the loop and position fields keep their defaults."""
    big = rng.random() < 0.5
    b = bytearray(1024)
    if big:
        b[512:516] = b'FORM'
    fmt = '>h' if big else '<h'
    for at in list(range(600, 660, 2)) + list(range(700, 720, 2)) + list(range(800, 960, 2)):
        b[at:at + 2] = struct.pack(fmt, rng.randrange(0, 261) if rng.random() < 0.7 else rng.randrange(-300, 300))
    R2 = lambda at: struct.unpack(fmt, bytes(b[at:at + 2]))[0]
    A, B, D = 600, 700, 800
    args = {'index': rng.choice([-1, 0, 1, 2, 2, 2]), 'keyLow': rng.randrange(0, 128),
            'velocityLow': rng.randrange(0, 64), 'velocityHigh': rng.randrange(64, 128),
            'midiChannel': rng.randrange(1, 17)}
    args['keyHigh'] = min(127, args['keyLow'] + rng.randrange(0, 10))
    z = new_zone()
    for k in ('ampAttack', 'ampDecay', 'ampRelease', 'filterAttack', 'filterDecay', 'filterRelease', 'ampHold',
              'filterHold'):
        del z[k]
    z['midiChannel'] = args['midiChannel'] - 1
    if args['index'] < 0:
        return b, args, 1, z
    # The test's wave map: 0 a drive path, 1 empty, 2 a plain path.
    path, own = {0: ('C:cell.wav', 'CELL'), 1: ('', ''), 2: ('/nowhere/cell.wav', 'X')}[args['index']]
    if not path:
        return b, args, 1, z
    z['csoIndex'] = args['index']
    z['sampleFile'], z['name'] = path, own if path[1:2] == ':' else path
    z['lowKey'], z['highKey'] = args['keyLow'], args['keyHigh']
    z['lowVelocity'], z['highVelocity'] = args['velocityLow'], args['velocityHigh']
    z['rootKey'] = R2(B + 16)
    m = R2(D + 20) - 63 + R2(A + 54)
    m = ((m + 32768) & 0xFFFF) - 32768
    set_tune(z, m)
    if R2(B + 12) == 1:
        z['loopMode'], z['loopCount'] = 7, 0
    z['keyTracking'] = R2(D + 24)
    z['keyTrackingPercent'] = R2(D + 24) * 100
    panel = lambda v: trunc(fmul(float(v), PANEL))
    z['pan'] = panel(R2(D + 46))
    x = trunc(fmul(float(R2(D + 54)), fmul(float(R2(B + 10)), 0.01010101)))
    z['zoneVolume'] = f32(interpolate(SC_VOL_IN, SC_VOL_DB, x))
    z['monoMode'] = R2(D + 26)
    z['bendUp'] = z['bendDown'] = float(R2(D + 60))
    z['velToVolume'] = panel(R2(D + 62))
    z['ampAttack'] = ['time', R2(D + 112), 227]
    z['ampDecay'] = ['time', R2(D + 114), 227]
    z['ampSustain'] = panel(R2(D + 116))
    z['ampRelease'] = ['time', R2(D + 120), 227]
    z['ampEnvIntensity'] = panel(R2(D + 126))
    if R2(D + 66) > 239:
        z['filterOn'] = 0
    else:
        z['filterOn'], z['filterPoles'] = 1, 2
        z['filterCutoff'] = trunc(fmul(float(R2(D + 66)), 83.333336))
        z['filterAttack'] = ['time', R2(D + 96), 227]
        z['filterDecay'] = ['time', R2(D + 98), 227]
        z['filterSustain'] = panel(R2(D + 100))
        z['filterRelease'] = ['time', R2(D + 104), 227]
        z['filterEnvIntensity'] = panel(R2(D + 110))
    for i in (1, 2):
        at = D + 140 + 8 * (i - 1)
        k = 'lfo%d.' % i
        z[k + 'on'] = 1
        z[k + 'frequency'] = ['lfo', R2(at), 227]
        z[k + 'depth'] = panel(R2(at + 2))
        z[k + 'retrigger'] = (R2(at + 4) >> 1) & 1
        wv = R2(at + 6)
        mapped = wv if wv < 2 else {2: 4, 3: 3, 4: 3, 5: 6, 6: 7}.get(wv)
        if mapped is not None:
            z[k + 'waveform'] = mapped
    return b, args, 2, z


def value_text(v):
    if isinstance(v, list):
        return ' '.join(str(x) for x in v)
    if isinstance(v, bool):
        return 'i %d' % v
    if isinstance(v, int):
        return 'i %d' % v
    if isinstance(v, float):
        return 'd %r' % v
    return 's ' + v


def write_case(f, offset, length, args, result, z):
    f.write('case %d %d %d\n' % (offset, length, result))
    for k, v in args.items():
        if isinstance(v, dict):
            for kk, vv in v.items():
                f.write('arg %s.%s %d\n' % (k, kk, vv))
        else:
            f.write('arg %s %d\n' % (k, v))
    if result == 2:
        for k, v in z.items():
            if k == 'mods':
                continue
            if k.endswith('.levels') or k.endswith('.times'):
                for i, x in enumerate(v):
                    f.write('f %s.%d %s\n' % (k, i, value_text(x) if isinstance(x, list) else value_text(x)))
                continue
            f.write('f %s %s\n' % (k, value_text(v)))
        for m in z['mods']:
            w = m['window']
            f.write('m %d %d %d %d %d %d %d %d %d %d %s\n' % (
                m['target'], m['source'], m['min'], m['span'], m['amount'], m['source2'], m['min2'], m['span2'],
                m['amount2'], 1 if w else 0, ' '.join(str(x) for x in (w or [0, 0, 0, 0]))))
    f.write('end\n')


def write_seeds(folder):
    """Inputs of the import_zones fuzz target: a format byte, four 3-byte
    positions and the bank, three random cases per format."""
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(168)
    pos3 = lambda v: struct.pack('<I', v & 0xFFFFFF)[:3]
    for index, (name, make) in enumerate((('esi', esi_case), ('eos', eos_case),
                                          ('s3000', lambda r: akai_old_case(r, 240)),
                                          ('s1000', lambda r: akai_old_case(r, 112)), ('akp', akp_case))):
        for k in range(3):
            b, args, _, _ = make(rng)
            if name == 'esi':
                p = (args['preset'], args['mode'], args['voices'], args['keyLowIndex'] << 8 | args['first'])
            elif name == 'eos':
                p = (args['voice'], args['zone'], 0, 0)
            elif name == 'akp':
                part = args['part']
                p = (0, args['keygroup'], part['level'], args['zoneNumber'] | part['isPart'] << 2)
            else:
                p = (args['program'], args['keygroup'], args['header'], args['zoneNumber'])
            with open(os.path.join(folder, '%s_%d.bin' % (name, k)), 'wb') as f:
                f.write(bytes([index]) + b''.join(pos3(v) for v in p) + bytes(b))
    # Ensoniq: a layer record at 700 and a wave-sample record at 1000 in an
    # instrument of random bytes, the pressure mode byte 0, 1 or 2.
    for k in range(3):
        b = bytearray(rng.getrandbits(8) for _ in range(1400))
        b[550] = k
        b[704:706] = struct.pack('>h', 1600 + 64 * k)
        b[740], b[742] = 0, 127
        p = (700, 1000, k, rng.randrange(0, 1 << 24))
        with open(os.path.join(folder, 'ensoniq_%d.bin' % k), 'wb') as f:
            f.write(bytes([5]) + b''.join(pos3(v) for v in p) + bytes(b))
    # Roland: a patch at 100, a tone at 400 with its partial entry at 416,
    # the sample-parameter table from block 4, sample numbers 0 .. 9 (the
    # fuzz target's wave map holds the values 0 .. 999 but 3, 8, 13, ...).
    for k in range(3):
        b = bytearray(rng.getrandbits(8) for _ in range(4096))
        b[68:72] = struct.pack('<I', 4)
        b[416:418] = struct.pack('<h', k * 4)
        p = (100, 400, 416, rng.randrange(0, 1 << 24))
        with open(os.path.join(folder, 'roland_%d.bin' % k), 'wb') as f:
            f.write(bytes([6]) + b''.join(pos3(v) for v in p) + bytes(b))
    # SampleCell: a region at 600, a key zone at 700, the parameter block at
    # 800; "FORM" at 512 for big-endian in two of the three.
    for k in range(3):
        b = bytearray(rng.getrandbits(8) for _ in range(1024))
        b[512:516] = b'FORM' if k != 1 else b'RIFF'
        p = (600, 700, 800, rng.randrange(0, 1 << 24))
        with open(os.path.join(folder, 'samplecell_%d.bin' % k), 'wb') as f:
            f.write(bytes([7]) + b''.join(pos3(v) for v in p) + bytes(b))
    # MPC: a pad at 100 and its layer at 300 named after a wave-map sample
    # ("ZONE"); the third a single sample.
    for k in range(3):
        b = bytearray(rng.getrandbits(8) for _ in range(512))
        b[300:316] = b'ZONE'.ljust(16, b'\0')
        p = (100, 300, 0, (rng.randrange(0, 1 << 24) & ~1) | (k == 2))
        with open(os.path.join(folder, 'mpc_%d.bin' % k), 'wb') as f:
            f.write(bytes([8]) + b''.join(pos3(v) for v in p) + bytes(b))


# ---- GigaStudio ----

def giga_seed_image(rng, version):
    """A dimension region LIST at 100 (with its loop record for version 3),
    a region LIST at 400 holding a "lart" list, a "3ewg" chunk at 600; the
    articulation bytes random."""
    b = bytearray(rng.randrange(256) for _ in range(800))
    list_size = 196 if version == 3 or rng.random() < 0.5 else 180
    b[100:108] = b'LIST' + struct.pack('<I', list_size)
    b[400:412] = b'LIST' + struct.pack('<I', 60) + b'rgn '
    b[412:424] = b'LIST' + struct.pack('<I', 28) + b'lart'
    b[600:604] = b'3ewg'
    return b


def write_giga_seeds(folder):
    """The import_zones seeds of GigaStudio dimension regions (first byte
    0xC0 / 0xC1: version 2 / 3)."""
    rng = random.Random(170)
    pos3 = lambda v: struct.pack('<I', v & 0xFFFFFF)[:3]
    for k in range(3):
        version = 3 if k != 1 else 2
        b = giga_seed_image(rng, version)
        dims = rng.randrange(4) << 10
        p = (100, 400, 600, dims | rng.randrange(1 << 10) & ~0x3F0)
        with open(os.path.join(folder, 'giga_%d.bin' % k), 'wb') as f:
            f.write(bytes([0xC0 | (version & 1)]) + b''.join(pos3(v) for v in p) + bytes(b))


# ---- HALion ----

def write_halion_seeds(folder):
    """The import_zones seeds of HALion zone records (first byte 0xC8): a
    record at 0 of version 4110 or 4112 with its texts, empty point lists and
    a few random parameter bytes."""
    rng = random.Random(1702)
    pos3 = lambda v: struct.pack('<I', v & 0xFFFFFF)[:3]
    for k, version in enumerate((4112, 4110)):
        b = bytearray(3000)
        struct.pack_into('>I', b, 8, version)
        text = b'/lib/zone.wav\0Zone\0'
        b[16:16 + len(text)] = text
        for _ in range(60):
            b[rng.randrange(200, 3000)] = rng.randrange(256)
        with open(os.path.join(folder, 'halion_%d.bin' % k), 'wb') as f:
            f.write(bytes([0xC8]) + b''.join(pos3(v) for v in (0, 0, 0, 0)) + bytes(b))


# ---- EXS24 ----

def write_exs_seeds(folder):
    """The import_zones seeds of EXS24 parameter chunks (first byte 0xD0):
    388 bytes, ids from 88 and big-endian values from 188, the new layout
    with LFO depths and two matrix slots, and the old layout."""
    pos3 = lambda v: struct.pack('<I', v & 0xFFFFFF)[:3]
    layouts = (
        [(96, 0), (47, 0), (70, 300), (48, 1), (53, 40), (98, 10), (173, 8), (174, -3), (176, 1000),
         (179, 10), (180, -12), (182, 300), (233, 1)],
        [(28, 0), (47, 1), (71, 200), (49, 0), (58, 30)],
    )
    for k, values in enumerate(layouts):
        b = bytearray(388)
        for i, (ident, value) in enumerate(values):
            b[88 + i] = ident
            struct.pack_into('>h', b, 188 + 2 * i, value)
        with open(os.path.join(folder, 'exs_%d.bin' % k), 'wb') as f:
            f.write(bytes([0xD0]) + b''.join(pos3(v) for v in (0, 0, 0, 1)) + bytes(b))


def write_zone_seeds(folder):
    """The import_zones seeds of EXS24 zones (0xD8), MachFive keygroups
    (0xDC), Zorazid kit layers (0xF8) and Kurzweil layers (0xFC), two each."""
    rng = random.Random(171)
    pos3 = lambda v: struct.pack('<I', v & 0xFFFFFF)[:3]

    def seed(name, first, p, body):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(bytes([first]) + b''.join(pos3(v) for v in p) + bytes(body))

    # EXS24: a header, a zone at 124, a group at 312 (the second seed none),
    # a sample object at 496 naming "/Samples/zone.wav", a parameter object.
    for k in range(2):
        b = bytearray(84 + 40)
        b[0] = k  # byte order: big-endian, then little-endian
        for kind, payload in ((1, 104), (2, 100), (3, 336), (4, 304)):
            at = len(b)
            b += bytearray(84 + payload)
            b[at] = k
            b[at + 3] = kind
            struct.pack_into('>I' if k == 0 else '<I', b, at + 4, payload)
            b[at + 16:at + 20] = b'SOBJ' if k == 0 else b'JBOS'
        for at in range(124 + 84, 124 + 188):
            b[at] = rng.randrange(256)
        b[496 + 164:496 + 172] = b'/Samples'
        b[496 + 20:496 + 28] = b'zone.wav'
        b[916 + 88] = 96
        seed('exs_zone_%d.bin' % k, 0xD8, (124, 312 if k == 0 else 0, 496, 3), b)
    # MachFive: a program with a keygroup at 2700 and its reference at 3300
    # naming "zone.wav"; the first seed has a performance record in front.
    for k in range(2):
        prog = bytearray(rng.randrange(256) for _ in range(3400))
        struct.pack_into('>i', prog, 3300 + 24, 8)
        prog[3328:3336] = b'zone.wav'
        perf = bytearray(rng.randrange(256) for _ in range(168)) if k == 0 else bytearray()
        if perf:
            perf[0:4] = b'perf'
        seed('machfive_%d.bin' % k, 0xDC, (2700, 3300, 0, len(perf) | (k << 10)), perf + prog)
    # Zorazid: a kit of two cells, the second layer of the first cell.
    kit = ('<Kit><SampleSlot index="0" label="Kick" status="3418" muteGroup="2" midiChannel="3" lowKey="36" '
           'highKey="36" rootKey="36" pitch="1.5" volume="0.7" pan="0.3" vattack="5" vhold="0" vdecay="300" '
           'vsustain="90" vrelease="200" pamount="2" fxstart="10" fxlength="400" fxcount="127" modSrc0="1" '
           'modDest0="1" modAmt0="70" modSrc1="2" modDest1="8" modAmt1="-20">'
           '<Sample file="a.wav" lowVelo="0" highVelo="90" layerVolume="0.5"/>'
           '<Sample file="b.wav" lowVelo="70" highVelo="127" layerVolume="2"/></SampleSlot>'
           '<SampleSlot index="1" label="Snare" status="0" lowVelo="5"><Sample file="c.wav" lowVelo="0"/>'
           '</SampleSlot></Kit>').encode()
    cell = kit.index(b'<SampleSlot index=') + 1
    layers = [i + 1 for i in range(len(kit)) if kit.startswith(b'<Sample file=', i)]
    seed('zorazid_0.bin', 0xF8, (cell, layers[1], 0, 7), kit)
    seed('zorazid_1.bin', 0xF8, (kit.rindex(b'<SampleSlot index=') + 1, layers[2], 0, 1 << 10), kit)
    # Kurzweil: "PRAM", a program of one layer with its segments and a
    # sample object 200 (the fuzz target's wave map names it).
    for k in range(2):
        layer = bytearray([9] + [0] * 15) + bytearray([64] + [0] * 31)
        for tag in (32, 33, 34, 35, 80, 81, 82, 83):
            layer += bytearray([tag] + [rng.randrange(256) for _ in range(15)])
        program = bytearray(16) + layer + b'\0'
        program[0], program[2] = 8, 1
        if len(program) % 2:
            program += b'\0'
        sample = bytearray(44)
        sample[6] = k
        struct.pack_into('>IIII', sample, 20, 0, 0, 300, 1100)
        struct.pack_into('>I', sample, 40, 20833)
        sample[13] = rng.randrange(4)
        objects = bytearray()
        starts = []
        for type_, ident, data in ((0x90, 1, program), (0x98, 200, sample)):
            starts.append(32 + len(objects))
            obj = bytearray(28)
            struct.pack_into('>i', obj, 0, -(28 + len(data)))
            struct.pack_into('>H', obj, 4, type_ << 8 | ident)
            struct.pack_into('>h', obj, 8, 20)
            obj[10:28] = b'SAMPLE'.ljust(18)
            objects += obj + data
        b = bytearray(b'PRAM') + bytearray(28) + objects
        struct.pack_into('>I', b, 4, len(b))
        b += bytearray(64)
        data = starts[0] + 28
        seed('kurzweil_%d.bin' % k, 0xFC, (data + 16, data, data, (1 << 15) | (3 << 10) | (127 << 16)), b)


def main():
    if sys.argv[1] == 'seeds':
        write_seeds(sys.argv[2])
        write_giga_seeds(sys.argv[2])
        write_halion_seeds(sys.argv[2])
        write_exs_seeds(sys.argv[2])
        write_zone_seeds(sys.argv[2])
        return
    fmt, count, seed, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    make = {'esi': esi_case, 'eos': eos_case, 'akai240': lambda r: akai_old_case(r, 240),
            'akai112': lambda r: akai_old_case(r, 112), 'akp': akp_case, 'ensoniq': ens_case, 'roland': rol_case,
            'samplecell': sc_case}[fmt]
    blob = bytearray()
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for _ in range(count):
            b, args, result, z = make(rng)
            for key in [k for k in z if k.endswith('.purpose')]:
                del z[key]
            write_case(f, len(blob), len(b), args, result, z)
            blob += b
    with open(os.path.join(out, 'cases.bin'), 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
