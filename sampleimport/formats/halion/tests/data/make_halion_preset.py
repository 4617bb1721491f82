#!/usr/bin/env python3
"""Writes a HALion preset (a VST program file of one opaque chunk) with
struct: "CcnK" at 0, "FPCh" at 8, the plug-in identifier at 16 and the
chunk list from 60, each chunk a tag, a big-endian length and its data.

    make_halion_preset.py OUT SIZE CHUNK ...

SIZE is the file's least length (zeros pad a shorter file's end). Each
CHUNK is "pa" (a program-parameter chunk "HaPa"), "junk" (a chunk of
another tag) or "sm:PATH:NAME:LOW:HIGH:ROOT" (a sample chunk
"HaSm" of the first layout: version code 4110, its texts from +16 and the
zone's fields at fixed places behind them: keys at +686 and +690,
velocities at +694 and +698, the sample end at +656, the root as note
+712 and octave +700, unity volume, centred pan)."""

import struct
import sys


def chunk(tag, payload):
    return tag + struct.pack(">I", len(payload)) + payload


def sample_chunk(path, name, low, high, root):
    texts = path.encode("latin-1") + b"\0" + name.encode("latin-1") + b"\0"
    params = bytearray(1320)
    struct.pack_into(">d", params, 584, 1.0)    # volume
    struct.pack_into(">d", params, 592, 0.5)    # pan
    struct.pack_into(">f", params, 616, 0.5)    # fine tune 0
    struct.pack_into(">d", params, 656, 1000.0)  # sample end
    struct.pack_into(">h", params, 686, low)
    struct.pack_into(">h", params, 690, high)
    struct.pack_into(">h", params, 694, 0)
    struct.pack_into(">h", params, 698, 127)
    struct.pack_into(">i", params, 712, root % 12)
    struct.pack_into(">i", params, 700, 5 - root // 12)
    struct.pack_into(">i", params, 764, 2)      # key tracking on
    body = struct.pack(">I", 4110) + b"\0" * 4 + texts + bytes(params)
    return chunk(b"HaSm", body)


def main():
    out, size, items = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    chunks = b""
    for item in items:
        if item == "pa":
            chunks += chunk(b"HaPa", b"\0" * 64)
        elif item == "junk":
            chunks += chunk(b"Junk", b"\0" * 12)
        else:
            _, path, name, low, high, root = item.split(":")
            chunks += sample_chunk(path, name, int(low), int(high), int(root))
    head = bytearray(60)
    head[0:4] = b"CcnK"
    head[8:12] = b"FPCh"
    head[16:20] = b"VsSS"
    data = bytearray(bytes(head) + chunks)
    if len(data) < size:
        data += b"\0" * (size - len(data))
    struct.pack_into(">I", data, 4, len(data) - 8)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
