"""Patch files and sound-info blocks built from their byte layout alone, as
an outside view of what the inspection reads and the rewrite writes.

A header is a zero buffer of 36, 170 or 222 bytes with fields packed at
their offsets, in one byte order for the whole header ("<" or ">")."""
import struct

MAGIC = 0xB00EE1AE


def header(size, order, fields):
    """fields: (offset, format, value); format "I", "H", "Q" or "s" (bytes)."""
    out = bytearray(size)
    for offset, fmt, value in fields:
        if fmt == "s":
            out[offset:offset + len(value)] = value
        else:
            struct.pack_into(order + fmt, out, offset, value)
    return bytes(out)


def block(document, order="<"):
    return struct.pack(order + "IHHI", MAGIC, 0x0101, 12, len(document)) + document


def write(path, *parts):
    with open(path, "wb") as f:
        for part in parts:
            f.write(part)


def blocks_in(data):
    """Offsets of every block head (little-endian magic) in the bytes."""
    needle = struct.pack("<I", MAGIC)
    found, at = [], data.find(needle)
    while at >= 0:
        found.append(at)
        at = data.find(needle, at + 1)
    return found
