"""Black-box tests of kelvarin-strict: documents in kelvarin's shape are
built here element by element, run through the binary, and compared byte for
byte with the document strict readers must get.

    python3 strict_test.py KELVARIN_STRICT_BINARY SOURCE_DIR
"""

import os
import select
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
import systest  # noqa: E402
from systest import HEAD, TAIL  # noqa: E402

MARK = "\u2026".encode()  # 3 bytes, one character
STAMP = b"2009-05-30 16:34:30"
ISO = b"2009-05-30T16:34:30Z"
BUFFER = 1024 * 1024  # kelvarin-strict's input and output buffers


def element(text=b"note", place=b"Paris [fr]", id_=b"1", created=b"2009-05-28 09:12:00",
            stamp=STAMP, type_=b"0"):
    return systest.node(id_, b"8.5", b"50.25", text, type_, stamp, created, place)


def strict(element_bytes, stamp=STAMP, iso=ISO):
    """The element as strict readers must get it: only the timestamp
    attribute changes (the last_changed tag keeps the dump's form)."""
    return element_bytes.replace(b"timestamp='" + stamp + b"'",
                                 b"timestamp='" + iso + b"'", 1)


def doc(*elements):
    return HEAD + b"".join(elements) + TAIL


A = b"a"


class Rewrite(unittest.TestCase):
    """Documents that are rewritten: what each value becomes."""

    # (what, options, text value in, text value out)
    CASES = [
        ("short value passes", [], b"C&apos;est corrig\xc3\xa9 &amp; ferm\xc3\xa9 ## merci",
         None),
        ("raw bytes kelvarin copies pass: > \" tab, control, invalid UTF-8", [],
         b"a > b \"q\" \t \x01 \xff\xfe \xc3 end", None),
        ("a bare quote inside a value passes", [], b" ## ' />x' a'b", None),
        ("exactly 1024 bytes passes", [], A * 1024, None),
        ("1025 bytes: cut to 1021 and the mark", [], A * 1025, A * 1021 + MARK),
        ("entities weigh one byte: 1024 decoded bytes pass",
         [], b"&amp;" * 200 + b"&quot;" * 100 + A * 724, None),
        ("1025 decoded bytes of entities are cut after whole entities",
         [], b"&apos;" * 1025, b"&apos;" * 1021 + MARK),
        ("the cut falls before an entity, not inside it",
         [], A * 1020 + b"&quot;&lt;" + A * 10, A * 1020 + b"&quot;" + MARK),
        ("an entity that would pass the budget is left out whole",
         [], A * 1021 + b"&amp;" + A * 5, A * 1021 + MARK),
        ("the cut falls before a 2-byte character",
         [], A * 1020 + "\u00e9".encode() + A * 10, A * 1020 + MARK),
        ("the cut falls before a 4-byte character",
         [], A * 1019 + "\U0001F600".encode() + A * 10, A * 1019 + MARK),
        ("3-byte characters: as many whole ones as fit",
         [], "\u6771".encode() * 400, "\u6771".encode() * 340 + MARK),
        ("CR LF weighs one byte (a reader reads one line feed)",
         [], A * 1000 + b"\r\n" * 24, None),
        ("a lone CR weighs one byte", [], A * 1000 + b"\r" * 25, A * 1000 + b"\r" * 21 + MARK),
        ("invalid UTF-8 bytes weigh one each", [], b"\xff" * 1025, b"\xff" * 1021 + MARK),
        # (the other values of these elements are at most 19 bytes)
        ("--max-bytes: the mark counts within the limit",
         ["--max-bytes=20"], b"abcdefghijklmnopqrstu", b"abcdefghijklmnopq" + MARK),
        ("--max-bytes N as two arguments", ["--max-bytes", "20"], b"abcdefghijklmnopqrst", None),
        ("-b N", ["-b", "20"], b"abcdefghijklmnopqrstu", b"abcdefghijklmnopq" + MARK),
        ("--editing-limit: 255 characters pass",
         ["--editing-limit"], "\u00e9".encode() * 255, None),
        ("--editing-limit: 256 characters are cut to 254 and the mark",
         ["--editing-limit"], "\u00e9".encode() * 256, "\u00e9".encode() * 254 + MARK),
        ("--editing-limit counts a 4-byte character as two, as JOSM does",
         ["-e"], "\U0001F600".encode() * 128, "\U0001F600".encode() * 127 + MARK),
        ("--editing-limit: 127 4-byte characters and one more pass",
         ["-e"], "\U0001F600".encode() * 127 + A, None),
        ("--editing-limit: an entity is one character",
         ["-e"], b"&quot;" * 255, None),
        ("--max-chars", ["--max-chars=20"], "\u00e9".encode() * 21, "\u00e9".encode() * 19 + MARK),
        ("-cN", ["-c20"], "\u00e9".encode() * 20, None),
        ("a value longer than the input buffer is cut",
         [], b"x" * (3 * BUFFER + 17), b"x" * 1021 + MARK),
        ("a value longer than the input buffer passes under a higher limit",
         ["--max-bytes=%d" % (4 * BUFFER)], b"y" * (3 * BUFFER + 17), None),
        ("entities across the buffer's refills still weigh one byte each",
         ["--max-bytes=%d" % (BUFFER + 5)], b"&quot;" * (BUFFER + 5), None),
        ("a long value with quotes inside is cut",
         [], (b"it's " * 300), (b"it's " * 205)[:1021] + MARK),
    ]

    def test_text_values(self):
        for what, options, text, want in self.CASES:
            with self.subTest(what):
                before = element(id_=b"1", text=b"first")
                after = element(id_=b"2", text=b"last")
                out = element(id_=b"7", text=text if want is None else want)
                done = systest.run(options + ["--quiet"],
                                   input=doc(before, element(id_=b"7", text=text), after),
                                   timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                expected = doc(strict(before), strict(out), strict(after))
                if done.stdout != expected:
                    self.fail("output differs at byte %d" % next(
                        i for i, (a, b) in enumerate(zip(done.stdout + b"\0", expected + b"\0"))
                        if a != b))

    def test_every_tag_value_is_measured_and_the_timestamp_rewritten(self):
        long_value = "\u0416".encode() * 600  # Cyrillic, 1200 bytes
        cut = "\u0416".encode() * 510 + MARK
        src = element(text=b"t", place=long_value, created=long_value, type_=b"1" * 1100)
        want = element(text=b"t", place=cut, created=cut, type_=b"1" * 1021 + MARK)
        done = systest.run(["-q"], input=doc(src))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, doc(strict(want)))
        # The last_changed tag and every other byte keep kelvarin's form.
        self.assertIn(b"<tag k='last_changed' v='2009-05-30 16:34:30' />", done.stdout)

    def test_empty_document_passes(self):
        done = systest.run(input=doc())
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, doc(), b""))


class Report(unittest.TestCase):
    """What goes to standard error about cut values."""

    def document(self):
        # Line feeds inside values move the line numbers of later nodes.
        return doc(element(id_=b"1", text=b"two\nlines"),
                   element(id_=b"2", text=A * 2000),
                   element(id_=b"3", text=b"x\n" * 5, place=A * 1500))

    def test_summary_only_when_values_were_cut(self):
        done = systest.run(input=self.document())
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, b"kelvarin-strict: 2 of 15 tag values cut to at most "
                                      b"1024 bytes (3 nodes)\n")
        done = systest.run(input=doc(element()))
        self.assertEqual((done.returncode, done.stderr), (0, b""))

    def test_quiet_says_nothing(self):
        done = systest.run(["--quiet"], input=self.document())
        self.assertEqual((done.returncode, done.stderr), (0, b""))

    def test_verbose_names_each_cut_value_and_always_counts(self):
        done = systest.run(["--verbose", "--editing-limit"], input=self.document())
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr.decode().splitlines(), [
            "kelvarin-strict: line 14: node 2: text cut from 2000 to 255 characters",
            "kelvarin-strict: line 31: node 3: nearby_place cut from 1500 to 255 characters",
            "kelvarin-strict: 2 of 15 tag values cut to at most 255 characters (3 nodes)",
        ])
        done = systest.run(["-v"], input=doc(element()))
        self.assertEqual(done.stderr, b"kelvarin-strict: 0 of 5 tag values cut to at most "
                                      b"1024 bytes (1 nodes)\n")


class BadInput(unittest.TestCase):
    """Input not in kelvarin's shape: a message naming the line, status 1,
    and on standard output only the complete elements before it, never a
    closed document."""

    GOOD = element(id_=b"1")
    PREFIX = "kelvarin-strict: line %d: not a kelvarin document: expected "
    OUT_NONE, OUT_HEAD, OUT_ONE = b"", HEAD, HEAD + strict(element(id_=b"1"))

    # (what, input, line, rest of the message, standard output)
    CASES = [
        # (An input that does not start with '<' is read as a dump.)
        ("another generator", HEAD.replace(b"kelvarin", b"other"), 1,
         "the document head, found \"<?xml version='1.0' enco\"", OUT_NONE),
        ("CR LF line ends", (HEAD + GOOD + TAIL).replace(b"\n", b"\r\n"), 1,
         "the document head, found \"<?xml version='1.0' enco\"", OUT_NONE),
        # The head is lines 1 to 3, an element 8 lines.
        ("no tail", HEAD + GOOD, 12, "a node element or the document tail, found end of input",
         OUT_ONE),
        ("input ends inside the type value", HEAD + GOOD + GOOD[:150], 14,
         "\"' />\\n\\t  <tag k='last_changed' v='\", found \"' /\"", OUT_ONE),
        ("input ends inside a long value", HEAD + GOOD + element(text=A * 5000)[:3000], 13,
         "\"' />\\n\\t  <tag k='type' v='\", found end of input", OUT_ONE),
        ("already rewritten: ISO timestamp", HEAD + strict(GOOD), 4,
         "a timestamp YYYY-MM-DD HH:MM:SS, found \"2009-05-30T16:34:30Z' vi\"", OUT_HEAD),
        ("a date that is not a date", HEAD + GOOD + element(stamp=b"yesterday 12:00:00 x"), 12,
         "a timestamp YYYY-MM-DD HH:MM:SS, found \"yesterday 12:00:00 x' vi\"", OUT_ONE),
        ("another attribute", HEAD + GOOD.replace(b"visible='true'", b"visible='false'"), 4,
         "\"' visible='true' version='1' lat='\", found \"' visible='false' versio\"",
         OUT_HEAD),
        ("an id that is not a number", HEAD + GOOD + element(id_=b"n12"), 12,
         'a number, found "n12\' timestamp=\'2009-05-"', OUT_ONE),
        ("an empty id", HEAD + element(id_=b""), 4,
         'a number, found "\' timestamp=\'2009-05-30 "', OUT_HEAD),
        ("a type that is not a number", HEAD + element(type_=b"0 x"), 6,
         'a number, found " x\' />\\n\\t  <tag k=\'last_c"', OUT_HEAD),
        ("a sixth tag after the last", HEAD + GOOD.replace(
            b"  </node>", b"\t  <tag k='x' v='y' />\n  </node>"), 10,
         "a value without '<', found \"<tag k='x' v='y' />\\n  </\"", OUT_HEAD),
        ("a sixth tag after the text", HEAD + GOOD.replace(
            b"\t  <tag k='type'", b"\t  <tag k='x' v='y' />\n\t  <tag k='type'"), 6,
         "a value without '<', found \"<tag k='x' v='y' />\\n\\t  <\"", OUT_HEAD),
        ("a '<' in a long text", HEAD + element(text=A * 3000 + b"<b>"), 5,
         "a value without '<', found \"<b>' />\\n\\t  <tag k='type'\"", OUT_HEAD),
        ("line feeds inside values count", HEAD + element(text=b"a\nb\nc") + b"  <way/>\n", 14,
         "a node element or the document tail, found \"  <way/>\\n\"",
         HEAD + strict(element(text=b"a\nb\nc"))),
        ("data after the tail", HEAD + GOOD + TAIL + b"more", 14,
         'the end of input after the document tail, found "more"', OUT_ONE),
        ("a second document", (HEAD + TAIL) * 2, 6,
         "the end of input after the document tail, found \"<?xml version='1.0' enco\"",
         OUT_HEAD),
    ]

    def test_bad_shapes(self):
        for what, data, line, rest, out in self.CASES:
            with self.subTest(what):
                done = systest.run(input=data)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(), self.PREFIX % line + rest + "\n")
                # Only the complete elements before the fault; never a
                # closed document.
                self.assertEqual(done.stdout, out)

    def test_after_the_tail_nothing_more_is_written(self):
        done = systest.run(input=HEAD + self.GOOD + TAIL + b"x")
        self.assertEqual(done.returncode, 1)
        # The tail is held back with the element in progress.
        self.assertEqual(done.stdout, HEAD + strict(self.GOOD))

    def test_a_partial_element_is_never_written(self):
        # Many complete elements, then one cut short after a long value:
        # the output ends with the last complete element.
        good = b"".join(element(id_=b"%d" % i, text=A * 900) for i in range(3000))
        broken = element(id_=b"9999", text=A * 5000)
        data = HEAD + good + broken[:-20]
        done = systest.run(input=data, timeout=60)
        self.assertEqual(done.returncode, 1)
        expected = HEAD + b"".join(strict(element(id_=b"%d" % i, text=A * 900))
                                   for i in range(3000))
        self.assertEqual(len(done.stdout), len(expected))
        self.assertEqual(done.stdout, expected)


class Streams(unittest.TestCase):
    def test_failed_write_is_reported(self):
        with open("/dev/full", "wb") as full:
            done = systest.run(input=doc(element()), stdout=full)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr, b"kelvarin-strict: cannot write standard output: "
                                      b"No space left on device\n")

    def test_failed_read_is_reported(self):
        fd = os.open(systest.SOURCE_DIR, os.O_RDONLY)
        try:
            done = systest.run(stdin=fd)
        finally:
            os.close(fd)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr, b"kelvarin-strict: cannot read standard input: "
                                      b"Is a directory\n")
        self.assertEqual(done.stdout, b"")

    def test_memory_stays_flat_for_a_huge_value(self):
        systest.native_only("the peak memory measured would be the emulator's")
        # A child that runs kelvarin-strict and reports its children's peak
        # resident memory (which includes the fork of that child itself, so
        # only the difference between a small and a huge value tells).
        probe = ("import resource, subprocess, sys\n"
                 "subprocess.run([sys.argv[1]] + sys.argv[2:], stdin=sys.stdin,"
                 " stdout=subprocess.DEVNULL, check=True)\n"
                 "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")

        def peak_kib(value, options):
            done = subprocess.run([sys.executable, "-c", probe, systest.BINARY, *options],
                                  input=doc(element(text=value)), capture_output=True,
                                  timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            return int(done.stdout)

        for options in (["-q"], ["--max-bytes=%d" % (128 * BUFFER)]):
            with self.subTest(options=options):
                small = peak_kib(b"z", options)
                huge = peak_kib(b"z" * (64 * BUFFER), options)
                self.assertLess(huge - small, 8 * 1024, "KiB more for a 64 MiB value")

    def test_nodes_of_a_slow_producer_come_through_at_once(self):
        proc = subprocess.Popen(systest.command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            proc.stdin.write(HEAD + element())
            proc.stdin.flush()
            got, deadline = b"", time.monotonic() + 20
            want = HEAD + strict(element())
            while len(got) < len(want) and time.monotonic() < deadline:
                ready, _, _ = select.select([proc.stdout], [], [], 0.5)
                if ready:
                    got += os.read(proc.stdout.fileno(), 65536)
            self.assertEqual(got, want)
            proc.stdin.write(TAIL)
            proc.stdin.close()
            self.assertEqual(proc.stdout.read(), TAIL)
            self.assertEqual(proc.wait(timeout=20), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()


class Usage(unittest.TestCase):
    def test_help_and_version(self):
        done = systest.run(["--help"])
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        for option in (b"--max-bytes", b"--max-chars", b"--editing-limit", b"--quiet",
                       b"--verbose", b"UTC"):
            self.assertIn(option, done.stdout)
        done = systest.run(["--version"])
        self.assertEqual(done.returncode, 0)
        self.assertRegex(done.stdout.decode(), r"^kelvarin-strict \d+\.\d+\.\d+\n$")

    def test_wrong_usage_exits_3_without_reading(self):
        hint = "Try 'kelvarin-strict --help'.\n"
        cases = [
            (["--fast"], "kelvarin-strict: unknown option: --fast\n"),
            (["bugs.osm"], "kelvarin-strict: unexpected argument (the document is read "
                           "from standard input): bugs.osm\n"),
            (["--max-bytes"], "kelvarin-strict: option needs a number: --max-bytes\n"),
            (["--max-bytes=12k"], "kelvarin-strict: not a number: 12k\n"),
            (["--max-bytes=-5"], "kelvarin-strict: not a number: -5\n"),
            (["--max-bytes=2"], "kelvarin-strict: limit too small for the mark: 2\n"),
            (["--max-chars=0"], "kelvarin-strict: limit too small for the mark: 0\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = systest.run(args, input=doc(element()))
                self.assertEqual((done.returncode, done.stdout), (3, b""))
                self.assertEqual(done.stderr.decode(), message + hint)


if __name__ == "__main__":
    systest.main()
