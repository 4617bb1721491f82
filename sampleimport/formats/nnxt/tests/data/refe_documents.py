#!/usr/bin/env python3
"""Documents holding one sample reference chunk ("REFE"), built with struct
from the chunk's layout: big-endian integers, texts as a length and one byte
per character, records of a five-byte header (0xBC, a, version, c, 0) and a
presence byte. Each document: "RDOC", its length less 8, eight bytes, the
value 1000 at 16, four bytes, the chunk at 24, then "TAIL" and four bytes.
Prints one line per document: its name, the chunk's position, the hex."""
import struct


def text(s):
    b = s.encode('latin-1')
    return struct.pack('>I', len(b)) + b


def header(a, version, c):
    return bytes([0xBC, a, version, c, 0])


def relative(version, levels, parts, extra=0x77):
    body = header(1, version, 0)
    if parts is None:
        return body + b'\0'
    body += b'\1' + struct.pack('>II', levels, len(parts)) + b''.join(text(p) for p in parts)
    return body + (bytes([extra]) if version >= 5 else b'')


def database(version, name, parts, extra=0x66):
    body = header(1, version, 0)
    if parts is None:
        return body + b'\0'
    body += b'\1' + text(name) + struct.pack('>I', len(parts)) + b''.join(text(p) for p in parts)
    return body + (bytes([extra]) if version >= 5 else b'')


def absolute(version, volume_text, kind, parts, block=b'abc'):
    body = header(1, version, 0)
    if parts is None:
        return body + b'\0'
    body += b'\1' + text(volume_text) + bytes([kind]) + struct.pack('>I', len(parts))
    body += b''.join(text(p) for p in parts) + b'\x55'
    if version >= 8:
        body += struct.pack('>I', len(block)) + block + b'wxyz'
    if version >= 9:
        body += b'\x44'
    return body


def chunk(records, file_name, database_name, text3, text4):
    body = header(1, 1, 0) + records + text(file_name) + text(database_name) + text(text3) + b'\x0d' + text(text4)
    whole = b'REFE' + struct.pack('>I', len(body)) + body
    return whole + (b'\0' if len(whole) % 2 else b'')


def document(refe):
    rest = b'\0' * 8 + struct.pack('>I', 1000) + b'\xAA' * 4 + refe + b'TAIL\1\2\3\4'
    return b'RDOC' + struct.pack('>I', len(rest)) + rest


CASES = {
    # Version 4 records: two parent levels, a folder and a file.
    'relative4': chunk(relative(4, 2, ['folder', 'file.wav']) + database(4, '', None) + absolute(4, '', 0, None),
                       'file.wav', '', 'third', 'fourth'),
    # Version 5 relative and database records, a version 8 absolute path.
    'all8': chunk(relative(5, 1, ['Drums', 'kick.wav']) + database(5, 'Factory', ['Drums', 'Kick'])
                  + absolute(8, 'vt', 3, ['Workstation', 'Data (D:)', 'Samples', 'kick.wav']),
                  'kick.wav', 'Factory', 'third', 'fourth'),
    # A version 9 absolute path of this system alone.
    'posix9': chunk(relative(9, 0, None) + database(9, '', None)
                    + absolute(9, '', 20, ['Workstation', 'Root (/)', 'docs', 'sub', 'x.wav']),
                    'x.wav', '', '', ''),
    # No paths at all.
    'none': chunk(relative(1, 0, None) + database(2, '', None) + absolute(4, '', 0, None), 'lost.wav', '', '', ''),
    # Written in the form this system writes: rebuilt byte for byte.
    'own9': chunk(relative(5, 2, ['folder', 'file.wav'], 0x11) + database(5, 'Factory', ['A', 'B'], 0x22)
                  + absolute(9, 'volume', 7, ['My Computer', 'Local Disk (E:)', 'Kits', 'file.wav'], b'\1\2\3\4\5'),
                  'file.wav', 'Factory', 'kept three', 'kept four'),
}

for name, refe in CASES.items():
    print(name, 24, document(refe).hex())
