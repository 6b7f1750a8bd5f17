"""Black-box tests of the kelvarin binary on generated dumps: a realistic
dump gives a well-formed document with one node per row (checked with
xmllint), and a hostile one converts cleanly with one element per row."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
import systest  # noqa: E402
from systest import HEAD, TAIL


class GeneratedDumpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def convert(self, name, *options):
        """Generates a dump, converts it into a file; returns the row count,
        the finished process and the document's path."""
        dump = os.path.join(self.tmp.name, name + ".sql")
        doc = os.path.join(self.tmp.name, name + ".osm")
        rows = systest.gendump(dump, *options)
        with open(dump, "rb") as src, open(doc, "wb") as out:
            done = systest.run(stdin=src, stdout=out, timeout=120)
        return rows, done, doc

    def test_realistic_dump_gives_well_formed_xml(self):
        xmllint = systest.need_tool("xmllint", "libxml2-utils")
        rows, done, doc = self.convert("realistic", "--seed", "3",
                                       "--size", "20M")
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 0)
        self.assertGreater(rows, 1000)
        lint = subprocess.run([xmllint, "--noout", doc],
                              capture_output=True, timeout=120)
        self.assertEqual(lint.stderr, b"")
        self.assertEqual(lint.returncode, 0)
        count = subprocess.run([xmllint, "--xpath", "count(//node)", doc],
                               capture_output=True, timeout=120)
        self.assertEqual(count.returncode, 0, count.stderr)
        self.assertEqual(count.stdout.strip(), str(rows).encode())

    def test_hostile_dump_converts_one_element_per_row(self):
        rows, done, doc = self.convert("hostile", "--seed", "1",
                                       "--profile", "hostile", "--size", "5M")
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 0)
        self.assertGreater(rows, 10)
        with open(doc, "rb") as f:
            out = f.read()
        self.assertTrue(out.startswith(HEAD))
        self.assertTrue(out.endswith(b"  </node>\n\n" + TAIL))
        # Values may hold line feeds, but never "<node" right after one:
        # '<' in text and nearby_place is replaced, and the generator puts
        # none at a line start in the other columns.
        self.assertEqual(out.count(b"\n  <node id='"), rows)
        self.assertEqual(out.count(b"\n  </node>\n\n"), rows)


if __name__ == "__main__":
    systest.main()
