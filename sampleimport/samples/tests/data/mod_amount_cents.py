#!/usr/bin/env python3
"""Cents of the EXS24 modulation amounts 0..1000, evaluated from the three
steps of the conversion: 1000 and above 1200; otherwise the table index k is
the amount times 0.05 in single precision, truncated, the fraction
(amount - 20k) / 20 in double precision, and the result table[k] plus the
fraction of the step to table[k + 1], truncated toward zero."""
import struct

TABLE = [0, 2, 4, 6, 8, 11, 13, 16, 18, 21, 24, 27, 30, 34, 37, 41, 45, 49, 53, 58, 63, 65, 70, 76, 82, 88,
         95, 102, 110, 118, 128, 137, 148, 160, 172, 187, 200, 219, 238, 260, 285, 313, 345, 382, 427, 480, 545,
         625, 729, 867, 1058, 1200]


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def cents(amount):
    if amount >= 1000:
        return 1200
    k = int(f32(f32(amount) * f32(0.05)))
    f = (amount - 20.0 * k) / 20.0
    return TABLE[k] + int(f * (TABLE[k + 1] - TABLE[k]))


print(' '.join(str(cents(a)) for a in range(1001)))
