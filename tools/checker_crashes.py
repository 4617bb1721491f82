#!/usr/bin/env python3
"""Prints the failed tests whose only fault was the leak checker's own crash.

    tools/checker_crashes.py LAST_TEST_LOG

LAST_TEST_LOG is ctest's Testing/Temporary/LastTest.log. On a loaded machine
the leak checker's stop-the-world tracer now and then crashes at a clean
exit ("Tracer caught signal 11"), after every test of the program passed and
before it looked for a leak: the checker is what failed, not the program,
and nothing was checked. tools/test runs such a test once more, still with
the leak checker, so that its result is a real one.

A failed test is printed (its name, one a line) only when its output shows
that crash, Google Test's own line that every test passed, and nothing else
that fails a test: no failed test, no sanitizer report, no leak found. Any
other failure is left as it is.
"""

import re
import sys

TEST_START = re.compile(r"^\d+/\d+ Test: (?P<name>.*)$")
CHECKER_CRASH = ("Tracer caught signal", "LeakSanitizer has encountered a fatal error")
ALL_PASSED = "[  PASSED  ]"
# What fails a test whatever the checker did.
FAULTS = ("[  FAILED  ]", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
          "SUMMARY: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer")


def tests_of(log):
    """Yields (name, output, failed) for each test in the log."""
    name, output, inside = None, [], False
    for line in log.splitlines():
        start = TEST_START.match(line)
        if start and not inside:
            name, output = start.group("name"), []
        elif line == "Output:" and name is not None and not inside:
            inside = True
        elif line == "<end of output>" and inside:
            inside = False
        elif inside:
            output.append(line)
        elif name is not None and line in ("Test Failed.", "Test Passed."):
            yield name, "\n".join(output[1:] if output[:1] == ["-" * 58] else output), line == "Test Failed."
            name = None


def only_checker_crashed(output):
    return (all(mark in output for mark in CHECKER_CRASH) and ALL_PASSED in output
            and not any(fault in output for fault in FAULTS))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8", errors="replace") as f:
        log = f.read()
    for name, output, failed in tests_of(log):
        if failed and only_checker_crashed(output):
            print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
