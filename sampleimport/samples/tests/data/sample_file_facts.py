#!/usr/bin/env python3
"""What tools we did not write read in sample files an extraction wrote, and
the source words a fixture builder's sidecar names.

    sample_file_facts.py FILE...
        One line per file that could be read:
        RATE CHANNELS WIDTH FRAMES ROOT LOOPS LOOPSTART LOOPEND AGREE MARKERS HEX PATH
        python3's wave and aifc modules give rate, channels, width (bytes
        per sample), frames and the sample bytes (HEX, "-" for none); its
        struct module the root key and loop of a WAV "smpl" chunk or of the
        AIFF "INST" chunk and the "MARK" positions it refers to (LOOPSTART
        and LOOPEND -1 without a loop). MARKERS lists an AIFF's markers as
        "name@position,..." ("-" for none). AGREE is 1 when sox --i and
        sndfile-info report the same rate, channels and frames, and
        sndfile-info the same loop of a WAV.

    sample_file_facts.py --words SIDECAR KEY:ORDER...
        One line "KEY:ORDER HEX" per argument: the words the sidecar names
        under KEY, read from its source and laid out as a file of ORDER
        ("wav" or "aiff") stores them. A sidecar maps each key to
        {"source": path, "spans": [[offset, bytes], ...], "width": bytes per
        sample, "order": "little" or "big", "planar": true when the spans
        are the channels one after the other (else one span of interleaved
        frames)}. The channels are interleaved; a WAV holds little-endian
        words (8-bit offset binary), an AIFF big-endian ones (8-bit two's
        complement); 8-bit little-endian source words count as offset binary.
"""
import json
import re
import struct
import subprocess
import sys
import warnings

warnings.simplefilter("ignore")
import aifc  # noqa: E402
import wave  # noqa: E402


def chunks(data, start, order):
    p = start
    while p + 8 <= len(data):
        tag = data[p:p + 4]
        size = struct.unpack(order + "I", data[p + 4:p + 8])[0]
        yield tag, data[p + 8:p + 8 + size]
        p += 8 + size + (size & 1)


def number(pattern, text):
    m = re.search(pattern, text)
    return int(m.group(1)) if m else -1


def sndfile_loop(info):
    """sndfile-info's first loop of a WAV: (count, start, end)."""
    count = number(r"Loop Count\s*:\s*(\d+)", info)
    if count <= 0:
        return 0, -1, -1
    m = re.search(r"Start\s*:\s*(\d+)\s+End\s*:\s*(\d+)", info)
    return (count, int(m.group(1)), int(m.group(2))) if m else (count, -2, -2)


def facts(path):
    raw = open(path, "rb").read()
    root, loops, ls, le = -1, 0, -1, -1
    marks = {}
    wav = path.lower().endswith(".wav")
    if wav:
        w = wave.open(path)
        for tag, body in chunks(raw, 12, "<"):
            if tag == b"smpl" and len(body) >= 36:
                root = struct.unpack("<I", body[12:16])[0]
                loops = struct.unpack("<I", body[28:32])[0]
                if loops and len(body) >= 60:
                    ls, le = struct.unpack("<II", body[44:52])
    else:
        w = aifc.open(path)
        ids = {}
        inst = None
        for tag, body in chunks(raw, 12, ">"):
            if tag == b"MARK":
                n = struct.unpack(">H", body[0:2])[0]
                q = 2
                for _ in range(n):
                    mid, pos = struct.unpack(">hI", body[q:q + 6])
                    count = body[q + 6]
                    name = body[q + 7:q + 7 + count].decode("latin-1")
                    q += 7 + count + ((1 + count) & 1)
                    ids[mid] = pos
                    marks[re.sub(r"[\s,@]", "_", name)] = pos
            if tag == b"INST" and len(body) >= 14:
                inst = body
        if inst is not None:
            root = inst[0]
            mode, begin, end = struct.unpack(">hhh", inst[8:14])
            loops = 1 if mode != 0 else 0
            if loops:
                ls, le = ids.get(begin, -1), ids.get(end, -1)
    rate, ch, width, frames = w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()
    data = w.readframes(frames)
    sox = subprocess.run(["sox", "--i", path], capture_output=True, text=True).stdout
    info = subprocess.run(["sndfile-info", path], capture_output=True, text=True).stdout
    agree = (number(r"Channels\s*:\s*(\d+)", sox) == ch and number(r"Sample Rate\s*:\s*(\d+)", sox) == rate
             and number(r"= (\d+) samples", sox) == frames and number(r"\nFrames\s*:\s*(\d+)", info) == frames
             and number(r"\nChannels\s*:\s*(\d+)", info) == ch
             and number(r"\nSample Rate\s*:\s*(\d+)", info) == rate)
    if wav:
        agree = agree and sndfile_loop(info) == ((loops, ls, le) if loops else (0, -1, -1))
    markers = ",".join("%s@%d" % item for item in sorted(marks.items())) or "-"
    print(rate, ch, width, frames, root, loops, ls, le, int(agree), markers, data.hex() or "-", path)


def words(entry, target):
    with open(entry["source"], "rb") as f:
        data = f.read()
    width, order = entry.get("width", 2), entry.get("order", "little")
    channels = []
    for offset, count in entry["spans"]:
        span = data[offset:offset + count]
        channels.append([span[i:i + width] for i in range(0, len(span) - width + 1, width)])
    if entry.get("planar", True) and len(channels) > 1:
        frames = min(len(c) for c in channels)
        ordered = [c[i] for i in range(frames) for c in channels]
    else:
        ordered = [w for c in channels for w in c]
    out = bytearray()
    for word in ordered:
        if (order == "little") != (target == "little"):
            word = word[::-1]
        if width == 1 and (order == "little") != (target == "little"):
            word = bytes([word[0] ^ 0x80])
        out += word
    return bytes(out)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--words":
        with open(sys.argv[2]) as f:
            sidecar = json.load(f)
        for job in sys.argv[3:]:
            key, kind = job.rsplit(":", 1)
            print(job, words(sidecar[key], "little" if kind == "wav" else "big").hex() or "-")
        return
    for path in sys.argv[1:]:
        facts(path)


if __name__ == "__main__":
    main()
