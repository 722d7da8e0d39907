#!/usr/bin/env python3
"""Every test gets the build's time factor (TVX_TEST_TIME_FACTOR), however ctest starts it.

    time-factor-test.py CTEST BUILD_DIR FACTOR SOURCE_DIR

A script or program that bounds a time of its own (a wait, how long a program may take) scales it
by TVX_TEST_TIME_FACTOR from its environment, and a sanitizer build, whose programs run several
times slower, sets the factor. The launcher in front of every test gives it (tests/CMakeLists.txt);
a test started another way, or handed another value, keeps the normal bound in a slow build and
fails there alone. This test reads ctest's own listing of the build (GoogleTest cases too) and
fails for each test that would not get the build's factor, naming the scripts of it that read it.
It also checks its own environment: the factor reaches a test that ctest runs.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

NAME = "TVX_TEST_TIME_FACTOR"


def given(test):
    """The factor the test's process gets: from `env NAME=VALUE ...` in front of its command, which
    wins over its ENVIRONMENT property (ctest sets that before it runs the command). None: none."""
    value = None
    for prop in test.get("properties", []):
        if prop.get("name") == "ENVIRONMENT":
            for item in prop.get("value", []):
                if item.startswith(NAME + "="):
                    value = item.split("=", 1)[1]
    command = test.get("command") or []
    if command and os.path.basename(command[0]) == "env":
        for arg in command[1:]:
            if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", arg):
                break
            if arg.startswith(NAME + "="):
                value = arg.split("=", 1)[1]
    return value


def readers(test, source_dir):
    """The test's scripts (files of the source tree on its command line) that read the factor."""
    found = []
    for arg in test.get("command") or []:
        if not arg.startswith(source_dir + "/") or not os.path.isfile(arg):
            continue
        try:
            with open(arg, encoding="utf-8", errors="replace") as f:
                if NAME in f.read():
                    found.append(os.path.relpath(arg, source_dir))
        except OSError:
            pass
    return found


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    ctest, build_dir, factor, source_dir = sys.argv[1:]
    source_dir = os.path.realpath(source_dir)
    failures = []

    own = os.environ.get(NAME)
    if own != factor:
        failures.append(f"this test got {NAME}={own} from ctest, not the build's {factor}")

    # ctest writes its log into the folder it runs in, even for a listing: run in the build folder
    # it would overwrite the log of the run this test is part of. A folder of our own holds the
    # build's tests as its one subfolder.
    with tempfile.TemporaryDirectory() as top:
        with open(os.path.join(top, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
            f.write(f'subdirs("{os.path.realpath(build_dir)}")\n')
        listing = subprocess.run([ctest, "--test-dir", top, "--show-only=json-v1"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if listing.returncode != 0:
        sys.exit(f"FAIL: ctest cannot list the build's tests: {listing.stderr.strip()}")
    tests = json.loads(listing.stdout).get("tests", [])
    if not tests:
        sys.exit(f"FAIL: ctest lists no test in {build_dir}")

    lacking = []
    for test in tests:
        if not test.get("command"):
            continue  # a GoogleTest program not built yet: ctest holds its place, runs nothing
        value = given(test)
        if value != factor:
            read = readers(test, source_dir)
            how = "none" if value is None else value
            lacking.append(f"{test['name']}: {how}" + (f" (read by {', '.join(read)})" if read else ""))
    if lacking:
        # Those whose scripts read it first: their bounds are the ones a slow build breaks.
        lacking.sort(key=lambda line: "(read by" not in line)
        shown = "\n  ".join(lacking[:40])
        more = f"\n  ... and {len(lacking) - 40} more" if len(lacking) > 40 else ""
        failures.append(f"{len(lacking)} of {len(tests)} tests do not get {NAME}={factor}:\n  {shown}{more}")

    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"all {len(tests)} tests get {NAME}={factor}")


if __name__ == "__main__":
    main()
