#!/usr/bin/env python3
"""Writes a shell link (".lnk") laid out field by field from the published
binary format with python's struct, as another program would write it: the
76-byte header, an item id list, the link information with its volume and
local base path, the counted strings and an extra data block before the
terminal block.

    make_shell_link.py OUT TARGET DESCRIPTION [ansi]

With "ansi" the link information has the short header (code-page strings
only, Windows-1252) and the strings are in the code page; otherwise the
long header adds the UTF-16 forms and the strings are UTF-16.
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, IS_UNICODE = 1, 2, 4, 8, 0x10, 0x80
LINK_CLSID = bytes.fromhex('0114020000000000c000000000000046')


def counted(text, unicode):
    if unicode:
        return struct.pack('<H', len(text.encode('utf-16-le')) // 2) + text.encode('utf-16-le')
    return struct.pack('<H', len(text.encode('cp1252'))) + text.encode('cp1252')


def link_info(target, unicode):
    header_size = 0x24 if unicode else 0x1C
    label = b'Data\0'
    volume = struct.pack('<IIII', 16 + len(label), 3, 0x5EED, 16) + label
    base = target.encode('cp1252', 'replace') + b'\0'
    suffix = b'\0'
    volume_at = header_size
    base_at = volume_at + len(volume)
    suffix_at = base_at + len(base)
    body = volume + base + suffix
    offsets = [volume_at, base_at, 0, suffix_at]
    if unicode:
        wide_base = target.encode('utf-16-le') + b'\0\0'
        wide_base_at = suffix_at + len(suffix)
        wide_suffix_at = wide_base_at + len(wide_base)
        body += wide_base + b'\0\0'
        offsets += [wide_base_at, wide_suffix_at]
    size = header_size + len(body)
    return struct.pack('<III', size, header_size, 1) + struct.pack('<%dI' % len(offsets), *offsets) + body


def shell_link(target, description, unicode):
    flags = HAS_ID_LIST | HAS_LINK_INFO | HAS_NAME | HAS_RELATIVE_PATH | HAS_WORKING_DIR
    if unicode:
        flags |= IS_UNICODE
    header = struct.pack('<I16sIIQQQIIIHHII', 0x4C, LINK_CLSID, flags, 0x20,
                         0x01D9000000000000, 0x01D9000000000000, 0x01D9000000000000, 4096, 0, 1, 0, 0, 0, 0)
    # One item (a root folder's class id item) and the terminal id.
    item = struct.pack('<HBB16s', 20, 0x1F, 0x50, bytes(range(16)))
    id_list = item + b'\0\0'
    out = header + struct.pack('<H', len(id_list)) + id_list + link_info(target, unicode)
    out += counted(description, unicode) + counted('..\\elsewhere', unicode) + counted('C:\\work', unicode)
    # A special-folder block, then the terminal block.
    out += struct.pack('<IIII', 16, 0xA0000005, 0x26, 0x14) + b'\0\0\0\0'
    return out


if __name__ == '__main__':
    out, target, description = sys.argv[1:4]
    unicode = len(sys.argv) < 5 or sys.argv[4] != 'ansi'
    with open(out, 'wb') as f:
        f.write(shell_link(target, description, unicode))
