#!/usr/bin/env python3
"""Writes the sources of the sample-item and kit converter tests with struct,
from the byte layouts of the formats, and prints one line per source:
"name key=value ..." with what the test needs to know (positions, sizes,
the sample words written).

    items_builder.py KIND FOLDER [ARGS...]

Kinds:
  emu FRAMES CHANNELS RATE        "emu.e3s": one E3S1 chunk (header 9 bytes in)
  ensoniq FRAMES LOOPMODE RATEBYTE ROOT LOOPSTART LOOPEND
                                  "wave.efe": 512 bytes, then one wave header
                                  and its big-endian words
  kurzweil FRAMES LOOP PERIOD FLAGS ROOT
                                  "sample.krz": "PRAM", one sample object
  float FRAMES CHANNELS           "block.dat": 100 bytes, then a float block
  drovane FORM ORDER VERSION ENTRIES
                                  "map.map": FORM "new" ("QVMapFile") or
                                  "old"; ORDER "big" or "little"; ENTRIES a
                                  list "ext:NAME:LOW:HIGH" (a sample file
                                  beside the map) or "int:NAME:LOW:HIGH" (a
                                  stored sample; NAME may be empty), comma
                                  separated
  lm4 LINES                       "kit.txt": LINES joined by CR LF ("|"
                                  separates them on the command line)
  zorazid SLOTS                   "kit.tqk1": SLOTS separated by "|", each a
                                  "LOW-HIGH" key range and its samples
                                  "file:lowvelo:highvelo:root" after "/"
"""
import math
import os
import struct
import sys


def words(frames, channels, seed=7):
    """Deterministic 16-bit sample words, frame-interleaved."""
    out = []
    for f in range(frames):
        for c in range(channels):
            out.append(int(12000 * math.sin((f + 1) * (0.05 + 0.03 * c + seed * 0.001))))
    return out


def emu(folder, frames, channels, rate):
    frames, channels, rate = int(frames), int(channels), int(rate)
    w = words(frames, channels)
    half = 2 * frames
    ls = 92
    if channels == 2:
        # The right half starts 8 bytes after the left one ends.
        rs = ls + half + 8
        le = ls + half + 6
        re = ls + 14 + 2 * half
        left = struct.pack('<%dh' % frames, *w[0::2])
        right = struct.pack('<%dh' % frames, *w[1::2])
        body = left + b'\0' * 8 + right
        channel_byte = 0x60
    else:
        rs = ls
        le = ls + half + 6
        re = le
        body = struct.pack('<%dh' % frames, *w)
        channel_byte = 0x00
    record = bytearray(97)
    record[1:17] = b'EMU SAMPLE      '
    struct.pack_into('<IIII', record, 21, ls, rs, le, re)
    struct.pack_into('<I', record, 53, rate)
    record[59] = channel_byte
    chunk = bytearray(b'E3S1') + struct.pack('>I', 0) + b'\0' + record + body
    struct.pack_into('>I', chunk, 4, len(chunk) - 8)
    with open(os.path.join(folder, 'emu.e3s'), 'wb') as f:
        f.write(chunk)
    print('emu size=%d words=%s' % (len(chunk), ','.join(map(str, w))))


def ensoniq_size(value):
    """The nibble-packed size field (b0 bits 4-11, b1 high nibble bits 0-3,
    b2 bits 16-23, b3 high nibble bits 12-15)."""
    return bytes([(value >> 4) & 0xFF, (value & 0xF) << 4, (value >> 16) & 0xFF, ((value >> 12) & 0xF) << 4])


def ensoniq_address(value):
    """An 8-byte loop field: b0 bits 15-22, b2 bits 7-14, b4 bits 0-6 << 1."""
    return bytes([(value >> 15) & 0xFF, 0, (value >> 7) & 0xFF, 0, (value & 0x7F) << 1, 0, 0, 0])


def ensoniq(folder, frames, loop_mode, rate_byte, root, loop_start, loop_end):
    frames, loop_mode, rate_byte, root = int(frames), int(loop_mode), int(rate_byte), int(root)
    loop_start, loop_end = int(loop_start), int(loop_end)
    w = words(frames, 1)
    header = bytearray(288)
    header[0:4] = ensoniq_size(288 + 2 * frames)
    header[170] = root
    header[238] = loop_mode
    header[240:248] = ensoniq_address(0)
    header[248:256] = ensoniq_address(frames)
    header[256:264] = ensoniq_address(loop_start)
    header[264:272] = ensoniq_address(loop_end)
    header[272] = rate_byte
    data = struct.pack('>%dh' % frames, *w)
    with open(os.path.join(folder, 'wave.efe'), 'wb') as f:
        f.write(b'\0' * 512 + header + data)
    print('ensoniq offset=512 words=%s' % ','.join(map(str, w)))


def kurzweil(folder, frames, loop, period, flags, root):
    frames, loop, period, flags, root = int(frames), int(loop), int(period), int(flags), int(root)
    w = words(frames, 1)
    data = bytearray(12 + 32)
    at = 12
    data[at] = root
    data[at + 1] = flags
    struct.pack_into('>h', data, at + 4, 100 * root)  # the sample's pitch in cents
    struct.pack_into('>I', data, at + 8, 0)       # start
    struct.pack_into('>I', data, at + 12, 0)      # alternative start
    struct.pack_into('>I', data, at + 16, loop)   # loop start
    struct.pack_into('>I', data, at + 20, frames)  # end
    struct.pack_into('>I', data, at + 28, period)
    obj = bytearray(28)
    struct.pack_into('>i', obj, 0, -(28 + len(data)))
    struct.pack_into('>H', obj, 4, 0x98 << 8 | 1)
    struct.pack_into('>h', obj, 8, 20)
    obj[10:28] = b'KSAMPLE'.ljust(18)
    head = bytearray(b'PRAM') + b'\0' * 28
    image = head + obj + data
    struct.pack_into('>I', image, 4, len(image))
    with open(os.path.join(folder, 'sample.krz'), 'wb') as f:
        f.write(image + struct.pack('>%dh' % frames, *w) + b'\0' * 64)
    print('kurzweil offset=32 words=%s' % ','.join(map(str, w)))


def float_block(folder, frames, channels):
    frames, channels = int(frames), int(channels)
    values = []
    for c in range(channels):
        values += [0.5 * math.sin((f + 1) * (0.07 + 0.02 * c)) for f in range(frames)]
    block = struct.pack('<III', 0, channels, frames) + struct.pack('<%df' % len(values), *values)
    with open(os.path.join(folder, 'block.dat'), 'wb') as f:
        f.write(b'\x55' * 100 + block)
    print('float offset=100')


def drovane(folder, form, order, version, entries):
    big = order == 'big'
    e = '>' if big else '<'
    version = int(version)
    tagged = form == 'new'

    def four(v):
        return struct.pack(e + 'i', v)

    def record(folder_text, name):
        f = folder_text.encode()
        n = name.encode()
        return four(len(f)) + f + four(len(n)) + n + four(0)

    items = [x.split(':') for x in entries.split(',')] if entries else []
    head = bytearray(four(1 if big else 0) + four(version))
    block_size = 64
    if tagged:
        head += b'QVMapFile'
        head += record(folder, 'map.map')
        head += b'\0' * (24 if version >= 426 else 20)
        head += four(len(items))
        block_size = 88 if big and version < 355 else 92
    else:
        head += four(len(items)) + b'\0' * 12
        head += record(folder, 'map.map')
    out = bytearray(head)
    starts = []
    for kind, name, low, high in items:
        low, high = int(low), int(high)
        starts.append(len(out))
        if kind == 'ext':
            out += record(folder, name) + four(0)
        else:
            frames = 40
            floats = [0.25 * math.sin(0.1 * (f + 1)) for f in range(frames)]
            stored = four(frames) + four(1) + four(44100) + four(0) + four(32) + four(1)
            stored += struct.pack(e + '%df' % frames, *floats)
            stored += four(0) + four(frames - 1) + four(60) + four(0)
            out += record(folder if name else '', name) + four(len(stored)) + stored
        block = bytearray(block_size)
        if tagged:
            shift = -4 if version < 355 else 0
            block[0:4] = b'entr'
            for offset, value in ((12, low), (16, high), (20, 1), (24, 127), (28, low)):
                struct.pack_into(e + 'i', block, offset + shift, value)
        else:
            struct.pack_into(e + 'i', block, 0, low)
            struct.pack_into(e + 'i', block, 4, low)
        out += block
    with open(os.path.join(folder, 'map.map'), 'wb') as f:
        f.write(out)
    print('drovane starts=%s' % ','.join(map(str, starts)))


def lm4(folder, lines):
    with open(os.path.join(folder, 'kit.txt'), 'wb') as f:
        f.write('\r\n'.join(lines.split('|')).encode('latin-1') + b'\r\n')
    print('lm4')


def zorazid(folder, slots):
    text = '<?xml version="1.0"?>\n<DrumKit name="Kit">\n'
    for i, slot in enumerate(slots.split('|')):
        keys, _, samples = slot.partition('/')
        low, high = keys.split('-')
        text += '<SampleSlot index="%d" label="Pad %d" lowKey="%s" highKey="%s" status="0">\n' % (
            9 - i, i, low, high)
        for sample in filter(None, samples.split('/')):
            name, lowvelo, highvelo, root = sample.split(':')
            text += '<Sample file="%s" lowVelo="%s" highVelo="%s" rootKey="%s" pitch="1" volume="1"/>\n' % (
                name, lowvelo, highvelo, root)
        text += '</SampleSlot>\n'
    text += '</DrumKit>\n'
    with open(os.path.join(folder, 'kit.tqk1'), 'w') as f:
        f.write(text)
    print('zorazid')


KINDS = {'emu': emu, 'ensoniq': ensoniq, 'kurzweil': kurzweil, 'float': float_block, 'drovane': drovane,
         'lm4': lm4, 'zorazid': zorazid}

if __name__ == '__main__':
    KINDS[sys.argv[1]](sys.argv[2], *sys.argv[3:])
