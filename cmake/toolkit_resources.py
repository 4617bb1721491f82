#!/usr/bin/env python3
"""Compiles the toolkit's resources from their text form into the records the
program embeds (cmake/ZantrelToolkitResources.cmake runs it at build time).

    toolkit_resources.py form <form.txt> <out>
    toolkit_resources.py picturemap <map.txt> <out>
    toolkit_resources.py fontmap <map.txt> <out>
    toolkit_resources.py files <picturemap|fontmap> <map.txt>

`files` prints, one per line, "<type>|<resource name>|<path>" for every
picture or face file a map names: the resources CMake embeds beside the map.

Text form: one statement per line, words split as a shell would (quotes,
backslash escapes), "#" starts a comment. Numbers are decimal or 0x hex.

Form:
    version 6
    size <width> <height>
    resizable <value 1> <value 2>        (resizable forms only)
    background <mode> <colour> <picture id>
    control <class name>
      id <n>
      rect <left> <top> <right> <bottom>
      enabled <0|1>  visible <0|1>  focus <0|1>  cursor <kind>
      hint <key>  anchor <bits>  layer <n>
      part <TAG> <version> <type> <value> ...   (the class's own parts, in
                                                reading order; types u8 i8
                                                u16 i16 u32 i32 f32 f64 string,
                                                and hexstring for a string's
                                                bytes in hex)
      raw <type> <value> ...                    (fields a class reads outside
                                                a part, in order with the
                                                parts; the same types)
    end

Picture map:
    picture <id> <file> [layout=<n>] [frames=<n>] [borders=<flags>]
                        [insets=<top>,<bottom>,<left>,<right>] [transparent=<0|1>]

Font map:
    font <id> <file> [sizes=<px>,...] [style=<a>,<b>] [kind=<n>]
                     [rendering=<0|1>] [colours=<c0>,<c1>,<c2>,<c3>]

Every record is little-endian; the layouts are those the toolkit reads
(ui/toolkit/form.h, control.h, resource_maps.h).
"""

import os
import shlex
import struct
import sys

FORM_VERSION = 6
MAP_VERSION = 1
CONTROL_PART = (b'CTRL', 1)


class Error(Exception):
    pass


def number(text):
    try:
        return int(text, 0)
    except ValueError:
        raise Error('not a number: %r' % text)


def statements(path):
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            try:
                words = shlex.split(line, comments=True)
            except ValueError as e:
                raise Error('%s:%d: %s' % (path, n, e))
            if words:
                yield n, words


def string(text):
    data = text.encode('utf-8')
    return struct.pack('<I', len(data)) + data


def frame(tag, version, payload):
    if len(tag) != 4:
        raise Error('a part tag has four characters: %r' % tag)
    return tag + struct.pack('<II', version, len(payload)) + payload


FIELD_FORMATS = {'u8': '<B', 'i8': '<b', 'u16': '<H', 'i16': '<h', 'u32': '<I', 'i32': '<i', 'f32': '<f'}


def typed_fields(words):
    out = b''
    if len(words) % 2:
        raise Error('part fields come as <type> <value> pairs')
    for kind, value in zip(words[0::2], words[1::2]):
        if kind == 'string':
            out += string(value)
        elif kind == 'hexstring':
            data = bytes.fromhex(value)
            out += struct.pack('<I', len(data)) + data
        elif kind == 'f32':
            out += struct.pack('<f', float(value))
        elif kind == 'f64':
            out += struct.pack('<d', float(value))
        elif kind in FIELD_FORMATS:
            v = number(value)
            if kind.startswith('u') and v < 0:
                raise Error('negative value for %s: %d' % (kind, v))
            out += struct.pack(FIELD_FORMATS[kind], v & 0xFFFFFFFF if kind == 'u32' else v)
        else:
            raise Error('unknown field type %r' % kind)
    return out


class ControlText:
    def __init__(self, class_name):
        self.class_name = class_name
        self.id = 0
        self.rect = (0, 0, 0, 0)
        self.enabled = 1
        self.visible = 1
        self.focus = 0
        self.cursor = 0
        self.hint = ''
        self.anchor = 0
        self.layer = 0
        self.parts = []

    def record(self):
        control = struct.pack('<i4i3Bi', self.id, *self.rect, self.enabled, self.visible, self.focus, self.cursor)
        control += string(self.hint) + struct.pack('<Ii', self.anchor, self.layer)
        body = frame(CONTROL_PART[0], CONTROL_PART[1], control) + b''.join(self.parts)
        return string(self.class_name) + struct.pack('<I', len(body)) + body


def compile_form(path):
    version = FORM_VERSION
    size = (0, 0)
    resizable = None
    background = (0, 0, 0)
    controls = []
    current = None
    for n, words in statements(path):
        key, args = words[0], words[1:]
        try:
            if current is not None:
                if key == 'end':
                    controls.append(current)
                    current = None
                elif key == 'id':
                    current.id = number(args[0])
                elif key == 'rect':
                    current.rect = tuple(number(a) for a in args[:4])
                    if len(current.rect) != 4:
                        raise Error('rect takes four numbers')
                elif key in ('enabled', 'visible', 'focus', 'cursor', 'anchor', 'layer'):
                    setattr(current, key, number(args[0]))
                elif key == 'hint':
                    current.hint = args[0]
                elif key == 'part':
                    current.parts.append(frame(args[0].encode('ascii'), number(args[1]), typed_fields(args[2:])))
                elif key == 'raw':
                    current.parts.append(typed_fields(args))
                else:
                    raise Error('unknown control statement %r' % key)
            elif key == 'version':
                version = number(args[0])
            elif key == 'size':
                size = (number(args[0]), number(args[1]))
            elif key == 'resizable':
                resizable = (number(args[0]), number(args[1]))
            elif key == 'background':
                background = (number(args[0]), number(args[1]) & 0xFFFFFFFF, number(args[2]))
            elif key == 'control':
                current = ControlText(args[0])
            else:
                raise Error('unknown form statement %r' % key)
        except (IndexError, struct.error) as e:
            raise Error('%s:%d: %s: %s' % (path, n, key, e or 'missing value'))
        except Error as e:
            raise Error('%s:%d: %s' % (path, n, e))
    if current is not None:
        raise Error('%s: control %s has no end' % (path, current.class_name))
    out = struct.pack('<Iii', version, *size)
    if resizable:
        out += struct.pack('<Bii', 1, *resizable)
    else:
        out += struct.pack('<B', 0)
    out += struct.pack('<BIi', *background)
    out += struct.pack('<I', len(controls)) + b''.join(c.record() for c in controls)
    return out


def options(words, allowed):
    found = {}
    for word in words:
        key, sep, value = word.partition('=')
        if not sep or key not in allowed:
            raise Error('unknown option %r' % word)
        found[key] = [number(v) for v in value.split(',')]
    return found


def resource_name(path):
    return os.path.basename(path).upper()


def map_entries(kind, path):
    """(id, file path, options) per statement, files resolved beside the map."""
    keyword = {'picturemap': 'picture', 'fontmap': 'font'}[kind]
    allowed = {'picturemap': ('layout', 'frames', 'borders', 'insets', 'transparent'),
               'fontmap': ('sizes', 'style', 'kind', 'rendering', 'colours')}[kind]
    folder = os.path.dirname(os.path.abspath(path))
    entries = []
    names = {}
    for n, words in statements(path):
        try:
            if words[0] != keyword or len(words) < 3:
                raise Error('expected "%s <id> <file> [options]"' % keyword)
            file = os.path.normpath(os.path.join(folder, words[2]))
            name = resource_name(file)
            if names.setdefault(name, file) != file:
                raise Error('%s and %s share the resource name %s' % (names[name], file, name))
            entries.append((number(words[1]), file, options(words[3:], allowed)))
        except Error as e:
            raise Error('%s:%d: %s' % (path, n, e))
    ids = [e[0] for e in entries]
    if len(set(ids)) != len(ids):
        raise Error('%s: an id is given twice' % path)
    return sorted(entries)


def one(values, default, count=1):
    if values is None:
        return default
    if len(values) != count:
        raise Error('expected %d value(s), got %d' % (count, len(values)))
    return values if count > 1 else values[0]


def compile_picture_map(path):
    entries = map_entries('picturemap', path)
    out = struct.pack('<II', MAP_VERSION, len(entries))
    for ident, file, o in entries:
        insets = one(o.get('insets'), [0, 0, 0, 0], 4)
        properties = struct.pack('<IBiii4i', 1, one(o.get('transparent'), 0), one(o.get('layout'), 1),
                                 one(o.get('frames'), 0), one(o.get('borders'), 0), *insets)
        out += struct.pack('<I', ident) + string(resource_name(file)) + properties
    return out


def compile_font_map(path):
    entries = map_entries('fontmap', path)
    out = struct.pack('<II', MAP_VERSION, len(entries))
    for ident, file, o in entries:
        sizes = o.get('sizes', [12])
        colours = [c & 0xFFFFFFFF for c in one(o.get('colours'), [0xFF000000, 0xFFFFFFFF, 0xFF3874D8, 0], 4)]
        out += struct.pack('<I', ident) + string(resource_name(file))
        out += struct.pack('<I%di' % len(sizes), len(sizes), *sizes)
        out += struct.pack('<2iiB4I', *one(o.get('style'), [0, 0], 2), one(o.get('kind'), 0),
                           one(o.get('rendering'), 1), *colours)
    return out


def main(argv):
    if len(argv) == 4 and argv[1] == 'files':
        resource_type = {'picturemap': 'PICTURE', 'fontmap': 'TTFd'}[argv[2]]
        for _, file, _ in map_entries(argv[2], argv[3]):
            print('%s|%s|%s' % (resource_type, resource_name(file), file))
        return 0
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    compile_one = {'form': compile_form, 'picturemap': compile_picture_map, 'fontmap': compile_font_map}[argv[1]]
    data = compile_one(argv[2])
    temporary = argv[3] + '.tmp'
    with open(temporary, 'wb') as f:
        f.write(data)
    os.replace(temporary, argv[3])
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv))
    except (Error, OSError, KeyError) as e:
        sys.stderr.write('toolkit_resources.py: %s\n' % e)
        sys.exit(1)
