#!/usr/bin/python3
# An ASR-X instrument and its samples, laid out field by field (big-endian,
# 16-bit fields signed, 32-bit unsigned):
#   <root>/INSTR/Test.sou          the instrument
#   <root>/SOUNDS/PIANO/A.AIF      sample 1 (mono, 16 bit)
#   <root>/SOUNDS/PIANO/B.AIF      sample 2 (stereo, 16 bit)
#   <out>/SECRET.AIF               named by the instrument, outside <root>
# The instrument names a third sample, GONE.AIF, that does not exist.
#
#   python3 make_sou.py <out>      writes <out>/root/...
#   python3 make_sou.py --compare A B   exit 0 when the two AIFF files hold
#                                  the same format and frames
#   python3 make_sou.py seeds <folder>  the fuzz seeds: the instrument, and
#                                  one whose records play in every layer and
#                                  whose sounds route every source
import warnings
warnings.filterwarnings('ignore', category=DeprecationWarning)
import aifc  # noqa: E402
import math  # noqa: E402
import os  # noqa: E402
import struct  # noqa: E402
import sys  # noqa: E402


def aiff(path, channels, frames, hz):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with aifc.open(path, 'wb') as f:
        f.setnchannels(channels)
        f.setsampwidth(2)
        f.setframerate(44100)
        data = bytearray()
        for n in range(frames):
            v = int(12000 * math.sin(2 * math.pi * hz * n / 44100))
            for c in range(channels):
                data += struct.pack('>h', v if c == 0 else -v)
        f.writeframes(bytes(data))


def compare(a, b):
    with aifc.open(a, 'rb') as x, aifc.open(b, 'rb') as y:
        same = x.getparams()[:4] == y.getparams()[:4] and x.readframes(x.getnframes()) == y.readframes(y.getnframes())
    return 0 if same else 1


def sample_entry(name_number, sample_id, loop_mode, word, start, loop_start, loop_end):
    e = bytearray(52)
    struct.pack_into('>hh', e, 30, name_number, sample_id)
    struct.pack_into('>I', e, 36, word)
    e[37] = loop_mode
    struct.pack_into('>III', e, 40, start, loop_start, loop_end)
    return e


def name_entry(number, text):
    e = bytearray(54)
    struct.pack_into('>h', e, 0, number)
    raw = text.encode('latin-1')
    e[4:4 + len(raw)] = raw
    return e


def sound(sample_id, routings):
    s = bytearray(180)
    s[17], s[18] = 127, 0
    s[21] = 0xFD            # -3 dB
    s[22] = 63              # pan right
    s[57] = 99              # filter 1 open
    for at, value in routings:
        s[at] = value & 0xFF
    # Amplitude envelope: quick attack, full level, sustain 100.
    env = 144
    for at, value in zip(range(5, 14), [1, 127, 1, 127, 1, 127, 1, 100, 20]):
        s[env + at] = value
    struct.pack_into('>h', s, 76, sample_id)
    return s


def key_record(mask, sounds):
    r = bytearray(194)
    r[16] = mask
    for k, w in enumerate(sounds):
        struct.pack_into('>h', r, 18 + 2 * k, w)
    return r


def main(out, every_layer=False):
    root = os.path.join(out, 'root')
    aiff(os.path.join(root, 'SOUNDS', 'PIANO', 'A.AIF'), 1, 4410, 440)
    aiff(os.path.join(root, 'SOUNDS', 'PIANO', 'B.AIF'), 2, 2205, 220)
    aiff(os.path.join(out, 'SECRET.AIF'), 1, 100, 100)

    base = lambda r: 0x10600 - 256 * r
    entries = [sample_entry(-1, 1, 2, base(60) + 0x00CF, 0, 16 * 100, 16 * 4000 + 3),
               sample_entry(7, 2, 0, base(48) + 0x00CF, 32, 0, 0),
               sample_entry(9, 3, 0, base(60) + 0x00CF, 0, 0, 0),
               sample_entry(11, 4, 0, base(60) + 0x00CF, 0, 0, 0)]
    names = [name_entry(1, '..\\SOUNDS\\PIANO\\A.AIF'), name_entry(7, '..\\SOUNDS\\PIANO\\B.AIF'),
             name_entry(9, '..\\SOUNDS\\PIANO\\GONE.AIF'), name_entry(11, '..\\..\\SECRET.AIF')]
    # Sound 0 has two routings: the mod wheel (ASR-X source 14) to pitch and
    # channel pressure (12) to pan.
    sounds = [sound(1, [(51, 14), (52, 20), (90, 12), (91, 30)]), sound(2, []), sound(3, []), sound(4, [])]
    if every_layer:
        routed = [(at, (at * 7) % 23) for at in (51, 60, 69, 84, 88, 90, 173, 175)]
        routed += [(at, 0x50) for at in (48, 49, 52, 61, 62, 70, 71, 83, 85, 89, 91, 119, 139, 159, 169, 174, 176)]
        sounds = [sound(n + 1, routed) for n in range(4)]
    record0 = [1] * 10 + [-1] * 10 + [0] * 20 + [2] * 10 + [3] * 5 + [1] * 33
    record1 = [1] * 44 + [-1] * 44
    masks = (0b1111, 0b1111) if every_layer else (0b0001, 0b0101)
    keymap = [key_record(masks[0], record0), key_record(masks[1], record1)]

    block = bytearray(20)
    struct.pack_into('>hh', block, 16, len(entries), len(names))
    block += b''.join(entries) + b''.join(names)
    params = bytearray(32)
    params[25], params[26] = 2, 12
    head = 32
    B = head
    P = B + len(block)
    S = P + len(params)
    table = bytearray(8 + 4 * len(sounds))
    first_sound = S + len(table)
    for n in range(len(sounds)):
        struct.pack_into('>I', table, 8 + 4 * n, first_sound + 180 * n)
    K = first_sound + 180 * len(sounds)
    keys = bytearray(8)
    struct.pack_into('>I', keys, 0, 8 + 194 * len(keymap) + 5)   # 5 stray bytes: the count truncates
    keys += b''.join(keymap) + bytes(5)
    header = bytearray(head)
    struct.pack_into('>I', header, 0, B)
    struct.pack_into('>III', header, 20, P, S, K)
    data = header + block + params + table + b''.join(sounds) + keys
    os.makedirs(os.path.join(root, 'INSTR'), exist_ok=True)
    with open(os.path.join(root, 'INSTR', 'Test.sou'), 'wb') as f:
        f.write(data)


def seeds(folder):
    import shutil
    import tempfile
    os.makedirs(folder, exist_ok=True)
    for name, every in (('instrument.sou', False), ('every-layer.sou', True)):
        with tempfile.TemporaryDirectory() as work:
            main(work, every)
            shutil.copyfile(os.path.join(work, 'root', 'INSTR', 'Test.sou'), os.path.join(folder, name))


if __name__ == '__main__':
    if sys.argv[1] == '--compare':
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    if sys.argv[1] == 'seeds':
        seeds(sys.argv[2])
    else:
        main(sys.argv[1])
