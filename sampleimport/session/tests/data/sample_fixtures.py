#!/usr/bin/env python3
"""Writes the sample files of the sample-file converter tests with struct
alone, from the formats' byte layouts, so that the converter's reader is
checked against files it did not make.

    sample_fixtures.py <kind> <output> [arguments] [-- <kind> <output> [arguments]] ...

Several files in one run keep the tests quick where starting python is slow.

The audio of every kind is the same 16-bit ramp: frame i holds
(i * 37) % 65536 as a signed value. Kinds:
    acid <frames> <tempo> <start,start,...>   ACID WAV with "acid" and "strc"
    smpl <frames> <root key>                   WAV with a "smpl" root key
    raw <frames>                               WAV (written without extension by the test)
    snd <frames> <rate>                        MPC ".snd" (version 4)
    akai <frames> <rate>                       Akai S1000 ".s"
    ksf <frames> <rate>                        Korg ".ksf" (big-endian data)
    ksflink <name>                             Korg ".ksf" link naming another file
"""
import struct
import sys


def ramp(frames, big_endian=False):
    fmt = ">h" if big_endian else "<h"
    out = bytearray()
    for i in range(frames):
        value = (i * 37) % 65536
        out += struct.pack(fmt, value - 65536 if value >= 32768 else value)
    return bytes(out)


def chunk(tag, payload, big_endian=False):
    size = struct.pack(">I" if big_endian else "<I", len(payload))
    pad = b"\0" if (len(payload) % 2 and not big_endian) else b""
    return tag + size + payload + pad


def wav(frames, rate=44100, extra=b""):
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + chunk(b"fmt ", fmt) + extra + chunk(b"data", ramp(frames))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def acid(frames, tempo, starts):
    # flags, root note, pad, unknown float, beats, meter denominator,
    # meter numerator, tempo
    acid_payload = struct.pack("<IHHfIHHf", 0, 60, 0, 0.0, 4, 4, 4, tempo)
    strc = bytearray(36 + 32 * (len(starts) + 1))
    struct.pack_into("<I", strc, 4, len(starts))
    for k, start in enumerate(starts):
        struct.pack_into("<I", strc, 36 + 32 * k, start)
        struct.pack_into("<I", strc, 68 + 32 * k, starts[k + 1] if k + 1 < len(starts) else 0)
    return wav(frames, extra=chunk(b"acid", acid_payload) + chunk(b"strc", bytes(strc)))


def smpl(frames, root):
    payload = struct.pack("<9I", 0, 0, 22676, root, 0, 0, 0, 0, 0)
    return wav(frames, extra=chunk(b"smpl", payload))


def snd(frames, rate):
    header = bytearray(42)
    header[0] = 1
    header[1] = 4
    header[2:18] = b"RAMP".ljust(16, b" ")
    header[21] = 0  # mono
    struct.pack_into("<III", header, 22, 0, frames, frames)
    struct.pack_into("<IBBH", header, 34, 0, 0, 4, rate)
    return bytes(header) + ramp(frames)


def akai(frames, rate):
    header = bytearray(150)
    header[0] = 3
    header[2] = 60
    header[3:15] = bytes([10] * 12)  # Akai characters for spaces
    struct.pack_into("<I", header, 26, frames)
    struct.pack_into("<I", header, 34, frames)
    struct.pack_into("<I", header, 38, frames)
    struct.pack_into("<H", header, 138, rate)
    return bytes(header) + ramp(frames)


def smp1():
    payload = bytearray(32)
    payload[0:16] = b"RAMP".ljust(16, b" ")
    return chunk(b"SMP1", bytes(payload), big_endian=True)


def ksf(frames, rate):
    # rate, attributes (0x80: no loop), tune, bits, frames, then the data
    head = struct.pack(">IBbBBI", rate, 0x80, 0, 16, 0, frames)
    return smp1() + chunk(b"SMD1", head + ramp(frames, big_endian=True), big_endian=True)


def ksflink(name):
    return smp1() + chunk(b"SMF1", name.encode("latin-1").ljust(12, b"\0")[:12], big_endian=True)


def write(kind, output, args):
    if kind == "acid":
        data = acid(int(args[0]), float(args[1]), [int(s) for s in args[2].split(",")])
    elif kind == "smpl":
        data = smpl(int(args[0]), int(args[1]))
    elif kind == "raw":
        data = wav(int(args[0]))
    elif kind == "snd":
        data = snd(int(args[0]), int(args[1]))
    elif kind == "akai":
        data = akai(int(args[0]), int(args[1]))
    elif kind == "ksf":
        data = ksf(int(args[0]), int(args[1]))
    elif kind == "ksflink":
        data = ksflink(args[0])
    else:
        sys.exit("unknown kind " + kind)
    with open(output, "wb") as f:
        f.write(data)


def main():
    words = []
    for word in sys.argv[1:] + ["--"]:
        if word == "--":
            if words:
                write(words[0], words[1], words[2:])
            words = []
        else:
            words.append(word)


if __name__ == "__main__":
    main()
