#!/usr/bin/env python3
"""Prints the distinct ThreadSanitizer reports in the log files given.

    tools/tsan_reports.py LOG...

Each log is what a process wrote with TSAN_OPTIONS log_path (one file per
process, "<prefix>.<program>.<pid>"). Two reports are the same when they are
of the same kind and their stacks start in the same places of our own code
(the first frame of each stack that lies in the source tree, or the first
frame at all when none does); which access came first does not matter, so
a race seen from either side counts once. Each distinct report is printed
once, as it was first seen, with the number of times and the programs it
was seen in. The exit status is 1 when there is any report, else 0.
"""

import os
import re
import sys

SEPARATOR = "=================="
FRAME = re.compile(r"^\s*#\d+ (?P<function>.*?) (?P<place>\S+:\d+)(:\d+)?(?: \(.*\))?$")
# A stack starts at its heading line: the accesses, the location of the
# memory, a mutex or a thread's creation.
HEADING = re.compile(r"^\s*(Read|Write|Previous|Atomic|Location|Mutex|Thread|Current|Stack)\b")


def program_of(path):
    # "<prefix>.<program>.<pid>": the program is the part before the pid.
    parts = os.path.basename(path).split(".")
    return parts[-2] if len(parts) >= 3 else os.path.basename(path)


def own_frame(frames):
    for function, place in frames:
        if "libsanitizer" not in place and not place.startswith("/usr/"):
            return function + " " + re.sub(r"^(\.\./)+", "", place)
    if frames:
        function, place = frames[0]
        return function + " " + place
    return ""


def reports_in(text):
    """Yields (kind, key stacks, text) for each report of one log."""
    blocks = text.split(SEPARATOR)
    for block in blocks:
        lines = block.strip("\n").splitlines()
        if not lines or not lines[0].startswith("WARNING: ThreadSanitizer:"):
            continue
        kind = re.sub(r"\s*\(pid=\d+\)", "", lines[0][len("WARNING: ThreadSanitizer:"):]).strip()
        stacks = []
        current = None
        for line in lines[1:]:
            if HEADING.match(line):
                current = []
                # Only the accesses identify a race; where the memory came
                # from and which thread made whom does not.
                if re.match(r"^\s*(Read|Write|Previous|Atomic)\b", line):
                    stacks.append(current)
                continue
            m = FRAME.match(line)
            if m and current is not None:
                current.append((m.group("function"), m.group("place")))
        key = tuple(sorted(own_frame(s) for s in stacks))
        yield kind, key, "\n".join(lines)


def main(paths):
    seen = {}
    order = []
    total = 0
    for path in paths:
        try:
            with open(path, errors="replace") as f:
                text = f.read()
        except OSError as error:
            print(f"tsan_reports: {path}: {error}", file=sys.stderr)
            continue
        for kind, key, report in reports_in(text):
            total += 1
            entry = seen.get((kind, key))
            if entry is None:
                entry = seen[(kind, key)] = {"report": report, "count": 0, "programs": set()}
                order.append((kind, key))
            entry["count"] += 1
            entry["programs"].add(program_of(path))
    for kind, key in order:
        entry = seen[(kind, key)]
        print(SEPARATOR)
        print(entry["report"])
        print(f"-- seen {entry['count']} time(s) in {', '.join(sorted(entry['programs']))}")
    print(f"tsan_reports: {len(order)} distinct report(s), {total} in all")
    return 1 if order else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
