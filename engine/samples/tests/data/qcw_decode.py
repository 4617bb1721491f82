# Independent decoder of compressed sample files: for each pair of arguments
# (file, output) decodes every block of the file and writes the samples of the
# true frame count, frame by frame (channels of a frame together), as
# little-endian int32 to the output, then prints how many blocks were packed
# and how many raw. Exits non-zero on any inconsistency of the layout.
import struct, sys

counts = {'packed': 0, 'raw': 0}


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def decode(source, target):
    data = open(source, 'rb').read()
    (magic, version, channels, bits, rate, frames, table_at, data_at, data_size,
     is_float) = struct.unpack_from('<IIHHIIIIII', data, 0)
    assert magic == 0xD69EA801 and version == 305, 'header'
    rows = (frames + 511) // 512
    assert table_at == 120 and data_at == 120 + 4 * (rows + 1), 'offsets'
    assert len(data) == data_at + data_size, 'file size'
    table = struct.unpack_from('<%dI' % (rows + 1), data, table_at)
    assert table[0] == 0 and table[-1] == data_size, 'table ends'

    out = [[] for _ in range(channels)]
    for r in range(rows):
        at = data_at + table[r]
        for c in range(channels):
            bmagic, base, width, flags, reserved = struct.unpack_from('<IihHI', data, at)
            assert bmagic == 0x3E9A0C16 and reserved == 0, 'block head'
            assert flags == (2 if is_float else 0), 'flags'
            payload = data[at + 16: at + 16 + 64 * abs(width)]
            assert len(payload) == 64 * abs(width), 'payload'
            counts['raw' if width < 0 else 'packed'] += 1
            if width < 0:
                n = -width // 8
                assert n * 8 == bits, 'raw width'
                xs = []
                for i in range(512):
                    v = int.from_bytes(payload[i * n:(i + 1) * n], 'little', signed=True)
                    xs.append(v)
                assert xs[0] == base, 'raw base'
            else:
                assert 2 <= width <= 31 and width < bits, 'packed width'
                stream = int.from_bytes(payload, 'little')
                xs = [base]
                for k in range(511):
                    d = (stream >> (k * width)) & ((1 << width) - 1)
                    if d & (1 << (width - 1)):
                        d -= 1 << width
                    xs.append(s32(xs[-1] + d))
            out[c].extend(xs)
            at += 16 + 64 * abs(width)
        assert r + 1 == rows or at == data_at + table[r + 1], 'row size'

    with open(target, 'wb') as f:
        for i in range(frames):
            for c in range(channels):
                f.write(struct.pack('<i', out[c][i]))


for i in range(1, len(sys.argv), 2):
    decode(sys.argv[i], sys.argv[i + 1])
print(counts['packed'], counts['raw'])
