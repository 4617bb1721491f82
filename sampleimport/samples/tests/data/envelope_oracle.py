#!/usr/bin/env python3
"""Envelope reductions to attack, hold, decay, sustain and release, written
from the member table of the reductions (not from their code), in single
precision as the library computes them.

Input (the file named as the argument): lines "list <code> <t0> ... <t255>"
(the time of each raw value 0..255 on that scale), then lines
"<member> <b0> ... <bn>" (the envelope block's bytes). Output: one line per
envelope, "<start> <attack> <hold> <decay> <sustain> <release>"; a field the
member does not write prints the caller's value: start -7, attack -1, hold
-8, decay -1, sustain -9, release -1.
"""
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


KEEP = [-7.0, -1.0, -8.0, -1.0, -9, -1.0]
lists = {}


def peak_of(b, positions):
    peak = positions[0]
    for p in positions[1:]:
        if b[p] > b[peak]:
            peak = p
    return peak


def fsum(values):
    total = 0.0
    for v in values:
        total = f32(total + v)
    return total


def clamp(v, lo, hi):
    return min(max(v, lo), hi)


def roland(b):
    t = lists[5]
    peak = peak_of(b, [1, 2, 3])
    attack = fsum(t[b[p]] for p in range(4, peak + 4))
    decay = fsum(t[b[p]] for p in range(peak + 4, 7))
    if decay > 2.0:
        decay = f32(decay * f32(1.15))
    if peak == 2:
        t1, t2, l1, l2 = t[b[4]], t[b[5]], b[1], b[2]
        if t1 < f32(t2 - t1) and 2 * l1 > l2:
            rebuilt = f32(f32(f32(t2 * (l2 - l1)) / l2) + f32(f32(t1 * l1) / l2))
            decay = max(0.0, f32(decay - f32(attack - rebuilt)))
            attack = rebuilt
    attack = clamp(attack, 0.0, 60.0)
    start = 0.0
    if attack == 0.0:
        start, attack = 100.0, f32(0.001)
    return [start, attack, KEEP[2], clamp(decay, 0.0, 500.0), b[3], t[b[7]]]


def ensoniq(b):
    t = lists[1]
    peak = peak_of(b, [10, 16, 22, 28])
    attack = fsum(t[b[p]] for p in (6, 12, 18, 24) if p <= peak - 4)
    decay = fsum(t[b[p]] for p in (peak + 1, peak + 7, peak + 13) if p < 24)
    return [float(b[4]), attack, KEEP[2], decay, b[28], t[b[30]]]


def asrx(b):
    t = lists[1]
    peak = peak_of(b, [6, 8, 10, 12])
    attack = fsum(t[b[p]] for p in (5, 7, 9, 11) if p < peak)
    decay = fsum(t[b[p]] for p in range(peak + 1, 14, 2))
    return [KEEP[0], attack, KEEP[2], decay, b[12], t[b[13]]]


def eos(b):
    t = lists[210]
    peak = peak_of(b, [1, 3, 5, 7])

    def weighted(p):
        before = 0 if p == 0 else b[p - 1]
        return f32(t[b[p]] * f32(abs(before - b[p + 1]) * f32(0.01)))

    attack = fsum(weighted(p) for p in range(0, peak, 2))
    decay = fsum(weighted(p) for p in range(peak + 1, 7, 2))
    release = t[b[8]]
    if b[9] != 0:
        release = f32(release + t[b[10]])
    return [0.0, attack, 0.0, decay, clamp(b[7], 0, 127), release]


def kurzweil(raw):
    t = lists[6]
    e = list(raw[:16]) + [0] * (16 - len(raw[:16]))
    # The reader's copy: a second or third segment of time 0 keeps the
    # level before it.
    if e[5] == 0:
        e[4] = e[2]
    if e[7] == 0:
        e[6] = e[4]
    peak = peak_of(e, [2, 4, 6, 8])
    attack = fsum(t[e[p]] for p in (3, 5, 7, 9) if p <= peak + 1)
    decay = fsum(t[e[p]] for p in range(peak + 3, 10, 2))
    if decay > 2.0:
        decay = clamp(f32(decay * f32(1.15)), 0.0, 60.0)
    sustain = int(f32(e[8] * f32(1.27)))
    if sustain < 127:
        decay = f32(decay / f32(2.0 - f32(f32(127 - sustain) / f32(127.0))))
    release = 0.0
    for level in (10, 12, 14):
        release = f32(release + t[e[level + 1]])
        if e[level] == 0:
            break
    return [0.0, attack, KEEP[2], decay, sustain, f32(release * 0.5)]


MEMBERS = {'roland': roland, 'ensoniq': ensoniq, 'asrx': asrx, 'eos': eos, 'kurzweil': kurzweil}

with open(sys.argv[1]) as source:
    for line in source:
        words = line.split()
        if not words:
            continue
        if words[0] == 'list':
            lists[int(words[1])] = [float(w) for w in words[2:]]
            continue
        result = MEMBERS[words[0]]([int(w) for w in words[1:]])
        print(' '.join(repr(float(v)) if i != 4 else str(int(v)) for i, v in enumerate(result)))
