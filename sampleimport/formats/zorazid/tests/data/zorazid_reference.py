#!/usr/bin/env python3
"""Reference translation of Zorazid kit layers, written from the kit text
and the step lists of the kit-cell converter and its modulation slots,
independent of their code. Shares the case format and the target model's
merge with the E-mu and Akai reference
(sampleimport/formats/emu/tests/data/zone_reference.py).

usage: zorazid_reference.py zorazid COUNT SEED OUTFOLDER

Each case is a kit text of one to three cells whose attributes are now and
then missing, so that the forward searches reach into later cells; one
layer of one cell is translated. Arguments: cell and layer (the cursors, one
past the start of the cell's "<SampleSlot index=" and of the layer's
"<Sample file="), wave (the wave-map number). The layer's sample
"/nowhere/kit/s.wav" does not exist. Tokens beyond the shared ones: msfloat X
(a time cut to whole milliseconds), desc / descplus (the sample reader's
description of a missing file).
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'emu', 'tests', 'data'))
import zone_reference as zr  # noqa: E402

f32, trunc, clamp = zr.f32, zr.trunc, zr.clamp
SOURCES = [0, 1, 2, 4, 3, 6]
TARGETS = [0, 2, 3, 5, 36, 6, 37, 7, 4, 22, 12, 41, 13]


def instr(start, text, search):
    """1-based position of `search` from the 1-based `start`; 0 when absent."""
    if start < 1:
        return 0
    p = text.find(search, start - 1)
    return p + 1 if p >= 0 else 0


def quoted(text, name, cursor):
    """The value after `name` at or after the cursor, and the cursor a
    moving search leaves."""
    found = instr(cursor, text, name)
    moved = found + 1 if found else 1
    if not found:
        return '', moved
    at = found + len(name) + 1
    close = instr(at, text, '"')
    if not close:
        return '', moved
    return text[at - 1:close - 1], moved


def val(text):
    t = text.strip(''.join(chr(c) for c in range(1, 33)))

    def integer(s):
        try:
            return float(int(s))
        except ValueError:
            return 0.0
    if '.' not in t:
        return integer(t)
    before, frac = t.split('.', 1)
    frac = frac[:9]
    scale = 1.0
    for _ in range(max(len(frac), 1)):
        scale *= 10.0
    part = integer(frac) / scale
    whole = integer(before) if before not in ('', '-') else 0.0
    return whole - part if before.startswith('-') else whole + part


def round_to_int(x):
    whole = float(math.trunc(x))
    fraction = f32(x - whole)
    if fraction > 0.5:
        whole += 1
    elif fraction < -0.5:
        whole -= 1
    return int(whole)


def number(rng, kind):
    if kind == 'factor':
        return rng.choice(['1', '2', '0.5', '0', '%.4f' % rng.uniform(0.1, 4)])
    if kind == 'pan':
        return rng.choice(['0.5', '0', '1', '%.3f' % rng.uniform(0, 1)])
    return str(kind())


def make_kit(rng):
    cells = []
    layer_counts = []
    for c in range(rng.randint(1, 3)):
        status = 0
        for bit in (1, 3, 4, 6, 8, 10, 11):
            if rng.random() < 0.5:
                status |= 1 << bit
        attrs = [('label', 'Cell%d' % c), ('status', str(status)),
                 ('muteGroup', str(rng.choice([0, 0, 3, rng.randrange(8)]))),
                 ('midiChannel', str(rng.choice([0, 15, 16, rng.randrange(17)]))),
                 ('lowKey', str(rng.randrange(64))), ('highKey', str(rng.randrange(64, 128))),
                 ('rootKey', str(rng.randrange(128))), ('pitch', number(rng, 'factor')),
                 ('fxstart', str(rng.randrange(2000))), ('fxlength', str(rng.randrange(2000))),
                 ('fxcount', str(rng.choice([0, 1, 5, 127]))), ('volume', number(rng, 'factor')),
                 ('pan', number(rng, 'pan')), ('vattack', str(rng.randrange(-10, 70000))),
                 ('vhold', str(rng.randrange(500))), ('vdecay', str(rng.randrange(5000))),
                 ('vsustain', str(rng.randrange(128))), ('vrelease', str(rng.randrange(5000))),
                 ('pamount', number(rng, 'factor'))]
        for i in range(8):
            attrs += [('modSrc%d' % i, str(rng.randrange(7))), ('modDest%d' % i, str(rng.randrange(14))),
                      ('modAmt%d' % i, str(rng.choice([0, rng.randint(-100, 100)])))]
        # Some attributes missing: the searches then run on into later cells.
        attrs = [(k, v) for k, v in attrs if k == 'label' or rng.random() > 0.12]
        layers = []
        for _ in range(rng.randint(1, 3)):
            lo, hi = sorted((rng.randrange(128), rng.randrange(128)))
            layer = [('file', 's.wav'), ('lowVelo', str(lo)), ('highVelo', str(hi)),
                     ('layerVolume', number(rng, 'factor'))]
            if rng.random() < 0.05:
                layer = [x for x in layer if x[0] != 'highVelo']
            layers.append(layer)
        layer_counts.append(len(layers))
        text = '<SampleSlot index="%d" ' % c + ' '.join('%s="%s"' % kv for kv in attrs) + '>\n'
        for layer in layers:
            text += '<Sample ' + ' '.join('%s="%s"' % kv for kv in layer) + '/>\n'
        cells.append(text + '</SampleSlot>\n')
    return '<Kit>\n' + ''.join(cells) + '</Kit>\n', layer_counts


def zorazid_case(rng):
    kit, counts = make_kit(rng)
    c = rng.randrange(len(counts))
    at = 0
    for _ in range(c + 1):
        at = instr(at + 1, kit, '<SampleSlot index=')
    cell = at + 1
    for _ in range(rng.randrange(counts[c]) + 1):
        at = instr(at + 1, kit, '<Sample file=')
    layer = at + 1
    wave = rng.randrange(50)
    args = {'cell': cell, 'layer': layer, 'wave': wave}
    return bytearray(kit.encode()), args, 2, translate(kit, cell, layer, wave)


def translate(kit, cell, layer, wave):
    num = lambda name, cur: val(quoted(kit, name, cur)[0])
    c = lambda name: trunc(num(name, cell))
    z = {'mods': []}
    z['sampleFile'] = '/nowhere/kit/s.wav'
    z['csoIndex'] = wave
    z['groupName'] = quoted(kit, 'label=', cell)[0]
    s = c('status=')
    bit = lambda n: (s >> n) & 1
    z['exclusiveClass'] = c('muteGroup=') if c('muteGroup=') > 0 else -1
    ch = c('midiChannel=')
    z['midiChannel'] = -1 if ch == 16 else ch + 1
    z['lowKey'], z['highKey'] = c('lowKey='), c('highKey=')
    A, B = trunc(num('lowVelo=', layer)), trunc(num('highVelo=', layer))
    z['lowVelocity'], z['highVelocity'] = A, B
    z['rootKey'] = c('rootKey=')
    f = num('pitch=', cell)
    cents = round_to_int(f32(1200.0 * math.log2(f))) if f > 0 else 0
    z['coarseTune'] = int(cents / 100)
    z['fineTune'] = cents - 100 * int(cents / 100)
    z['keyTracking'] = bit(3)
    z['keyTrackingPercent'] = 100 if bit(3) else 0
    z['reverse'] = bit(4)

    # Loop; the sample file is missing and has no loop.
    loop = None
    count = 0
    if bit(10):
        start = c('fxstart=')
        fx = c('fxcount=')
        count = 1 if fx == 127 else fx
        loop = (start, start + c('fxlength='))
    elif bit(6):
        count = 1
        loop = (0, ['descplus', 'sampleEnd', -1])
    z['loopFlag'] = 1 if count > 0 else 0
    z['loopMode'] = 2 if count > 0 else 0
    z['fadeLowKey'] = z['fadeHighKey'] = 0

    # Crossfades over the cell's layers.
    fade_low = fade_high = 0
    if bit(11):
        w = instr(cell, kit, '<Sample ')
        e = instr(cell, kit, '</SampleSlot>')
        while w != 0 and w < e:
            lv = trunc(num('lowVelo=', w))
            text, w = quoted(kit, 'highVelo=', w)
            hv = trunc(val(text))
            if w == 1:
                break
            if not (lv == A and hv == B) and lv < B and hv > A:
                if lv > A:
                    fade_high = B - lv
                elif hv < B:
                    fade_low = hv - A
            nxt = instr(w, kit, 'lowVelo=')
            if nxt == 0 or nxt >= e:
                break
    z['fadeLowVelo'], z['fadeHighVelo'] = fade_low, fade_high

    db = lambda x: float(f32(6.0 * math.log2(x))) if x > 0 else -96.0
    z['groupVolumeDb'] = db(num('volume=', cell))
    z['zoneVolumeDb'] = db(num('layerVolume=', layer))
    text, cell = quoted(kit, 'pan=', cell)
    z['pan'] = trunc((val(text) - 0.5) * 127.0)

    time = lambda name: ['msfloat', repr(f32(clamp(num(name, cell), 0.0, 60000.0) * 0.001))]
    if bit(1):
        z.update({'ampEnvIntensity': 127, 'ampAttack': time('vattack='), 'ampHold': time('vhold='),
                  'ampDecay': time('vdecay='), 'ampSustain': c('vsustain='), 'ampRelease': time('vrelease='),
                  'oneShot': 0})
    else:
        z['oneShot'] = 1
        z['loopMode'] = 1
        count = 0
    z['loopCount'] = count
    if loop and count > 0 and loop[0] == loop[1]:
        # An empty loop: the model plays the whole sample instead.
        z['loopMode'], z['loopFlag'] = 0, 0
        loop = (0, ['descplus', 'sampleEnd', -1])
    if loop:
        z['loopStart'], z['loopEnd'] = loop
    z.update({'filterOn': 0, 'filterCutoff': 20000, 'filterResonance': 0, 'filterPoles': 2, 'filterEnvOn': 0,
              'filterEnvIntensity': 0, 'filterAttack': 0.0, 'filterDecay': 0.0, 'filterRelease': 0.0,
              'filterSustain': 127, 'glideOn': 0, 'glideTime': 0.0, 'lfo1.waveform': 0, 'lfo1.delay': 0.0,
              'lfo1.frequency': 3.0, 'lfo2.waveform': 0, 'lfo2.delay': 0.0, 'lfo2.frequency': 3.0, 'monoMode': 0})
    if bit(8):
        f = num('pamount=', cell)
        amount = 127.0 * (math.log2(f) if f > 0 else 0.0) / 3.0
        z.update({'pitchEnvOn': 1, 'pitchEnvIntensity': trunc(clamp(amount, -127.0, 127.0)), 'pitchAttack': 0.0,
                  'pitchDecay': 0.0, 'pitchSustain': 127, 'pitchRelease': 0.0})
    else:
        z.update({'pitchEnvOn': 0, 'pitchEnvIntensity': 0})

    # Modulation slots from the moved cell cursor.
    vel, bend = 50, 2.0
    for i in range(8):
        src = trunc(num('modSrc%d=' % i, cell))
        dst = trunc(num('modDest%d=' % i, cell))
        amt = trunc(num('modAmt%d=' % i, cell))
        if not (1 <= src <= 5 and 1 <= dst <= 12 and amt != 0):
            continue
        source, target = SOURCES[src], TARGETS[dst]
        if source == 1 and target == 2:
            vel = trunc(zr.fmul(amt, 1.27))
        elif source == 4 and target == 4:
            bend = zr.fmul(amt, 0.5)
        else:
            zr.merge(z, zr.routing(target, source, -100, 201, amt))
    z['velToVolume'], z['bendUp'], z['bendDown'] = vel, bend, bend
    return z


def main():
    count, seed, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    blob = bytearray()
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for _ in range(count):
            b, args, result, z = zorazid_case(rng)
            zr.write_case(f, len(blob), len(b), args, result, z)
            blob += b
    with open(os.path.join(out, 'cases.bin'), 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
