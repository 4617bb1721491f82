#!/usr/bin/env python3
"""Reference translation of Kurzweil layer rectangles, written from the
file layout and the step list of the layer converter, independent of its
code. Shares the case format and the target model's merge with the E-mu and
Akai reference (sampleimport/formats/emu/tests/data/zone_reference.py).

usage: kurzweil_reference.py kurzweil COUNT SEED OUTFOLDER

Each case is a Kurzweil file: "PRAM", one program of one or two layers
(segments 9, 64, the envelope segments 32 to 35, some of them missing, and
the DSP functions 80 to 83), and the sample objects 200, 201 and 202 under
random names. The test's wave map names them "PIANO", "PIANO" and "SOLO".
Arguments: the zone-table cell (id, layer, entry, layout, keymap, program)
and the rectangle (lowKey, highKey, lowVelocity, highVelocity).

The amplitude, filter and pitch envelope times the library's envelope
reduction gives are not predicted; the flexible envelopes are. Tokens
beyond the shared ones: kzcut V (the cutoff of a parameter value), kzbend
I (the bend range of an amount index), msfloat X.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'emu', 'tests', 'data'))
import zone_reference as zr  # noqa: E402

f32, fmul, trunc, clamp, s8 = zr.f32, zr.fmul, zr.trunc, zr.clamp, zr.s8
CODE = 212
MAP_TEXT = {200: 'PIANO', 201: 'PIANO', 202: 'SOLO'}
MAP_NAME = {200: '/k/a.wav', 201: '/k/b.wav', 202: '/k/c.wav'}
# Sampling periods with the rates they give and the rate correction in cents.
PERIODS = {0: (44100, 147), 20833: (48000, 0), 22675: (44100, 147), 31250: (32000, 702)}


def seg(tag, rng):
    return bytearray([tag] + [rng.randrange(256) for _ in range(15)])


def make_layer(rng, missing):
    layer = bytearray(16)
    layer[0] = 9
    layer[9] = rng.choice([0, 0x80])
    params = bytearray([64] + [0] * 31)
    params[2] = rng.randint(-2, 2) & 0xFF
    params[18] = rng.randint(-2, 2) & 0xFF
    params[19] = rng.randint(-60, 60) & 0xFF
    params[4] = rng.choice([12, 5, 0, -12 & 0xFF])
    params[20] = rng.choice([0, 5])
    params[30] = rng.choice([0, 1, 1, 2, 4, 9, 12, 19, 26, 30])
    out = layer + params
    for tag in (32, 33, 34, 35, 80, 81, 82, 83):
        if tag in missing:
            continue
        s = seg(tag, rng)
        if tag == 32:
            s[2] = rng.choice([0, 0, 1])
        if tag in (33, 34, 35):
            for k in range(3, 16, 2):
                if rng.random() < 0.3:
                    s[k] = 0
        if tag == 80:
            s[1] = rng.choice([50, 54, 55, 2, 3, 15, 16, 26, 69, 7])
            s[2] = rng.randint(-48, 79) & 0xFF
            s[6] = rng.choice([0, 120, 121, 122])
        if tag == 81:
            s[2] = rng.randint(-20, 80) & 0xFF
        if tag == 83:
            s[15] = rng.choice([0x30, 0x34, 0x38, 0x8C, 0x90, rng.randrange(256)])
        out += s
    return out


def kurzweil_case(rng):
    missing = set(rng.sample([32, 34, 35], rng.randrange(3)))
    program = bytearray(16)
    program[0] = 8
    layers = 2 if rng.random() < 0.3 else 1
    program[2] = layers
    program[3] = rng.choice([0, 0, 1, 0x11])
    program[4] = rng.randint(-30, 100) & 0xFF
    first = make_layer(rng, missing)
    program += first
    if layers == 2:
        program += make_layer(rng, set())
    program += b'\0'
    if len(program) % 2:
        program += b'\0'
    names = [rng.choice(['PIANO-L', 'PIANO-R', 'PIANO', 'SOLO', 'PIANO 2-L']) for _ in range(3)]
    samples = []
    for k in range(3):
        d = bytearray(48)
        d[6] = rng.choice([0, 0, 1])
        d[12] = rng.randrange(128)
        d[13] = rng.choice([0, 1, 2, 3, 0x80, 0x81])
        struct.pack_into('>h', d, 16, rng.randint(-50, 50))
        s, a = rng.randrange(200), rng.randrange(200)
        e = rng.randint(300, 5000)
        ls = rng.choice([rng.randint(0, e), e - rng.randrange(8)])
        struct.pack_into('>IIII', d, 20, s, a, ls, e)
        struct.pack_into('>I', d, 40, rng.choice(list(PERIODS)))
        samples.append(d)
    objects = bytearray()
    starts = []
    for type_, ident, name, data in [(0x90, 1, 'PROGRAM', program)] + [
            (0x98, 200 + k, names[k], samples[k]) for k in range(3)]:
        starts.append(32 + len(objects))
        obj = bytearray(28)
        struct.pack_into('>i', obj, 0, -(28 + len(data)))
        struct.pack_into('>H', obj, 4, type_ << 8 | ident)
        struct.pack_into('>h', obj, 8, 20)
        obj[10:28] = name.encode().ljust(18)
        objects += obj + data
    b = bytearray(b'PRAM') + bytearray(28) + objects
    struct.pack_into('>I', b, 4, len(b))
    b += bytearray(64)
    P = starts[0] + 28
    L = P + 16
    ident = rng.choice([200, 201, 202])
    entry = rng.randrange(32, len(b) - 2)
    layout = rng.choice([3, 9, 17])
    keymap = rng.choice([0, 1, 1])
    lo, hi = sorted((rng.randrange(128), rng.randrange(128)))
    vlo, vhi = sorted((rng.randrange(128), rng.randrange(128)))
    args = {'id': ident, 'layer': L, 'entry': entry, 'layout': layout, 'keymap': keymap, 'program': P,
            'lowKey': lo, 'highKey': hi, 'lowVelocity': vlo, 'highVelocity': vhi}
    D = starts[1 + ident - 200] + 28
    result, z = translate(b, args, D, names[ident - 200])
    return b, args, result, z


def find_segment(b, start, tag):
    """The next segment of `tag` after the one at `start` (16, 32 or 8
    bytes by type), 0 at the list's end."""
    lengths = {8: 16, 9: 16, 32: 16, 33: 16, 34: 16, 35: 16, 80: 16, 81: 16, 82: 16, 83: 16, 64: 32}
    p = start
    while True:
        n = lengths.get(b[p], 0)
        if n == 0:
            return 0
        p += n
        if p >= len(b) or b[p] == 0:
            return 0
        if b[p] == tag:
            return p


def flex(b, at, hold):
    levels = [0] + [trunc(fmul(b[at + 2 + 2 * k], 1.27)) for k in range(6)] + [0]
    raw = lambda n: b[at + n]
    times = [raw(3), raw(5), raw(7), raw(9), 0, 0, 0]
    if raw(11):
        times[4], times[5], times[6] = raw(11), raw(13), raw(15)
    elif raw(13):
        times[4], times[5] = raw(13), raw(15)
    else:
        times[4] = raw(15)
    if hold:
        for k in (1, 2, 3):
            if times[k] == 0:
                levels[k + 1] = levels[k]
    return levels, [['time', t, CODE] for t in times]


def depth(byte):
    n = byte >> 4
    return n if n <= 8 else n - 16


def translate(b, a, D, name):
    if b[D + 6] & 1 and a['keymap'] == 0:
        return 1, {}
    L = a['layer']
    nxt = find_segment(b, L, 9)
    segment = lambda tag: (lambda p: p if p and (nxt == 0 or p < nxt) else 0)(find_segment(b, L, tag))
    C, F1, F2, F4 = segment(64), segment(80), segment(81), segment(83)
    control, amp, env2, env3 = segment(32), segment(33), segment(34), segment(35)
    channels = 1
    text = MAP_TEXT[a['id']]
    if text != name and len(name) >= 2:
        if name[:-2].rstrip(' ') == text:
            if name[-2:] == '-R':
                return 0, {}
            if name[-2:] == '-L':
                channels = 2
    if b[D + 6] & 1:
        channels = 2
    z = {'mods': [], 'channels': channels, 'sampleFile': MAP_NAME[a['id']], 'name': text,
         'csoIndex': a['id'] - 200, 'lowVelocity': a['lowVelocity'], 'highVelocity': a['highVelocity'],
         'lowKey': a['lowKey'], 'highKey': a['highKey']}

    loop = b[D + 13]
    if loop & 0x80:
        count, mode = 0, 7 if loop & 1 else 0
    else:
        count, mode = 1, {0: 2, 1: 8, 2: 6, 3: 0}[loop & 3]
    u32 = lambda at: struct.unpack('>I', bytes(b[at:at + 4]))[0]
    S, A, Ls, E = u32(D + 20), u32(D + 24), u32(D + 28), u32(D + 32)
    base, start = (S, 0) if S < A else (A, clamp(S - A, 0, E))
    data = (E - base) * channels * 2
    end = trunc(f32(data * 0.5)) // channels if data >= 0 else -(-trunc(f32(data * 0.5)) // channels)
    last = max(end - 1, 0)
    ls, le = clamp(Ls - base - 1, 0, last), clamp(E - base - 1, 0, last)
    if abs(le - ls) < 8:
        count, mode, ls = 0, 0, 0
        le = trunc(f32(int(data / channels) * 0.5)) - 1
    if count > 0 and mode == 0:
        mode = 2
    z.update({'loopCount': count, 'loopFlag': 1 if count > 0 else 0, 'loopMode': mode, 'sampleStart': start,
              'dataBytes': data, 'sampleEnd': end, 'loopStart': ls, 'loopEnd': le})

    # Tuning.
    root = b[D + 12]
    rate, correction = PERIODS[u32(D + 40)]
    layout = a['layout']
    entry_tune = s8(b[a['entry']]) if layout in (9, 11, 13, 15) else (
        struct.unpack('>h', bytes(b[a['entry']:a['entry'] + 2]))[0] if layout in (17, 19, 21, 23, 25) else 0)
    tracking = abs(s8(b[C + 4]) + s8(b[C + 20])) > 10
    cents = 100 * (s8(b[C + 2]) + s8(b[C + 18])) + s8(b[C + 19]) + entry_tune
    if not tracking:
        cents += 100 * (60 - root)
    cents += -struct.unpack('>h', bytes(b[D + 16:D + 18]))[0] + correction
    z.update({'coarseTune': int(cents / 100), 'fineTune': cents - 100 * int(cents / 100), 'rootKey': root,
              'sampleRate': rate, 'keyTracking': 1 if tracking else 0})

    # Pan.
    if channels == 2:
        z['pan'] = 0
    elif (b[F4 + 15] & 12) <= 4:
        i = a['keymap']
        if i != 0 and (b[F4 + 15] & 0x0C) in (8, 12):
            step = 0
        elif b[C + 30] in (2, 13, 24, 26):
            step = clamp(depth(b[F4 + 12 * i + 3]) + depth(b[F4 + 12 * i - 13]), -7, 7)
        else:
            step = depth(b[F4 + 12 * i + 3])
        z['pan'] = clamp(trunc(fmul(step, 18.142857)), -127, 127)
    else:
        z['pan'] = 0

    P = a['program']
    if b[P + 3] & 1:
        z['maxVoices'], z['monoMode'] = 1, 1 if b[P + 3] & 0x10 else 2
    else:
        z['maxVoices'], z['monoMode'] = 32, 0
    z['releaseTrigger'] = 1 if b[L + 9] & 0x80 else 0
    z['bendUp'] = z['bendDown'] = ['kzbend', s8(b[P + 4])]

    if control and amp and b[control + 2] == 0:
        z['ampFlex'] = 1
        levels, times = flex(b, amp, True)
        for k in range(8):
            z['env2.levels.%d' % k] = levels[k]
        for k in range(7):
            z['env2.times.%d' % k] = times[k]
    else:
        z.update({'ampFlex': 0, 'ampAttack': 0.0, 'ampHold': 0.0, 'ampDecay': ['msfloat', '5.0'],
                  'ampSustain': 127, 'ampRelease': ['msfloat', '0.4']})
    z['velToVolume'] = b[F4 + 5]

    # Filter.
    G, t = b[C + 30], b[F1 + 1]
    choice = None
    if G == 0:
        choice = (2, 0, False)
    elif G == 1:
        choice = {50: (4, 0, True), 54: (4, 1, True), 55: (4, 2, False)}.get(t)
    elif 2 <= G <= 7:
        choice = {2: (2, 0, True), 3: (2, 2, False)}.get(t)
    elif G == 9:
        choice = {15: (2, 0, False), 26: (2, 0, False), 16: (2, 1, False)}.get(t)
    elif G == 19:
        choice = (2, 0, False) if t == 69 else None
    elif G == 8 or 10 <= G <= 25:
        choice = {15: (2, 0, False), 16: (2, 1, False)}.get(t)
    z['filterOn'] = 1 if choice else 0
    if choice:
        z['filterPoles'], z['filterType'] = choice[0], choice[1]
        z['filterCutoff'] = ['kzcut', s8(b[F1 + 2])]
        z['filterResonance'] = trunc(fmul(clamp(s8(b[F2 + 2]), 0, 50), 2.54)) if choice[2] else 0
        z['velToFilter'] = b[F1 + 5]
        source = env2
        intensity, env_on = 127, 0
        if 120 <= b[F1 + 6] <= 122:
            intensity = s8(b[F1 + 7])
            env_on = 1 if intensity else 0
            source = {120: amp, 121: env2, 122: env3}[b[F1 + 6]]
        z['filterEnvIntensity'], z['filterEnvOn'] = intensity, env_on
        z['filterFlex'] = 1 if source else 0
        if source:
            levels, times = flex(b, source, False)
            for k in range(8):
                z['env1.levels.%d' % k] = levels[k]
            for k in range(7):
                z['env1.times.%d' % k] = times[k]
    z['pitchFlex'] = 1 if env3 else 0
    if env3:
        levels, times = flex(b, env3, False)
        for k in range(8):
            z['env0.levels.%d' % k] = levels[k]
        for k in range(7):
            z['env0.times.%d' % k] = times[k]
    z.update({'lfo1.frequency': 3.0, 'lfo2.frequency': 3.0, 'lfo3.frequency': 3.0, 'lfo1.delay': 0.0,
              'lfo2.delay': 0.0, 'lfo1.waveform': 1, 'lfo2.waveform': 1, 'lfo1.retrigger': 0, 'lfo2.retrigger': 0})
    return 2, z


def main():
    count, seed, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    blob = bytearray()
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for _ in range(count):
            b, args, result, z = kurzweil_case(rng)
            zr.write_case(f, len(blob), len(b), args, result, z)
            blob += b
    with open(os.path.join(out, 'cases.bin'), 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
