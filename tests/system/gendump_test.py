"""Tests of the dump generator tools/gendump: the same seed gives the same
bytes, the size and line options are honoured, the counts it reports are
true, a realistic dump has the shape of a mysqldump dump, and kelvarin
writes one node per reported row for every profile."""

import re
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
import systest  # noqa: E402
from systest import INSERT

REPORT = re.compile(rb"^gendump: (\d+) rows, (\d+) bytes, (\d+) lines\n\Z")

NUMBER = rb"-?[0-9]+(?:\.[0-9]+(?:e-?[0-9][0-9])?)?"
BODY = rb"'((?:[^'\\]|\\[^\n])+)'"  # non-empty; every quote escaped
DATE = rb"'(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)'"
# A realistic row: the numbers as MariaDB prints them, type 0 or 1.
REALISTIC_ROW = re.compile(
    rb"\(([1-9][0-9]*),(" + NUMBER + rb"),(" + NUMBER + rb")," + BODY +
    rb",([01])," + DATE + rb"," + DATE + rb"," + BODY + rb"\)")


def generate(*options):
    """The dump and the (rows, bytes, lines) that the generator reports."""
    done = subprocess.run([sys.executable, systest.GENDUMP, *options],
                          capture_output=True, timeout=120, check=True)
    m = REPORT.match(done.stderr)
    if not m:
        raise AssertionError("unexpected report: %r" % done.stderr)
    return done.stdout, tuple(int(g) for g in m.groups())


def split_lines(dump):
    """Statement lines; values may hold line feeds, so split at the head."""
    assert dump.startswith(INSERT + b" ")
    parts = dump[len(INSERT) + 1:].split(b"\n" + INSERT + b" ")
    return [INSERT + b" " + p + b"\n" for p in parts[:-1]] + \
        [INSERT + b" " + parts[-1]]


class GendumpTest(unittest.TestCase):
    def test_same_seed_same_bytes_other_seed_other_bytes(self):
        for profile in ("realistic", "hostile", "single"):
            with self.subTest(profile=profile):
                options = ("--profile", profile, "--size", "150K")
                first, _ = generate("--seed", "4", *options)
                again, _ = generate("--seed", "4", *options)
                other, _ = generate("--seed", "5", *options)
                self.assertEqual(first, again)
                self.assertNotEqual(first, other)

    def test_size_line_options_and_report(self):
        # (options, largest row the profile can make)
        cases = [
            (("--size", "4K"), 40000),
            (("--size", "1000", "--rows-per-line", "1"), 40000),
            (("--size", "3M"), 40000),
            (("--size", "300K", "--rows-per-line", "7"), 40000),
            (("--size", "300K", "--line-bytes", "20K"), 40000),
            (("--size", "2M", "--profile", "hostile"), 110000),
            (("--size", "1M", "--profile", "hostile", "--rows-per-line", "2"),
             110000),
            (("--size", "1M", "--profile", "single"), 400000),
        ]
        for options, max_row in cases:
            with self.subTest(options=options):
                size = {"1000": 1000, "4K": 4096, "300K": 300 << 10,
                        "1M": 1 << 20, "2M": 2 << 20,
                        "3M": 3 << 20}[options[1]]
                dump, (rows, nbytes, lines) = generate("--seed", "9", *options)
                self.assertEqual(nbytes, len(dump))
                self.assertGreaterEqual(len(dump), size)
                self.assertLess(len(dump), size + max_row)
                if "hostile" in options:
                    # Its strings hold line feeds and statement heads: the
                    # lines are counted by the conversion test below.
                    self.assertRegex(dump[-8:], rb"[ \t\r]*;\r?\n\Z")
                    continue
                statements = split_lines(dump)
                self.assertEqual(len(statements), lines)
                for line in statements:
                    self.assertTrue(line.endswith(b";\n"), line[-20:])
                if "--rows-per-line" in options:
                    n = int(options[options.index("--rows-per-line") + 1])
                    self.assertEqual(lines, -(-rows // n))
                if "--line-bytes" in options:
                    self.assertGreater(lines, 10)
                    self.assertTrue(all(len(s) < 20 << 10 for s in statements))
                if "single" in options:
                    self.assertEqual((rows, lines), (1, 1))

    def test_realistic_rows_look_like_mysqldump(self):
        dump, (rows, _, _) = generate("--seed", "2", "--size", "400K",
                                      "--rows-per-line", "50")
        dump.decode("utf-8")  # valid UTF-8 throughout
        found, last_id = 0, 0
        for line in split_lines(dump):
            body = line[len(INSERT) + 1:-2]
            for i, m in enumerate(REALISTIC_ROW.finditer(body)):
                # rows follow each other with single commas, nothing else
                self.assertEqual(m.start(), 0 if i == 0 else end + 1)
                end = m.end()
                ident = int(m.group(1))
                self.assertGreater(ident, last_id)
                last_id = ident
                for value in (m.group(4), m.group(8)):
                    self.assertFalse(value.endswith(b"\\"))
                self.assertLessEqual(m.group(7), m.group(6))  # created first
                found += 1
            self.assertEqual(end, len(body))
        self.assertEqual(found, rows)
        self.assertGreater(rows, 1000)
        # The mix the benchmarks rely on, per row, roughly.
        self.assertLess(abs(len(dump) / rows - 330), 60)
        for byte, per_row in ((b"<", 1.5), (b"\\", 2.9), (b"&", 0.9)):
            self.assertLess(abs(dump.count(byte) / rows - per_row), 0.4, byte)
        for sample in ("é", "Улица", "の", "😀", "<br />", "<hr />", "\\'",
                       "\\n", "\\\\", "&amp;", " CEST]"):
            self.assertTrue(sample.encode() in dump, sample)
        self.assertLess(last_id, rows * 2)
        self.assertGreater(last_id, rows)  # ids with gaps

    def test_kelvarin_writes_one_node_per_reported_row(self):
        for profile in ("realistic", "hostile", "single"):
            with self.subTest(profile=profile):
                dump, (rows, _, _) = generate("--seed", "6", "--profile",
                                              profile, "--size", "600K")
                done = systest.run(input=dump)
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stdout.count(b"\n  <node id='"), rows)
                self.assertTrue(done.stdout.endswith(b"  </node>\n\n</osm>\n\n"))


if __name__ == "__main__":
    systest.main()
