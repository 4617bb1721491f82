#!/usr/bin/env python3
"""Writes a container file whose descriptive metadata block carries a
payload (a product-hint document) and a version text, laid out with struct.

make_monolith.py OUT VERSION PAYLOAD_FILE
"""
import struct
import sys

MARKER = b'/\\ QV FC MTD  /\\'


def monolith(version, payload):
    block = bytearray(256)
    block[0:16] = MARKER
    text = version.encode('utf-16-le')[:64]
    block[66:66 + len(text)] = text
    struct.pack_into('<I', block, 132, 1)             # descriptive block
    struct.pack_into('<I', block, 144, len(payload))  # payload length
    struct.pack_into('<I', block, 148, len(payload))  # bytes that follow the block
    return bytes(block) + payload


def main():
    out, version, payload_file = sys.argv[1:4]
    with open(payload_file, 'rb') as f:
        payload = f.read()
    with open(out, 'wb') as f:
        f.write(monolith(version, payload))


if __name__ == '__main__':
    main()
