#!/usr/bin/env python3
"""Writes the GigaStudio test files: DLS-form RIFF files with the format's
own chunks, laid out chunk by chunk with struct.

    make_giga.py KIND OUTDIR [WAV ...]

KIND names one fixture (see FIXTURES); the WAVs (made with sox) give the
sample data of the kinds that take them. Every fixture is described on
standard output as "key value" lines the tests read back."""

import os
import struct
import sys


def chunk(tag, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return tag + struct.pack("<I", len(payload)) + payload + pad


def lst(kind, *parts):
    return chunk(b"LIST", kind + b"".join(parts))


def info(name):
    # The name of a set length: zero-terminated, padded to even.
    return lst(b"INFO", chunk(b"INAM", name.encode("latin-1") + b"\0"))


def wav_data(path):
    """The format fields and the sample data of a plain WAV."""
    raw = open(path, "rb").read()
    pos = 12
    fmt = data = None
    while pos + 8 <= len(raw):
        tag, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if fmt[0] == 0xFFFE:  # sox writes WAVE_FORMAT_EXTENSIBLE for some files
        fmt = (1,) + fmt[1:]
    return fmt, data


def fmt_chunk(channels, rate, bits):
    align = channels * bits // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, bits))


def smpl_chunk(loops):
    """GigaStudio's "smpl" always has one loop slot; an unused one is an
    empty loop record under a loop count of 0."""
    body = struct.pack("<IIIIIIIII", 0, 0, 22675, 60, 0, 0, 0, len(loops), 0)
    for start, end in loops or [(0, 0)]:
        body += struct.pack("<IIIIII", 0, 0, start, end, 0, 0)
    return chunk(b"smpl", body)


def wave(name, channels, rate, bits, data, loops=(), compressed=None):
    """One wave list of the pool. `compressed`: (frames per block, block
    count × channels) for an "ewav" chunk after the data."""
    parts = [fmt_chunk(channels, rate, bits), info(name), chunk(b"data", data), smpl_chunk(loops)]
    parts.append(chunk(b"3gix", struct.pack("<H", 0)))
    if compressed:
        frames, total = compressed
        parts.append(chunk(b"ewav", struct.pack("<IIIIII", 0, 0, frames, total, 0, 0) + b"\0" * 8))
    return lst(b"wave", *parts)


def dim_region(start_offset):
    """A dimension-region list: "wsmp" with its one (empty) loop slot, then
    "3ewa", which puts the sample start offset at +168 of the list."""
    wsmp = chunk(b"wsmp", struct.pack("<IHhiII", 20, 60, 0, 0, 0, 0) + b"\0" * 16)
    ewa = bytearray(140)
    struct.pack_into("<h", ewa, 168 - 64, start_offset)
    return lst(b"3ewl", wsmp, chunk(b"3ewa", bytes(ewa)))


def region(slots, dims, pool_indexes, starts, key_range=(0, 127)):
    """dims: (type, bits) pairs; pool_indexes and starts one per dimension
    region."""
    count = len(pool_indexes)
    link = struct.pack("<I", count)
    for i in range(slots):
        if i < len(dims):
            kind, bits = dims[i]
            link += struct.pack("<BBBBI", kind, bits, 0, 0, 1 << bits)
        else:
            link += b"\0" * 8
    table = (32 if slots == 5 else 256)
    indexes = list(pool_indexes) + [-1] * (table - count)
    link += struct.pack("<%di" % table, *indexes)
    rgnh = struct.pack("<HHHHHH", key_range[0], key_range[1], 0, 127, 0, 0)
    wlnk = struct.pack("<HHII", 0, 0, 1, pool_indexes[0] if pool_indexes[0] >= 0 else 0)
    return lst(b"rgn ", chunk(b"rgnh", rgnh), chunk(b"wlnk", wlnk), chunk(b"3lnk", link),
               lst(b"3prg", *[dim_region(s) for s in starts]))


def instrument(name, regions, number):
    insh = struct.pack("<III", len(regions), 0, number)
    return lst(b"ins ", chunk(b"insh", insh), lst(b"lrgn", *regions), info(name))


def groups(names):
    return lst(b"3gri", lst(b"3gnl", *[chunk(b"3gnm", n.encode("latin-1").ljust(64, b"\0")) for n in names]))


def ptbl(entries, version3):
    body = struct.pack("<II", 8, len(entries))
    for file_number, offset in entries:
        body += struct.pack("<II", file_number, offset) if version3 else struct.pack("<I", offset)
    return chunk(b"ptbl", body)


def pool(waves):
    offsets, pos = [], 0
    for w in waves:
        offsets.append(pos)
        pos += len(w)
    return lst(b"wvpl", *waves), offsets


def gig(version, instruments, group_names, entries, waves, xfil=None):
    vers = chunk(b"vers", struct.pack("<HHHH", 0, version, 0, 0))
    colh = chunk(b"colh", struct.pack("<I", len(instruments)))
    parts = [vers, colh, lst(b"lins", *instruments), groups(group_names), ptbl(entries, version == 3)]
    if xfil is not None:
        body = struct.pack("<I", len(xfil))
        for n in xfil:
            body += n.encode("latin-1").ljust(128, b"\0") + b"\0" * 16
        parts.append(chunk(b"xfil", body))
    parts.append(waves)
    parts.append(info("Test Set"))
    body = b"DLS " + b"".join(parts)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def extension(waves, entries):
    body = b"GigX" + ptbl(entries, True) + waves
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def plain_set(version, out, wavs, names, groups_, instrument_names):
    """Two instruments of one region each, the samples of `wavs`."""
    waves = []
    for path, name in zip(wavs, names):
        (tag, channels, rate, _, _, bits), data = wav_data(path)
        waves.append(wave(name, channels, rate, bits, data))
    wv, offsets = pool(waves)
    slots = 8 if version == 3 else 5
    insts = [instrument(n, [region(slots, [], [i % len(waves)], [0])], i) for i, n in enumerate(instrument_names)]
    write(out, gig(version, insts, groups_, [(0, o) for o in offsets], wv))
    for i, o in enumerate(offsets):
        print("sample", i, names[i], o)


def kind_v2(outdir, wavs):
    plain_set(2, os.path.join(outdir, "v2.gig"), wavs, ["s1", "s2"], ["G"], ["A", "B"])


def kind_v3(outdir, wavs):
    plain_set(3, os.path.join(outdir, "v3.gig"), wavs, ["s1", "s2"], ["G"], ["A", "B"])


def kind_names(outdir, wavs):
    """Sample names of 27 and 28 characters, one file each."""
    for length in (27, 28):
        plain_set(3, os.path.join(outdir, "name%d.gig" % length), wavs[:1], ["n" * length], ["G"], ["A"])


def kind_split(outdir, wavs):
    """A .gig and two extension files, one sample in each file; every file
    has its own table and pool, offsets relative to its own pool."""
    (tag, channels, rate, _, _, bits), data = wav_data(wavs[0])
    samples = [wave("s%d" % k, channels, rate, bits, data[: 64 * (k + 1)]) for k in range(3)]
    # Each file's pool holds a filler wave first, so that offsets differ.
    filler = wave("filler", channels, rate, bits, data[:32])
    files = []
    for k in range(3):
        wv, offsets = pool([filler] * k + [samples[k]])
        files.append((wv, offsets[-1]))
    entries = [(k, files[k][1]) for k in range(3)]
    insts = [instrument("A", [region(8, [], [0], [0])], 0)]
    write(os.path.join(outdir, "set.gig"), gig(3, insts, ["G"], entries, files[0][0], ["set.gx01", "set.gx02"]))
    for k in (1, 2):
        write(os.path.join(outdir, "set.gx%02d" % k), extension(files[k][0], entries))
    for k in range(3):
        print("sample", k, "s%d" % k, files[k][1], 64 * (k + 1))


def kind_dims(outdir, wavs):
    """Instrument "Dims", one mono region: velocity (2 bits) × release
    trigger (1 bit); the dimension regions 4-7 are the release zone and play
    samples 4 and 5, 0-3 play samples 0 to 3. Instrument "Switch": sample
    channel (1 bit) × key switch (1 bit), its second key-switch zone playing
    sample 1."""
    waves = []
    for i in range(6):
        (tag, channels, rate, _, _, bits), data = wav_data(wavs[i % len(wavs)])
        waves.append(wave("d%d" % i, channels, rate, bits, data))
    wv, offsets = pool(waves)
    version = int(os.environ.get("GIGA_VERSION", "3"))
    slots = 8 if version == 3 else 5
    indexes = [0, 1, 2, 3, 4, 4, 5, 5]
    starts = [10, 20, 30, 40, 300, 200, 700, 900]
    dims = [(0x82, 2), (0x84, 1)]  # velocity, release trigger
    switch = region(slots, [(0x80, 1), (0x85, 1)], [0, 0, 1, 1], [5, 5, 5, 5])
    insts = [instrument("Dims", [region(slots, dims, indexes, starts)], 0), instrument("Switch", [switch], 1)]
    write(os.path.join(outdir, "dims.gig"), gig(version, insts, ["G"], [(0, o) for o in offsets], wv))


def delta_head(values):
    """y, dy and the signed 8-bit deltas that decode to `values` (dy −= s,
    y −= dy); None when a second difference leaves −128 .. 127."""
    first = values[0] - values[1] if len(values) > 1 else 0
    y, dy, deltas = values[0] + first, first, [0]
    prev_dy = first
    for k in range(1, len(values)):
        d = values[k - 1] - values[k]
        s = prev_dy - d
        if not -128 <= s <= 127:
            return None
        deltas.append(s)
        prev_dy = d
    return y, dy, deltas


def encode_block(frames, channels, modes):
    """One block: the mode bytes, the heads of the delta channels, then the
    frames (16-bit values or deltas per channel as the modes say)."""
    columns = [[f[c] for f in frames] for c in range(channels)]
    heads = [delta_head(col) if m else None for col, m in zip(columns, modes)]
    assert all(h is not None for h, m in zip(heads, modes) if m), "deltas out of range"
    out = bytes(modes) + (b"\0" if channels == 1 else b"")
    for h in heads:
        if h:
            out += struct.pack("<HH", h[0] & 0xFFFF, h[1] & 0xFFFF)
    for i in range(len(frames)):
        for c in range(channels):
            out += struct.pack("<b", heads[c][2][i]) if modes[c] else struct.pack("<h", columns[c][i])
    return out


def kind_compressed(outdir, wavs):
    """The WAV's first 4596 frames in blocks of 2048, compressed. Stereo: modes (1,0),
    (0,1), then a last block in (1,1) of what remains; mono: (1,0), (0,0),
    then (1,0). Writes packed.gig (the compressed sample) and prints the
    data length."""
    (tag, channels, rate, _, _, bits), data = wav_data(wavs[0])
    values = struct.unpack("<%dh" % (len(data) // 2), data)
    frames = [values[i:i + channels] for i in range(0, len(values), channels)][:2 * 2048 + 500]
    blocks = [frames[i:i + 2048] for i in range(0, len(frames), 2048)]
    plan = [(1, 0), (0, 1), (1, 1)] if channels == 2 else [(1,), (0,), (1,)]
    packed = b"".join(encode_block(b, channels, plan[min(k, 2)]) for k, b in enumerate(blocks))
    w = wave("packed", channels, rate, bits, packed, compressed=(2048, len(blocks) * channels))
    wv, offsets = pool([w])
    insts = [instrument("P", [region(8, [], [0], [0])], 0)]
    write(os.path.join(outdir, "packed.gig"), gig(3, insts, ["G"], [(0, o) for o in offsets], wv))
    print("packed", len(packed), "last", len(packed) - sum(len(encode_block(b, channels, plan[k]))
                                                            for k, b in enumerate(blocks[:-1])))


def param_dim_region(rng):
    """A dimension-region list with random parameters; the values are laid
    at their offsets from the list's "LIST" bytes (the "3ewa" payload starts
    at +64)."""
    unity, fine, gain = rng.randrange(128), rng.randrange(-99, 100), rng.randrange(0, 600)
    wsmp = chunk(b"wsmp", struct.pack("<IHhiII", 20, unity, fine, gain << 16, 0, 0) + b"\0" * 16)
    ewa = bytearray(140)

    def put(fmt, offset, value):
        struct.pack_into(fmt, ewa, offset - 64, value)

    for offset in (92, 96, 104):  # amplitude attack, first decay, release
        put("<i", offset, rng.randrange(-8000, 2000) * 65536)
    put("<h", 102, rng.randrange(1001))  # sustain
    put("<h", 168, rng.randrange(5000))  # sample start
    put("<B", 173, rng.randrange(128))  # pan
    put("<B", 196, rng.randrange(256))  # filter on, cutoff
    put("<B", 200, rng.randrange(128))  # resonance
    return lst(b"3ewl", wsmp, chunk(b"3ewa", bytes(ewa)))


def kind_params(outdir, wavs):
    """Instrument "Params": one region split by a 3-bit velocity dimension
    into eight dimension regions of random parameters, all playing sample
    "p0", and a "3ewg" chunk. Prints the file positions the converter
    needs: "region R", "instrument G" and one "dimreg P" per dimension
    region, in order."""
    import random
    rng = random.Random(170)
    (tag, channels, rate, _, _, bits), data = wav_data(wavs[0])
    wv, offsets = pool([wave("p0", channels, rate, bits, data)])
    link = struct.pack("<I", 8) + struct.pack("<BBBBI", 0x82, 3, 0, 0, 8) + b"\0" * 56
    link += struct.pack("<256i", *([0] * 8 + [-1] * 248))
    rgnh = struct.pack("<HHHHHH", 0, 127, 0, 127, 0, 0)
    wlnk = struct.pack("<HHII", 0, 0, 1, 0)
    rgn = lst(b"rgn ", chunk(b"rgnh", rgnh), chunk(b"wlnk", wlnk), chunk(b"3lnk", link),
              lst(b"3prg", *[param_dim_region(rng) for _ in range(8)]))
    # +10 attenuation, +12 -1 (none), +14 fine tune, +16 bend range.
    ewg = chunk(b"3ewg", struct.pack("<hhhhh", 0, 0, -1, 0, 2) + b"\0" * 2)
    ins = lst(b"ins ", chunk(b"insh", struct.pack("<III", 1, 0, 0)), lst(b"lrgn", rgn), info("Params"), ewg)
    image = gig(3, [ins], ["G"], [(0, o) for o in offsets], wv)
    write(os.path.join(outdir, "params.gig"), image)
    print("region", image.index(b"rgn rgnh") - 8)
    print("instrument", image.index(b"3ewg"))
    at = image.index(b"3ewl")
    while at >= 0:
        print("dimreg", at - 8)
        at = image.find(b"3ewl", at + 4)


def kind_seeds(outdir, wavs):
    """The fuzz seeds: the WAVs made here with sox, then one file of each
    kind (a split set's .gig alone)."""
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as work:
        made = []
        for name, args in (("mono.wav", "-c 1 mono.wav synth 0.01 sine 440"),
                           ("stereo.wav", "-c 2 stereo.wav synth 0.01 sine 300 sine 500"),
                           ("long.wav", "-c 2 long.wav synth 0.2 sine 220 sine 330 gain -8")):
            subprocess.run("sox -D -n -r 22050 -b 16 " + args, shell=True, check=True, cwd=work)
            made.append(os.path.join(work, name))
        with open(os.devnull, "w") as quiet:
            stdout, sys.stdout = sys.stdout, quiet
            try:
                kind_v2(work, made[:2])
                kind_v3(work, made[:2])
                kind_split(work, made[:1])
                kind_dims(work, made[:2])
                kind_compressed(work, made[2:])
            finally:
                sys.stdout = stdout
        os.makedirs(outdir, exist_ok=True)
        for leaf in ("v2.gig", "v3.gig", "set.gig", "dims.gig", "packed.gig"):
            with open(os.path.join(work, leaf), "rb") as f:
                write(os.path.join(outdir, leaf), f.read())


def job_dim_region(version, start=0, velocity=0, limits=()):
    """A dimension-region list for the converter's cases: version 2 keeps its
    highest velocity at +188 of the list, version 3 the upper limit of each
    dimension slot at +204 (a 3ewa payload of 148 bytes)."""
    wsmp = chunk(b"wsmp", struct.pack("<IHhiII", 20, 60, 0, 0, 0, 0) + b"\0" * 16)
    ewa = bytearray(148 if version == 3 else 140)
    struct.pack_into("<h", ewa, 168 - 64, start)
    struct.pack_into("<B", ewa, 173 - 64, 64)  # centred pan
    if version == 3:
        for slot, limit in enumerate(limits):
            ewa[204 - 64 + slot] = limit
    else:
        ewa[188 - 64] = velocity
    return lst(b"3ewl", wsmp, chunk(b"3ewa", bytes(ewa)))


def job_region(version, layout):
    slots = 8 if version == 3 else 5
    dims = layout.get("dims", [])
    pool_indexes = layout["pool"]
    count = len(pool_indexes)
    link = struct.pack("<I", count)
    for i in range(slots):
        if i < len(dims):
            kind, bits = dims[i][0], dims[i][1]
            real = dims[i][2] if len(dims[i]) > 2 else 1 << bits
            link += struct.pack("<BBBBI", kind, bits, 0, 0, real)
        else:
            link += b"\0" * 8
    table = 32 if slots == 5 else 256
    link += struct.pack("<%di" % table, *(list(pool_indexes) + [-1] * (table - count)))
    low, high = layout.get("keys", [0, 127])
    rgnh = struct.pack("<HHHHHH", low, high, 0, 127, 0, 0)
    wlnk = struct.pack("<HHII", 0, 0, 1, max(pool_indexes[0], 0))
    starts = layout.get("starts", [0] * count)
    velocities = layout.get("velocities", [0] * count)
    limits = layout.get("limits", [[]] * count)
    lists = [job_dim_region(version, starts[k], velocities[k], limits[k]) for k in range(count)]
    return lst(b"rgn ", chunk(b"rgnh", rgnh), chunk(b"wlnk", wlnk), chunk(b"3lnk", link), lst(b"3prg", *lists))


def job_wave(name, wav, group):
    (tag, channels, rate, _, _, bits), data = wav_data(wav)
    parts = [fmt_chunk(channels, rate, bits), info(name), chunk(b"data", data), smpl_chunk(()),
             chunk(b"3gix", struct.pack("<I", group))]
    return lst(b"wave", *parts)


def kind_job(outdir, args):
    """The converter's cases: a JSON job (the file named by the first
    argument) describing the version, the groups, the samples (name, WAV,
    group, and optionally the pointer-table file number) and the instruments
    with their regions (keys, dims as [type, bits, real zones], pool
    indexes, start offsets, version-2 velocities, version-3 limits).
    Prints each sample's pool offset."""
    import json
    job = json.load(open(args[0]))
    version = job.get("version", 3)
    waves = [job_wave(s["name"], os.path.join(outdir, s["wav"]), s.get("group", 0)) for s in job["samples"]]
    wv, offsets = pool(waves)
    insts = []
    for number, ins in enumerate(job["instruments"]):
        regions = [job_region(version, r) for r in ins["regions"]]
        insh = struct.pack("<III", len(regions), 0, number)
        ewg = chunk(b"3ewg", struct.pack("<hhhhh", 0, 0, -1, 0, 2) + b"\0" * 2)
        insts.append(lst(b"ins ", chunk(b"insh", insh), lst(b"lrgn", *regions), info(ins["name"]), ewg))
    entries = [(s.get("file", 0), o) for s, o in zip(job["samples"], offsets)]
    write(os.path.join(outdir, job["out"]), gig(version, insts, job.get("groups", ["G"]), entries, wv))
    for i, o in enumerate(offsets):
        print("sample", i, o)


FIXTURES = {"seeds": kind_seeds, "compressed": kind_compressed, "v2": kind_v2, "v3": kind_v3, "names": kind_names, "split": kind_split, "dims": kind_dims, "params": kind_params, "job": kind_job}

if __name__ == "__main__":
    FIXTURES[sys.argv[1]](sys.argv[2], sys.argv[3:])
