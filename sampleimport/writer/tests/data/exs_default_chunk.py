#!/usr/bin/env python3
"""The EXS24 parameter block's built-in default chunk (388 bytes), built with
struct from the block's tables: header bytes 0, 1, 0, 4, the data size 304,
"SOBT", the name, the position count 100, the 41 default ids and the 90
values (the defaults of the ids, then the further values under id 0), all
big-endian. Printed as hex."""
import struct

DEFAULTS = [
    (7, -4), (8, 0), (3, 2), (4, -1), (10, 0), (5, 64), (20, 0), (72, 0), (73, 0), (44, 0), (243, 0),
    (30, 1000), (29, 0), (75, 100), (46, 0), (90, -60), (89, 0), (60, 0), (61, 98), (62, 0), (64, 0),
    (63, 34), (76, 0), (77, 0), (78, 0), (79, 0), (80, 9), (92, 0), (91, 0), (82, 0), (83, 55), (84, 0),
    (81, 127), (85, 17), (95, 33), (98, 0), (97, 0), (165, 1), (167, 98), (166, -1), (172, 64),
]
FURTHER = [2, -3, -1, 1000, 1000, 6, -12, 1, 0, 346, 4, -16, -3, 15, 15, 1, 8, -11, 1, 0, 7, 8, -3, -1,
           130, 130, 0] + [-1, -1, 0, 0, 0] * 4 + [-1, -1]
assert len(DEFAULTS) == 41 and len(FURTHER) == 49

chunk = bytearray(388)
struct.pack_into('>BBBBI', chunk, 0, 0, 1, 0, 4, 304)
struct.pack_into('>4s64s', chunk, 16, b'SOBT', b'Default Param')
struct.pack_into('>I', chunk, 84, 100)
struct.pack_into('>41B', chunk, 88, *[i for i, _ in DEFAULTS])
struct.pack_into('>90h', chunk, 188, *([v for _, v in DEFAULTS] + FURTHER))
print(chunk.hex())
