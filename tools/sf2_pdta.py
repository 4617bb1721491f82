#!/usr/bin/python3
"""A small reader of a SoundFont 2 file's preset data (the "pdta" list).

It reads the nine "pdta" sub-chunks (preset headers, preset bags, modulators
and generators, instrument headers, instrument bags, modulators and
generators, sample headers) and resolves one preset into its zones: key and
velocity ranges, root key, tuning, sample and loop, as a sampler plays them.

Every count and length comes from the file and is checked against the bytes
left before it is used: a damaged file raises Sf2Error, never reads past the
data and never yields a partial result.

As a program:
    sf2_pdta.py samples FILE.sf2
        one line per sample header: index, name, rate, original pitch,
        correction, start, end, loop start, loop end (tab-separated)
    sf2_pdta.py zones FILE.sf2 [--preset N] [--samples DIR]
        the zone map of preset N (file order, default 0); with --samples, the
        sample column names the file sf2extract wrote for the sample in DIR
    sf2_pdta.py settings FILE.sf2 [--preset N]
        one line per zone of preset N: sample, key range, the volume
        envelope's attack, hold, decay (ms), sustain level and release (ms),
        and the filter cutoff (Hz, "off" when it stands open)
"""

import os
import struct
import sys

# Generator numbers used here.
GEN_START_OFFSET = 0
GEN_END_OFFSET = 1
GEN_STARTLOOP_OFFSET = 2
GEN_ENDLOOP_OFFSET = 3
GEN_START_COARSE_OFFSET = 4
GEN_END_COARSE_OFFSET = 12
GEN_INSTRUMENT = 41
GEN_KEY_RANGE = 43
GEN_VEL_RANGE = 44
GEN_STARTLOOP_COARSE_OFFSET = 45
GEN_ENDLOOP_COARSE_OFFSET = 50
GEN_COARSE_TUNE = 51
GEN_FINE_TUNE = 52
GEN_SAMPLE_ID = 53
GEN_SAMPLE_MODES = 54
GEN_OVERRIDING_ROOT_KEY = 58
GEN_INITIAL_FILTER_FC = 8
GEN_ATTACK_VOL_ENV = 34
GEN_HOLD_VOL_ENV = 35
GEN_DECAY_VOL_ENV = 36
GEN_SUSTAIN_VOL_ENV = 37
GEN_RELEASE_VOL_ENV = 38

# The volume envelope and filter generators a zone's settings report reads,
# with their defaults (timecents, centibels of attenuation, absolute cents).
# Their preset-level values add to the instrument's.
SETTING_DEFAULTS = ((GEN_ATTACK_VOL_ENV, -12000), (GEN_HOLD_VOL_ENV, -12000), (GEN_DECAY_VOL_ENV, -12000),
                    (GEN_SUSTAIN_VOL_ENV, 0), (GEN_RELEASE_VOL_ENV, -12000), (GEN_INITIAL_FILTER_FC, 13500))

# Generators whose preset-level value adds to the instrument's (the tuning
# ones are what a zone map carries).
ADDITIVE_IN_PRESET = (GEN_COARSE_TUNE, GEN_FINE_TUNE)

# Record sizes of the sub-chunks, in the order the format stores them.
RECORDS = (("phdr", 38), ("pbag", 4), ("pmod", 10), ("pgen", 4), ("inst", 22),
           ("ibag", 4), ("imod", 10), ("igen", 4), ("shdr", 46))


class Sf2Error(Exception):
    """The file is not a SoundFont 2 file this reader can resolve."""


class SampleHeader:
    __slots__ = ("index", "name", "start", "end", "loop_start", "loop_end",
                 "rate", "original_pitch", "correction", "link", "kind")


class Zone:
    """One playable zone. Loop points are relative to the sample's start
    (the SoundFont stores them absolute, in the file's sample data); the loop
    end is the first frame after the loop. loop_mode is "off" (loop_start and
    loop_end -1), "continuous", or "release" (loops while the key is held,
    then plays on to the end). The volume envelope's stages are in ms, its
    sustain a level 0 .. 1 (the attenuation's amplitude); cutoff_hz is None
    when the filter stands open (13,500 cents or more), as a player leaves
    it out."""
    __slots__ = ("sample", "low_key", "high_key", "low_vel", "high_vel",
                 "root_key", "tune_cents", "loop_mode", "loop_start", "loop_end", "frames",
                 "attack_ms", "hold_ms", "decay_ms", "sustain", "release_ms", "cutoff_hz")


def _name(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1").rstrip()


def _chunks(data, begin, end, what):
    """Yields (id, body start, body length) of the chunks in data[begin:end]."""
    pos = begin
    while pos < end:
        if end - pos < 8:
            raise Sf2Error("%s: a chunk header is cut off at byte %d" % (what, pos))
        cid, size = struct.unpack_from("<4sI", data, pos)
        body = pos + 8
        if size > end - body:
            raise Sf2Error("%s: chunk %r claims %d bytes, %d are left"
                           % (what, cid.decode("latin-1"), size, end - body))
        yield cid, body, size
        pos = body + size + (size & 1)


class Pdta:
    """The preset data of one SoundFont file."""

    def __init__(self, data):
        if len(data) < 12:
            raise Sf2Error("too short for a RIFF header")
        riff, size, form = struct.unpack_from("<4sI4s", data, 0)
        if riff != b"RIFF" or form != b"sfbk":
            raise Sf2Error("not a SoundFont 2 file (no RIFF sfbk header)")
        if size < 4 or size > len(data) - 8:
            raise Sf2Error("the RIFF header claims %d bytes, %d are there" % (size, len(data) - 8))
        pdta = None
        for cid, body, length in _chunks(data, 12, 8 + size, "RIFF"):
            if cid == b"LIST" and length >= 4 and data[body:body + 4] == b"pdta":
                pdta = (body + 4, body + length)
        if pdta is None:
            raise Sf2Error("no pdta list")
        tables = {}
        for cid, body, length in _chunks(data, pdta[0], pdta[1], "pdta"):
            tables[cid.decode("latin-1")] = (body, length)
        self._records = {}
        for name, record in RECORDS:
            if name not in tables:
                raise Sf2Error("pdta has no %s chunk" % name)
            body, length = tables[name]
            if length % record or length < record:
                raise Sf2Error("%s: %d bytes is not a whole number of %d-byte records"
                               % (name, length, record))
            self._records[name] = [data[body + i:body + i + record] for i in range(0, length, record)]
        self.presets = [self._preset(r) for r in self._records["phdr"][:-1]]
        self.instruments = [(_name(r[0:20]), struct.unpack_from("<H", r, 20)[0])
                            for r in self._records["inst"][:-1]]
        self.samples = [self._sample(i, r) for i, r in enumerate(self._records["shdr"][:-1])]
        self._check_indices()

    @staticmethod
    def _preset(r):
        name = _name(r[0:20])
        program, bank, bag = struct.unpack_from("<HHH", r, 20)
        return (name, program, bank, bag)

    @staticmethod
    def _sample(index, r):
        s = SampleHeader()
        s.index = index
        s.name = _name(r[0:20])
        (s.start, s.end, s.loop_start, s.loop_end, s.rate, s.original_pitch, s.correction,
         s.link, s.kind) = struct.unpack_from("<IIIIIBbHH", r, 20)
        return s

    def _check_indices(self):
        # Each header's bag index runs up to the next one (the terminal
        # record closes the last); each bag's generator index likewise.
        for table, bags, gens in (("phdr", "pbag", "pgen"), ("inst", "ibag", "igen")):
            offset = 24 if table == "phdr" else 20
            starts = [struct.unpack_from("<H", r, offset)[0] for r in self._records[table]]
            if any(b > a for a, b in zip(starts[1:], starts)) or starts[-1] > len(self._records[bags]) - 1:
                raise Sf2Error("%s: bag indices out of order or beyond %s" % (table, bags))
            gen_starts = [struct.unpack_from("<H", r, 0)[0] for r in self._records[bags]]
            if any(b > a for a, b in zip(gen_starts[1:], gen_starts)) or gen_starts[-1] > len(self._records[gens]) - 1:
                raise Sf2Error("%s: generator indices out of order or beyond %s" % (bags, gens))

    def _bag_generators(self, bags, gens, first, last):
        """The generators of bags first .. last-1, one dict per bag."""
        out = []
        for b in range(first, last):
            g0 = struct.unpack_from("<H", self._records[bags][b], 0)[0]
            g1 = struct.unpack_from("<H", self._records[bags][b + 1], 0)[0]
            gen = {}
            for g in range(g0, g1):
                op, amount = struct.unpack_from("<H2s", self._records[gens][g], 0)
                gen[op] = amount
            out.append(gen)
        return out

    def _zones_of(self, table, bags, gens, index, terminal):
        offset = 20 if table == "inst" else 24
        first = struct.unpack_from("<H", self._records[table][index], offset)[0]
        last = struct.unpack_from("<H", self._records[table][index + 1], offset)[0]
        zones = self._bag_generators(bags, gens, first, last)
        # A first zone without the terminal generator is the global zone:
        # its values stand for every zone that does not set its own.
        glob = {}
        if zones and terminal not in zones[0]:
            glob = zones.pop(0)
        return glob, [z for z in zones if terminal in z]

    def preset_zones(self, preset_index=0):
        """The zones preset preset_index (file order) plays, in file order."""
        if not 0 <= preset_index < len(self.presets):
            raise Sf2Error("preset %d does not exist (%d presets)" % (preset_index, len(self.presets)))
        pglobal, pzones = self._zones_of("phdr", "pbag", "pgen", preset_index, GEN_INSTRUMENT)
        result = []
        for pz in pzones:
            pgen = {**pglobal, **pz}
            inst = _u16(pgen[GEN_INSTRUMENT])
            if inst >= len(self.instruments):
                raise Sf2Error("a preset zone names instrument %d of %d" % (inst, len(self.instruments)))
            iglobal, izones = self._zones_of("inst", "ibag", "igen", inst, GEN_SAMPLE_ID)
            for iz in izones:
                zone = self._zone({**iglobal, **iz}, pgen)
                if zone is not None:
                    result.append(zone)
        return result

    def _zone(self, igen, pgen):
        sample_id = _u16(igen[GEN_SAMPLE_ID])
        if sample_id >= len(self.samples):
            raise Sf2Error("a zone names sample %d of %d" % (sample_id, len(self.samples)))
        s = self.samples[sample_id]
        z = Zone()
        z.sample = s
        # The preset zone's ranges narrow the instrument zone's.
        ilo, ihi = _range(igen, GEN_KEY_RANGE)
        plo, phi = _range(pgen, GEN_KEY_RANGE)
        z.low_key, z.high_key = max(ilo, plo), min(ihi, phi)
        ilo, ihi = _range(igen, GEN_VEL_RANGE)
        plo, phi = _range(pgen, GEN_VEL_RANGE)
        z.low_vel, z.high_vel = max(ilo, plo), min(ihi, phi)
        if z.low_key > z.high_key or z.low_vel > z.high_vel:
            return None
        # The root key is the zone's own when it sets one, else the sample's.
        root = _s16(igen[GEN_OVERRIDING_ROOT_KEY]) if GEN_OVERRIDING_ROOT_KEY in igen else -1
        if not 0 <= root <= 127:
            root = s.original_pitch if s.original_pitch <= 127 else 60
        z.root_key = root
        # The zone's coarse and fine tuning add to the sample's own pitch
        # correction, and the preset's tuning adds to both.
        tune = s.correction
        for gen in (igen, pgen):
            tune += 100 * _s16(gen.get(GEN_COARSE_TUNE, b"\0\0")) + _s16(gen.get(GEN_FINE_TUNE, b"\0\0"))
        z.tune_cents = tune
        values = {}
        for op, default in SETTING_DEFAULTS:
            value = _s16(igen[op]) if op in igen else default
            values[op] = value + (_s16(pgen[op]) if op in pgen else 0)
        def ms(op):
            return 1000.0 * 2.0 ** (max(values[op], -12000) / 1200.0)
        z.attack_ms, z.hold_ms, z.decay_ms, z.release_ms = (ms(GEN_ATTACK_VOL_ENV), ms(GEN_HOLD_VOL_ENV),
                                                            ms(GEN_DECAY_VOL_ENV), ms(GEN_RELEASE_VOL_ENV))
        z.sustain = 10.0 ** (-min(max(values[GEN_SUSTAIN_VOL_ENV], 0), 1440) / 200.0)
        fc = min(max(values[GEN_INITIAL_FILTER_FC], 1500), 13500)
        z.cutoff_hz = None if fc >= 13500 else 8.176 * 2.0 ** (fc / 1200.0)
        start = s.start + _offset(igen, GEN_START_OFFSET, GEN_START_COARSE_OFFSET)
        end = s.end + _offset(igen, GEN_END_OFFSET, GEN_END_COARSE_OFFSET)
        if not s.start <= start < end <= s.end:
            raise Sf2Error("zone of sample %r: start/end offsets leave the sample" % s.name)
        z.frames = s.end - s.start
        mode = _u16(igen.get(GEN_SAMPLE_MODES, b"\0\0")) & 3
        z.loop_mode, z.loop_start, z.loop_end = "off", -1, -1
        if mode in (1, 3):
            ls = s.loop_start + _offset(igen, GEN_STARTLOOP_OFFSET, GEN_STARTLOOP_COARSE_OFFSET)
            le = s.loop_end + _offset(igen, GEN_ENDLOOP_OFFSET, GEN_ENDLOOP_COARSE_OFFSET)
            if s.start <= ls < le <= s.end:
                z.loop_start, z.loop_end = ls - s.start, le - s.start
                z.loop_mode = "continuous" if mode == 1 else "release"
        return z


def _u16(amount):
    return struct.unpack("<H", amount)[0]


def _s16(amount):
    return struct.unpack("<h", amount)[0]


def _range(gen, op):
    if op not in gen:
        return 0, 127
    lo, hi = gen[op][0], gen[op][1]
    return lo, hi


def _offset(gen, fine, coarse):
    return _s16(gen.get(fine, b"\0\0")) + 32768 * _s16(gen.get(coarse, b"\0\0"))


def read(path):
    with open(path, "rb") as f:
        return Pdta(f.read())


def extracted_name(sample):
    """The file sf2extract writes for a sample: its 1-based number, "_" and
    its name, ".wav"."""
    return "%d_%s.wav" % (sample.index + 1, sample.name)


ZONE_MAP_HEADER = ("# sample\tlow_key\thigh_key\tlow_vel\thigh_vel\troot_key\ttune_cents\tloop_mode"
                   "\tloop_start\tloop_end")


def zone_map_lines(zones, sample_dir=None):
    """The zone map text the render benchmark's --zones reads: one zone per
    line, tab-separated; loop points relative to the sample (end exclusive),
    loop mode "off" with -1 -1."""
    lines = [ZONE_MAP_HEADER]
    for z in zones:
        name = extracted_name(z.sample)
        path = os.path.join(sample_dir, name) if sample_dir else name
        lines.append("\t".join(str(v) for v in (path, z.low_key, z.high_key, z.low_vel, z.high_vel,
                                                  z.root_key, z.tune_cents, z.loop_mode, z.loop_start,
                                                  z.loop_end)))
    return lines


SETTINGS_HEADER = "# sample\tkeys\tattack_ms\thold_ms\tdecay_ms\tsustain\trelease_ms\tcutoff_hz"


def settings_lines(zones):
    """The volume envelope and filter each zone plays (see Zone)."""
    lines = [SETTINGS_HEADER]
    for z in zones:
        cutoff = "off" if z.cutoff_hz is None else "%.1f" % z.cutoff_hz
        lines.append("%s\t%d-%d\t%.1f\t%.1f\t%.1f\t%.4f\t%.1f\t%s" % (
            z.sample.name, z.low_key, z.high_key, z.attack_ms, z.hold_ms, z.decay_ms, z.sustain, z.release_ms,
            cutoff))
    return lines


def main(argv):
    if len(argv) < 3 or argv[1] not in ("samples", "zones", "settings"):
        sys.stderr.write(__doc__)
        return 2
    try:
        pdta = read(argv[2])
        if argv[1] == "samples":
            for s in pdta.samples:
                print("\t".join(str(v) for v in (s.index, s.name, s.rate, s.original_pitch, s.correction,
                                                  s.start, s.end, s.loop_start, s.loop_end)))
            return 0
        preset, sample_dir = 0, None
        rest = argv[3:]
        while rest:
            if rest[0] == "--preset" and len(rest) > 1:
                preset = int(rest[1])
            elif rest[0] == "--samples" and len(rest) > 1:
                sample_dir = rest[1]
            else:
                sys.stderr.write("sf2_pdta.py: unknown argument %r\n" % rest[0])
                return 2
            rest = rest[2:]
        if argv[1] == "settings":
            print("\n".join(settings_lines(pdta.preset_zones(preset))))
            return 0
        print("\n".join(zone_map_lines(pdta.preset_zones(preset), sample_dir)))
        return 0
    except (OSError, Sf2Error) as e:
        sys.stderr.write("sf2_pdta.py: %s\n" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
