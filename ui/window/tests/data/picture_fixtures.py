#!/usr/bin/python3
# Writes the picture loading fixtures into a folder and prints, for each
# fixture Pillow can read, one line "name width height rgba-hex": Pillow's
# decoding of the same bytes, the oracle the loaders are checked against.
#
#   picture_fixtures.py <folder>
#
# PNG and Targa files are built here from their byte layouts (struct, zlib);
# JPEG files come from ImageMagick's convert and Pillow, and their markers
# are rearranged here.
import io
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image

out = sys.argv[1]
ICC = '/usr/share/color/icc/ghostscript/'


def write(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


# --- PNG ----------------------------------------------------------------------

def chunk(kind, payload):
    return struct.pack('>I', len(payload)) + kind + payload + struct.pack('>I', zlib.crc32(kind + payload))


def png(width, height, depth, colour, rows, extra=b''):
    header = struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, 0)
    raw = b''.join(b'\0' + row for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + extra + chunk(b'IDAT', zlib.compress(raw)) +
            chunk(b'IEND', b''))


# 4 x 2 palette picture, entries 0 (clear), 1 (half), 2 and 3 (opaque).
palette = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30])
write('palette_trns.png', png(4, 2, 8, 3, [bytes([0, 1, 2, 3]), bytes([3, 2, 1, 0])],
                              chunk(b'PLTE', palette) + chunk(b'tRNS', bytes([0, 128]))))
# The same palette fully opaque: nothing to detect.
write('palette_opaque.png', png(4, 2, 8, 3, [bytes([0, 1, 2, 3]), bytes([3, 2, 1, 0])], chunk(b'PLTE', palette)))
# 3 x 2 grey at 16 bits.
grey16 = [0x1234, 0xFFFF, 0x0000, 0x80FF, 0x7F00, 0x00FF]
write('grey16.png', png(3, 2, 16, 0, [struct.pack('>3H', *grey16[:3]), struct.pack('>3H', *grey16[3:])]))
# RGB whose tRNS colour becomes clear.
write('rgb_trns.png', png(2, 1, 8, 2, [bytes([1, 2, 3, 200, 100, 50])], chunk(b'tRNS', struct.pack('>3H', 1, 2, 3))))
# An interlaced RGBA picture, by ImageMagick.
subprocess.run(['convert', '-size', '9x7', 'gradient:#ff000080-#0000ffff', '-interlace', 'PNG',
                'PNG32:' + os.path.join(out, 'interlaced.png')], check=True)

# --- JPEG ---------------------------------------------------------------------

def segments(data):
    # (marker, payload) up to the start of scan, then the rest.
    assert data[:2] == b'\xff\xd8'
    parts = []
    i = 2
    while True:
        marker = data[i + 1]
        length = struct.unpack('>H', data[i + 2:i + 4])[0]
        parts.append((marker, data[i + 4:i + 2 + length]))
        i += 2 + length
        if marker == 0xDA:
            return parts, data[i:]


def join(parts, rest):
    return b'\xff\xd8' + b''.join(bytes([0xFF, m]) + struct.pack('>H', len(p) + 2) + p for m, p in parts) + rest


def icc_markers(profile, order=None, drop=None):
    size = 65519
    pieces = [profile[i:i + size] for i in range(0, len(profile), size)]
    total = len(pieces)
    numbered = [(n + 1, p) for n, p in enumerate(pieces)]
    if order:
        numbered = [numbered[n - 1] for n in order]
    return [(0xE2, b'ICC_PROFILE\0' + bytes([n, total]) + p) for n, p in numbered if n != drop]


cmyk_profile = open(ICC + 'default_cmyk.icc', 'rb').read()
subprocess.run(['convert', '-size', '16x8', 'gradient:#ff8000-#2040c0', '-quality', '95',
                os.path.join(out, 'base.jpg')], check=True)
base = open(os.path.join(out, 'base.jpg'), 'rb').read()
os.remove(os.path.join(out, 'base.jpg'))
parts, rest = segments(base)
plain = [(m, p) for m, p in parts if m != 0xE0]
# YCbCr (JFIF) carrying a CMYK profile: the profile is not used.
write('ycbcr_profile.jpg', join(parts[:1] + icc_markers(cmyk_profile) + parts[1:], rest))
# The same scan stored as RGB (an Adobe marker with transform 0, no JFIF).
adobe_rgb = (0xEE, b'Adobe' + struct.pack('>HHHB', 100, 0, 0, 0))
write('rgb.jpg', join([adobe_rgb] + plain, rest))
write('rgb_cmyk_profile.jpg', join([adobe_rgb] + icc_markers(cmyk_profile) + plain, rest))
write('rgb_profile_312.jpg', join([adobe_rgb] + icc_markers(cmyk_profile, order=[3, 1, 2]) + plain, rest))
write('rgb_profile_no2.jpg', join([adobe_rgb] + icc_markers(cmyk_profile, drop=2) + plain, rest))
# An RGB file whose profile is a real conversion (Adobe RGB to sRGB).
write('rgb_a98.jpg', join([adobe_rgb] + icc_markers(open(ICC + 'a98.icc', 'rb').read()) + plain, rest))
# Grey, by ImageMagick.
subprocess.run(['convert', '-size', '5x4', 'gradient:white-black', '-colorspace', 'Gray',
                os.path.join(out, 'grey.jpg')], check=True)
# CMYK with Pillow's Adobe marker (transform 0), and the same without it.
cmyk = Image.new('CMYK', (8, 4))
cmyk.putdata([(i * 30 % 256, 255 - i * 7, (i * 50) % 256, i * 8) for i in range(32)])
buffer = io.BytesIO()
cmyk.save(buffer, 'JPEG', quality=100)
write('cmyk_adobe.jpg', buffer.getvalue())
parts, rest = segments(buffer.getvalue())
write('cmyk_plain.jpg', join([(m, p) for m, p in parts if m != 0xEE], rest))

# --- Targa --------------------------------------------------------------------

def tga(kind, width, height, depth, descriptor, data, ident=b'', colour_map=None):
    map_type, map_length, map_size, map_bytes = (0, 0, 0, b'')
    if colour_map:
        map_type, map_length, map_size, map_bytes = 1, len(colour_map) // 3, 24, colour_map
    return (struct.pack('<BBBHHBHHHHBB', len(ident), map_type, kind, 0, map_length, map_size, 0, 0, width, height,
                        depth, descriptor) + ident + map_bytes + data)


# 16 bits, stored bottom-up: the first stored row is the picture's last.
write('tga16.tga', tga(2, 2, 2, 16, 0, struct.pack('<4H', 0x7FFF, 0x0000, 0x7C00, 0x001F)))
# 24 bits in a type-10 file (read raw), with an ID field and a colour map to
# skip, top-down.
write('tga24.tga', tga(10, 3, 1, 24, 0x20, bytes([1, 2, 3, 4, 5, 6, 7, 8, 9]), ident=b'zantrel',
                       colour_map=bytes(range(12))))
# 32-bit run-length, bottom-up: a literal pair, then a run whose last copies
# lie past the last pixel.
write('tga32rle.tga', tga(10, 2, 2, 32, 8, bytes([1]) + struct.pack('<2I', 0x80102030, 0xFF405060) +
                          bytes([0x80 + 9]) + struct.pack('<I', 0xFF0A0B0C)))
# 32 bits raw, top-down.
write('tga32.tga', tga(2, 2, 1, 32, 0x28, struct.pack('<2I', 0x11223344, 0xFF556677)))
# Big-endian: the header's fields and the one pixel's bytes come swapped.
write('tga32_be.tga', struct.pack('>BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 32, 0x20) +
      struct.pack('<I', 0x11223344))
# A header asking for 4000 x 4000 with a few bytes behind it.
write('tga_short.tga', tga(2, 4000, 4000, 32, 0x20, bytes(16)))

# --- Oracle -------------------------------------------------------------------

for name in sorted(os.listdir(out)):
    if not name.endswith(('.png', '.jpg')):
        continue
    with Image.open(os.path.join(out, name)) as image:
        if image.mode in ('I', 'I;16'):
            # 16-bit grey: the high byte of each value, as an 8-bit decoder
            # keeps it.
            values = [v >> 8 for v in image.getdata()]
            pixels = b''.join(bytes([v, v, v, 255]) for v in values)
        elif image.mode == 'CMYK':
            pixels = b''.join(bytes(p) for p in image.getdata())
        else:
            pixels = image.convert('RGBA').tobytes()
        print(name, image.width, image.height, image.mode, pixels.hex())
