#!/usr/bin/env python3
"""Writes a small 64-bit PE file whose version resource holds a given file
version, laid out by hand with struct so that the reader is checked against
bytes it did not write.

make_pe.py OUT VERSION [KIND]
KIND: good (default), truncated (cut inside the resource tree), loop (the
name level points back at the root), range (the data entry points past every
section), count (the root claims 65535 entries and holds no version type).
"""
import struct
import sys

SECTION_RVA = 0x1000
RAW_AT = 0x200


def version_block(version):
    ms = (version[0] << 16) | version[1]
    ls = (version[2] << 16) | version[3]
    fixed = struct.pack('<13I', 0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x00040004, 1, 0, 0, 0)
    key = 'VS_VERSION_INFO\0'.encode('utf-16-le')
    head_len = 6 + len(key)
    pad = (4 - head_len % 4) % 4
    body = key + b'\0' * pad + fixed
    return struct.pack('<HHH', 6 + len(body), len(fixed), 0) + body


def directory(entries):
    out = struct.pack('<IIHHHH', 0, 0, 0, 0, 0, len(entries))
    for ident, offset in entries:
        out += struct.pack('<II', ident, offset)
    return out


def resources(version, kind):
    sub = 0x80000000
    root = directory([(3 if kind == 'count' else 16, sub | 0x18)])
    names = directory([(1, sub | (0x00 if kind == 'loop' else 0x30))])
    langs = directory([(0x409, 0x48)])
    block = version_block(version)
    data_rva = 0x7FFF0000 if kind == 'range' else SECTION_RVA + 0x58
    data = struct.pack('<IIII', data_rva, len(block), 0, 0)
    tree = root + names + langs + data
    assert len(tree) == 0x58
    if kind == 'count':
        tree = struct.pack('<IIHHHH', 0, 0, 0, 0, 0, 0xFFFF) + tree[16:]
    return tree + block


def pe(version, kind):
    rsrc = resources(version, kind)
    raw_size = (len(rsrc) + 0x1FF) & ~0x1FF
    dos = b'MZ' + b'\0' * 0x3A + struct.pack('<I', 0x40)
    coff = b'PE\0\0' + struct.pack('<HHIIIHH', 0x8664, 1, 0, 0, 0, 240, 0x2022)
    optional = struct.pack('<HBBIIIII', 0x20B, 14, 0, 0, raw_size, 0, 0, 0)
    optional += struct.pack('<QII', 0x180000000, 0x1000, 0x200)
    optional += struct.pack('<HHHHHHI', 6, 0, 0, 0, 6, 0, 0)
    optional += struct.pack('<IIIHH', SECTION_RVA + raw_size, RAW_AT, 0, 2, 0x160)
    optional += struct.pack('<QQQQII', 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    dirs = [(0, 0)] * 16
    dirs[2] = (SECTION_RVA, len(rsrc))
    for rva, size in dirs:
        optional += struct.pack('<II', rva, size)
    assert len(optional) == 240
    section = struct.pack('<8sIIIIIIHHI', b'.rsrc', len(rsrc), SECTION_RVA, raw_size, RAW_AT, 0, 0, 0, 0, 0x40000040)
    head = dos + coff + optional + section
    image = head + b'\0' * (RAW_AT - len(head)) + rsrc + b'\0' * (raw_size - len(rsrc))
    if kind == 'truncated':
        image = image[:RAW_AT + 0x40]
    return image


def main():
    out, text = sys.argv[1], sys.argv[2]
    kind = sys.argv[3] if len(sys.argv) > 3 else 'good'
    version = [int(p) for p in text.split('.')]
    with open(out, 'wb') as f:
        f.write(pe(version, kind))


if __name__ == '__main__':
    main()
