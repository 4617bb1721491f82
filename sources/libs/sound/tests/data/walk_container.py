#!/usr/bin/env python3
"""Walks a sound-container stream with struct and checks every size field.

An item record is a 40-byte head (u64 size, u32 1, u32 magic b'hsvq', u32 1,
u32 0, 16-byte uuid), the item's frame and its child list (u32 1, u32 count,
then per child u32 key, u32 tag, u32 type and the child's record). A frame is
a 20-byte head (u64 size, u32 tag, u32 type, u32 version) followed directly
by its base kind's frame, down to the plain item's 24-byte frame. Subtree
frames (types 115 and 117) hold the hidden root's record after their packed
byte when it is 0, or two u32 sizes and the packed bytes when it is 1.

Prints one line per record ("depth type size") and "ok <records>" at the end;
exits 1 with a message at the first size that does not add up.
"""
import struct
import sys

QVSD = 0x51565344
MAGIC = 0x71767368


class Bad(Exception):
    pass


def frame(data, at, end):
    """Checks the frame at `at`; returns (types outermost first, frame end)."""
    if at + 20 > end:
        raise Bad(f"frame head at {at} runs past {end}")
    size, tag, typ, version = struct.unpack_from('<QIII', data, at)
    if size < 20 or at + size > end:
        raise Bad(f"frame at {at}: size {size} outside its enclosure ending at {end}")
    if version != 1:
        raise Bad(f"frame at {at}: version {version}")
    if tag == QVSD and typ == 1:
        if size != 24 or struct.unpack_from('<I', data, at + 20)[0] != 1:
            raise Bad(f"plain frame at {at}: size {size}")
        return [typ], at + size
    inner, inner_end = frame(data, at + 20, at + size)
    own = inner_end
    if struct.unpack_from('<I', data, own)[0] != 1:
        raise Bad(f"frame at {at}: ownVersion")
    if tag == QVSD and typ in (115, 117):
        base_types = [typ] + inner
        if typ == 115:
            packed = data[own + 4]
            if packed == 0:
                hidden_end = record(data, own + 5, at + size, depth=None)
                if hidden_end != at + size:
                    raise Bad(f"subtree frame at {at}: hidden record ends at {hidden_end}, frame at {at + size}")
            else:
                unpacked, packed_size = struct.unpack_from('<II', data, own + 5)
                if own + 13 + packed_size != at + size:
                    raise Bad(f"subtree frame at {at}: packed bytes {packed_size} do not fill the frame")
                if unpacked < 72:
                    raise Bad(f"subtree frame at {at}: unpacked size {unpacked}")
        return base_types, at + size
    return [typ] + inner, at + size


RECORDS = []


def record(data, at, end, depth=0):
    if at + 40 > end:
        raise Bad(f"record head at {at} runs past {end}")
    size, w1, magic, w2, w3 = struct.unpack_from('<QIIII', data, at)
    if magic != MAGIC or (w1, w2, w3) != (1, 1, 0):
        raise Bad(f"record at {at}: head words {w1} {magic:#x} {w2} {w3}")
    if size < 72 or at + size > end:
        raise Bad(f"record at {at}: size {size} outside its enclosure ending at {end}")
    types, frame_end = frame(data, at + 40, at + size)
    RECORDS.append((depth, types[0], size))
    version, count = struct.unpack_from('<II', data, frame_end)
    if version != 1:
        raise Bad(f"child list at {frame_end}: version {version}")
    pos = frame_end + 8
    for _ in range(count):
        key, tag, typ = struct.unpack_from('<III', data, pos)
        pos = record(data, pos + 12, at + size, None if depth is None else depth + 1)
    if pos != at + size:
        raise Bad(f"record at {at}: children end at {pos}, size says {at + size}")
    return pos


def main():
    data = open(sys.argv[1], 'rb').read()
    try:
        end = record(data, 0, len(data))
        if end != len(data):
            raise Bad(f"stream has {len(data) - end} bytes after the root record")
    except (Bad, struct.error, IndexError) as e:
        print(f"bad: {e}")
        return 1
    for depth, typ, size in RECORDS:
        print(f"{'h' if depth is None else depth} {typ} {size}")
    print(f"ok {len(RECORDS)}")
    return 0


if __name__ == '__main__':
    sys.exit(main())
