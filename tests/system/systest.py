"""Shared pieces of the black-box tests of the kelvarin binary.

Every test script is run as

    python3 SCRIPT.py KELVARIN_BINARY REPO_SOURCE_DIR [unittest options]

and exits non-zero when a test fails. A test that needs an optional tool
which is missing is skipped with the reason, and the script then exits with
SKIP_STATUS (CTest's SKIP_RETURN_CODE) unless some test failed; with
KELVARIN_REQUIRE_ALL=1 in the environment a missing tool is a failure.

When KELVARIN_RUNNER is set, its words go in front of the binary wherever a
test starts it: the emulator of a cross build, such as
"qemu-aarch64 -L /usr/aarch64-linux-gnu". A test that cannot work through
an emulator is skipped with the reason (see native_only).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import unittest

BINARY = None
RUNNER = []  # the words of KELVARIN_RUNNER
SOURCE_DIR = None
GENDUMP = None

# The document frame and the usage text, byte for byte.
HEAD = (b"<?xml version='1.0' encoding='UTF-8'?>\n"
        b"<osm version='0.6' generator='kelvarin'>\n\n")
TAIL = b"</osm>\n\n"
USAGE = (b"kelvarin takes an ulmareth database dump on stdin and prints a osm "
         b"xml-ish file on stdout\n"
         b"Thou shalt not give any arguments yet!\n\n")

# The fixed statement head of every dump line.
INSERT = (b"INSERT INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, "
          b"`last_changed`, `date_created`, `nearby_place`) VALUES")
assert len(INSERT) == 110

SKIP_STATUS = 77

# Generous bound for a single run of the binary in these tests.
TIMEOUT = 30


def node(id_, lon, lat, text, type_, last_changed, date_created, nearby):
    """The element written for one row; text and nearby are given already
    escaped, all values as bytes."""
    return (b"  <node id='" + id_ + b"' timestamp='" + last_changed +
            b"' visible='true' version='1' lat='" + lat + b"' lon='" + lon +
            b"'>\n"
            b"\t  <tag k='text' v='" + text + b"' />\n"
            b"\t  <tag k='type' v='" + type_ + b"' />\n"
            b"\t  <tag k='last_changed' v='" + last_changed + b"' />\n"
            b"\t  <tag k='date_created' v='" + date_created + b"' />\n"
            b"\t  <tag k='nearby_place' v='" + nearby + b"' />\n"
            b"  </node>\n\n")


def row(i):
    """A plain row whose values need no escaping, and its element."""
    n = str(i).encode()
    dump = (b"(" + n + b",13.5,52.25,'note " + n + b"',0,"
            b"'2012-03-04 05:06:07','2012-01-01 00:00:00','place " + n + b"')")
    element = node(n, b"13.5", b"52.25", b"note " + n, b"0",
                   b"2012-03-04 05:06:07", b"2012-01-01 00:00:00",
                   b"place " + n)
    return dump, element


def plain_dump(lines, rows_per_line):
    """A dump of plain rows, and the elements it gives."""
    dump, elements, i = [], [], 1
    for _ in range(lines):
        rows = []
        for _ in range(rows_per_line):
            d, e = row(i)
            rows.append(d)
            elements.append(e)
            i += 1
        dump.append(INSERT + b" " + b",".join(rows) + b";\n")
    return b"".join(dump), b"".join(elements)


def command(args=()):
    """The argument vector that starts the binary with args."""
    return [*RUNNER, BINARY, *args]


def run(args=(), input=None, **kwargs):
    """Runs the binary; stdin is empty unless input or stdin= is given."""
    if input is None and "stdin" not in kwargs:
        kwargs["stdin"] = subprocess.DEVNULL
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("timeout", TIMEOUT)
    return subprocess.run(command(args), input=input, **kwargs)


def native_only(reason):
    """Skips the calling test when the binary runs through an emulator;
    reason says what the test needs that the emulator cannot give."""
    if RUNNER:
        raise unittest.SkipTest("not under the emulator %s: %s"
                                % (os.path.basename(RUNNER[0]), reason))


def gendump(path, *options, prefix=b""):
    """Writes prefix and then a generated dump to path; returns the row
    count that the generator reports."""
    with open(path, "wb") as f:
        f.write(prefix)
        f.flush()
        done = subprocess.run([sys.executable, GENDUMP, *options], stdout=f,
                              stderr=subprocess.PIPE, timeout=120, check=True)
    m = re.search(rb"gendump: (\d+) rows", done.stderr)
    if not m:
        raise RuntimeError("gendump gave no row count: %r" % done.stderr)
    return int(m.group(1))


def require_all():
    """True when missing optional tools must fail the tests."""
    return os.environ.get("KELVARIN_REQUIRE_ALL") == "1"


def need_tool(name, package, extra_path=""):
    """The path of an optional tool; skips the calling test when it is
    missing, or fails it under KELVARIN_REQUIRE_ALL=1."""
    path = shutil.which(name, path=os.environ.get("PATH", os.defpath) +
                        extra_path)
    if path is None:
        reason = "%s not found (Debian package %s)" % (name, package)
        if require_all():
            raise AssertionError(reason + "; KELVARIN_REQUIRE_ALL=1 "
                                 "makes a missing tool a failure")
        raise unittest.SkipTest(reason)
    return path


def main():
    """Takes the binary and the source dir from the command line, then runs
    the tests of the calling script."""
    global BINARY, RUNNER, SOURCE_DIR, GENDUMP
    if len(sys.argv) < 3:
        sys.exit("usage: %s KELVARIN_BINARY SOURCE_DIR [unittest options]"
                 % sys.argv[0])
    BINARY = os.path.abspath(sys.argv[1])
    RUNNER = shlex.split(os.environ.get("KELVARIN_RUNNER", ""))
    SOURCE_DIR = os.path.abspath(sys.argv[2])
    GENDUMP = os.path.join(SOURCE_DIR, "tools", "gendump")
    if not os.access(BINARY, os.X_OK):
        sys.exit("not an executable: %s" % BINARY)
    if not os.path.isfile(GENDUMP):
        sys.exit("dump generator not found: %s" % GENDUMP)
    result = unittest.main(module="__main__", argv=[sys.argv[0], *sys.argv[3:]],
                           exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        for test, reason in result.skipped:
            print("SKIPPED %s: %s" % (test.id(), reason))
        sys.exit(SKIP_STATUS)
