"""Black-box tests of kelvarin-strict: documents in kelvarin's shape are
built here element by element, run through the binary, and compared byte for
byte with the document strict readers must get.

    python3 strict_test.py KELVARIN_STRICT_BINARY SOURCE_DIR
"""

import os
import random
import select
import subprocess
import sys
import time
import unittest
import xml.parsers.expat

sys.dont_write_bytecode = True  # keep the source tree clean
import systest  # noqa: E402
from systest import HEAD, TAIL  # noqa: E402

MARK = "\u2026".encode()  # 3 bytes, one character
STAMP = b"2009-05-30 16:34:30"
ISO = b"2009-05-30T16:34:30Z"
BUFFER = 1024 * 1024  # kelvarin-strict's input and output buffers


def element(text=b"note", place=b"Paris [fr]", id_=b"1", created=b"2009-05-28 09:12:00",
            stamp=STAMP, type_=b"0", lat=b"50.25", lon=b"8.5"):
    return systest.node(id_, lon, lat, text, type_, stamp, created, place)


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
        ("a long value with bare quotes inside passes when it is not cut",
         ["--max-bytes=1500"], b"it's " * 300, None),
        # Numeric character references weigh the character they stand for,
        # and a cut never splits one.
        ("a numeric reference weighs its character's bytes: 1024 pass",
         [], A * 1022 + b"&#233;", None),
        ("a numeric reference weighs its character's bytes: 1025 are cut before it",
         [], A * 1023 + b"&#233;", A * 1021 + MARK),
        ("the cut falls before a numeric reference, not inside it",
         [], A * 1020 + b"&#65;&#x41;" + A * 10, A * 1020 + b"&#65;" + MARK),
        ("hexadecimal references to 4-byte characters: 1025 bytes are cut",
         [], b"&#x1F600;" * 256 + A, b"&#x1F600;" * 255 + MARK),
        ("--editing-limit counts a referenced 4-byte character as two",
         ["-e"], b"&#128512;" * 128, b"&#128512;" * 127 + MARK),
        ("a reference with leading zeros is one unit",
         [], A * 1020 + b"&#0000000065;" + A * 10, A * 1020 + b"&#0000000065;" + MARK),
        ("a reference XML refuses weighs its bytes",
         [], A * 1020 + b"&#0;" + A * 10, A * 1020 + b"&" + MARK),
        ("a reference with too many leading zeros passes in a value that is not cut",
         [], A * 10 + b"&#" + b"0" * 30 + b"65;", None),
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
        src = element(text=long_value, place=long_value, type_=b"1" * 1100)
        want = element(text=cut, place=cut, type_=b"1" * 1021 + MARK)
        done = systest.run(["-q"], input=doc(src))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, doc(strict(want)))
        # The last_changed tag and every other byte keep kelvarin's form.
        self.assertIn(b"<tag k='last_changed' v='2009-05-30 16:34:30' />", done.stdout)
        # The dates are measured too, under a limit below their length.
        done = systest.run(["-b", "10", "-v"], input=doc(element(place=b"P")))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, doc(strict(element(place=b"P")).replace(
            b"v='2009-05-30 16:34:30'", b"v='2009-05" + MARK + b"'").replace(
            b"v='2009-05-28 09:12:00'", b"v='2009-05" + MARK + b"'")))
        self.assertEqual(done.stderr.decode().splitlines(), [
            "kelvarin-strict: line 7: node 1: last_changed cut from 19 to 10 bytes",
            "kelvarin-strict: line 8: node 1: date_created cut from 19 to 10 bytes",
            "kelvarin-strict: 2 of 5 tag values cut to at most 10 bytes (1 nodes)",
        ])

    def test_types_in_every_form_of_kelvarin_numbers(self):
        # A minus sign, a fraction, an exponent, leading zeros: as they are.
        for type_ in (b"-1", b"-0.25", b"1.5e-05", b"-2.5e-99", b"007"):
            with self.subTest(type_):
                done = systest.run(["--quiet"], input=doc(element(type_=type_)))
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertEqual(done.stdout, doc(strict(element(type_=type_))))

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
    NODE_PREFIX = "kelvarin-strict: line %d: node %s: not a kelvarin document: expected "
    OUT_NONE, OUT_HEAD, OUT_ONE = b"", HEAD, HEAD + strict(element(id_=b"1"))
    DATE = "a date YYYY-MM-DD HH:MM:SS or an empty value, found "

    # (what, input, line, rest of the message, standard output); the
    # message names the node (its id, or what it holds) where the line is
    # given as (line, node).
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
        ("already rewritten: ISO timestamp", HEAD + strict(GOOD), (4, "1"),
         "a timestamp YYYY-MM-DD HH:MM:SS, found \"2009-05-30T16:34:30Z' vi\"", OUT_HEAD),
        ("a date that is not a date", HEAD + GOOD + element(id_=b"2", stamp=b"yesterday 12:00:00 x"),
         (12, "2"), "a timestamp YYYY-MM-DD HH:MM:SS, found \"yesterday 12:00:00 x' vi\"", OUT_ONE),
        ("a timestamp with a fraction of a second", HEAD + element(stamp=STAMP + b".5"), (4, "1"),
         "\"' visible='true' version='1' lat='\", found \".5' visible='true' versi\"", OUT_HEAD),
        ("another attribute", HEAD + GOOD.replace(b"visible='true'", b"visible='false'"), (4, "1"),
         "\"' visible='true' version='1' lat='\", found \"' visible='false' versio\"",
         OUT_HEAD),
        # kelvarin writes the dates as the dump holds them: one that holds
        # a quote, markup or a reference would end where an XML reader does
        # not expect it, so only the date form is taken, in a node that is
        # left out too (its id here is not one).
        ("a reference in date_created", HEAD + GOOD + element(id_=b"2", created=b"&#65;" * 300),
         (16, "2"), DATE + '"&#65;&#65;&#65;&#65;&#65"', OUT_ONE),
        ("a quote and markup in date_created: an injected node",
         HEAD + element(created=b"2009-05-28 09:12:00\\' /></node><node id='9' visible='true' "
                                b"version='1' lat='1' lon='1'><tag k='x' v='"), (8, "1"),
         "\"' />\\n\\t  <tag k='nearby_place' v='\", found \"\\\\' /></node><node id='9'\"",
         OUT_HEAD),
        ("a quote in date_created that would hide the next tag",
         HEAD + element(created=b"x\\' />\n\t  <tag k='nearby_place' v='"), (8, "1"),
         DATE + '"x\\\\\' />\\n\\t  <tag k=\'nearby"', OUT_HEAD),
        ("markup in last_changed, the timestamp a date",
         HEAD + GOOD.replace(b"v='2009-05-30 16:34:30'", b"v='<b>2009-05-30 16:34:30'"), (7, "1"),
         DATE + '"<b>2009-05-30 16:34:30\' "', OUT_HEAD),
        ("a date of another form", HEAD + element(id_=b"n12", created=b"28.05.2009 09:12:00"),
         (8, '"n12"'), DATE + '"28.05.2009 09:12:00\' />\\n"', OUT_HEAD),
        # '/' and ':' stand right below and above the digits.
        ("a byte below the digits in a date", HEAD + element(created=b"2009-05-28 09:12:0/"),
         (8, "1"), DATE + '"2009-05-28 09:12:0/\' />\\n"', OUT_HEAD),
        ("a byte above the digits in a date", HEAD + element(created=b"2009-05-28 09:12::0"),
         (8, "1"), DATE + '"2009-05-28 09:12::0\' />\\n"', OUT_HEAD),
        ("a byte below the digits in the timestamp", HEAD + element(stamp=b"/009-05-30 16:34:30"),
         (4, "1"), "a timestamp YYYY-MM-DD HH:MM:SS, found \"/009-05-30 16:34:30' vis\"", OUT_HEAD),
        # A value that is cut must be cut where an XML reader sees it end.
        ("a bare quote in a value that is cut", HEAD + GOOD + element(id_=b"3", text=b"it's " * 300),
         (13, "3"), "no bare quote in a value that is cut, found \"'s it's it's it's it's i\"",
         OUT_ONE),
        ("a numeric reference too long to weigh in a value that is cut",
         HEAD + element(text=A * 1000 + b"&#" + b"0" * 20 + b"65;" + A * 30), (5, "1"),
         "a character reference of at most 16 bytes in a value that is cut, found "
         "\"&#0000000000000000000065\"", OUT_HEAD),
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
                prefix = self.NODE_PREFIX % line if isinstance(line, tuple) else self.PREFIX % line
                self.assertEqual(done.stderr.decode(), prefix + rest + "\n")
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
        good = b"".join(element(id_=b"%d" % i, text=A * 900) for i in range(1, 3001))
        broken = element(id_=b"9999", text=A * 5000)
        data = HEAD + good + broken[:-20]
        done = systest.run(input=data, timeout=60)
        self.assertEqual(done.returncode, 1)
        expected = HEAD + b"".join(strict(element(id_=b"%d" % i, text=A * 900))
                                   for i in range(1, 3001))
        self.assertEqual(len(done.stdout), len(expected))
        self.assertEqual(done.stdout, expected)


def written(id_=b"1", lat=b"50.25", lon=b"8.5", iso=ISO, stamp=STAMP, **values):
    """A node as kelvarin-strict writes it: the timestamp attribute in the
    OSM form, or left out when iso is None; the last_changed tag as read."""
    e = element(id_=id_, lat=lat, lon=lon, stamp=stamp, **values)
    if iso is None:
        return e.replace(b" timestamp='" + stamp + b"'", b"", 1)
    return strict(e, stamp, iso)


class Repair(unittest.TestCase):
    """Nodes an OSM reader would refuse, repaired: the timestamp attribute
    left out when it is no date the reader takes, the node left out when
    its id or place is not one, coordinates in exponent form written as
    plain decimals. Each repair is counted, and named with -v."""

    TIME = "timestamp %s left out: not a date from 1970-01-01 00:00:01 to 2106-02-07 06:28:15"
    NOT_ID = "is not a positive integer"
    NOT_NUMBER = "is not a number"
    OFF = "is not on the globe"

    # (what, the node's values, how it is written (None: left out), what
    # -v says about it: "node left out: ..." or, after "node 2: ", the
    # repair)
    CASES = [
        ("the zero date", dict(stamp=b"0000-00-00 00:00:00"),
         dict(stamp=b"0000-00-00 00:00:00", iso=None), TIME % '"0000-00-00 00:00:00"'),
        ("no such month, day, hour, minute or second", dict(stamp=b"2009-13-45 25:61:61"),
         dict(stamp=b"2009-13-45 25:61:61", iso=None), TIME % '"2009-13-45 25:61:61"'),
        ("February 29th in a common year", dict(stamp=b"2009-02-29 12:00:00"),
         dict(stamp=b"2009-02-29 12:00:00", iso=None), TIME % '"2009-02-29 12:00:00"'),
        ("February 29th in a leap year", dict(stamp=b"2008-02-29 12:00:00"),
         dict(stamp=b"2008-02-29 12:00:00", iso=b"2008-02-29T12:00:00Z"), None),
        ("the epoch itself", dict(stamp=b"1970-01-01 00:00:00"),
         dict(stamp=b"1970-01-01 00:00:00", iso=None), TIME % '"1970-01-01 00:00:00"'),
        ("the first second after the epoch", dict(stamp=b"1970-01-01 00:00:01"),
         dict(stamp=b"1970-01-01 00:00:01", iso=b"1970-01-01T00:00:01Z"), None),
        ("the last second of 32 bits", dict(stamp=b"2106-02-07 06:28:15"),
         dict(stamp=b"2106-02-07 06:28:15", iso=b"2106-02-07T06:28:15Z"), None),
        ("one second past 32 bits", dict(stamp=b"2106-02-07 06:28:16"),
         dict(stamp=b"2106-02-07 06:28:16", iso=None), TIME % '"2106-02-07 06:28:16"'),
        ("an empty timestamp", dict(stamp=b""), dict(stamp=b"", iso=None), TIME % '""'),
        ("an id with a fraction", dict(id_=b"1.5"), None, 'id "1.5" ' + NOT_ID),
        ("id 0", dict(id_=b"0"), None, 'id "0" ' + NOT_ID),
        ("a negative id", dict(id_=b"-1"), None, 'id "-1" ' + NOT_ID),
        ("an id that is not a number", dict(id_=b"n12"), None, 'id "n12" ' + NOT_ID),
        ("an empty id", dict(id_=b""), None, 'id "" ' + NOT_ID),
        ("an id past 64 bits", dict(id_=b"9223372036854775808"), None,
         'id "9223372036854775808" ' + NOT_ID),
        ("the largest id", dict(id_=b"9223372036854775807"), dict(id_=b"9223372036854775807"), None),
        ("an id with leading zeros", dict(id_=b"007"), dict(id_=b"7"), None),
        ("a latitude off the globe", dict(lat=b"214.75"), None, 'lat "214.75" ' + OFF),
        ("a longitude off the globe", dict(lon=b"-214.75"), None, 'lon "-214.75" ' + OFF),
        ("a latitude just past the pole", dict(lat=b"90.0000001"), None, 'lat "90.0000001" ' + OFF),
        ("an exponent past the globe", dict(lon=b"1e99999999999999999999"), None,
         'lon "1e99999999999999999999" ' + OFF),
        ("an empty latitude", dict(lat=b""), None, 'lat "" ' + NOT_NUMBER),
        ("a longitude that is not a number", dict(lon=b"1e"), None, 'lon "1e" ' + NOT_NUMBER),
        ("markup where the latitude is", dict(lat=b"<b>"), None, 'lat "<b>" ' + NOT_NUMBER),
        ("the pole and the date line", dict(lat=b"-90", lon=b"180.0"), dict(lat=b"-90", lon=b"180"),
         None),
        ("exponent forms become plain decimals", dict(lat=b"1.5e-05", lon=b"-2.5e-20"),
         dict(lat=b"0.000015", lon=b"-0.000000000000000000025"), None),
        ("more exponent forms", dict(lat=b"1.5E+01", lon=b"-0.0"), dict(lat=b"15", lon=b"0"), None),
        ("more than 24 decimal places", dict(lat=b"0.1234567890123456789012345"),
         dict(lat=b"0.123456789012345678901234"), "lat cut to 24 decimal places"),
    ]

    def test_repairs(self):
        before, after = element(id_=b"1"), element(id_=b"3")
        for what, values, want, note in self.CASES:
            with self.subTest(what):
                values.setdefault("id_", b"2")
                done = systest.run(["-v"], input=doc(before, element(**values), after))
                self.assertEqual(done.returncode, 0, done.stderr)
                if want is not None:
                    want.setdefault("id_", b"2")
                middle = b"" if want is None else written(**want)
                self.assertEqual(done.stdout, doc(strict(before), middle, strict(after)))
                nodes = 2 if want is None else 3
                summary = "kelvarin-strict: 0 of %d tag values cut to at most 1024 bytes (%d nodes)" % (
                    5 * nodes, nodes)
                lines = []
                if note:
                    # The element before takes lines 4 to 11.
                    lines.append("kelvarin-strict: line 12: " +
                                 ("node left out: " if want is None else "node 2: ") + note)
                    summary += "; %d nodes left out, %d timestamps left out, %d coordinates cut to " \
                               "24 decimal places" % (want is None, "timestamp" in note,
                                                      "decimal places" in note)
                self.assertEqual(done.stderr.decode().splitlines(), lines + [summary])

    def test_counts_without_verbose_and_the_values_of_a_node_left_out(self):
        data = doc(element(id_=b"1", stamp=b"0000-00-00 00:00:00"),
                   element(id_=b"0", text=A * 2000),  # left out: its cut is not counted
                   element(id_=b"3", lat=b"1e-30"),
                   element(id_=b"4", lon=b"12.00000000000000000000000001", place=A * 1100))
        done = systest.run(input=data)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, b"kelvarin-strict: 1 of 15 tag values cut to at most 1024 bytes "
                                      b"(3 nodes); 1 nodes left out, 1 timestamps left out, "
                                      b"2 coordinates cut to 24 decimal places\n")
        self.assertEqual(done.stdout, doc(
            written(id_=b"1", stamp=b"0000-00-00 00:00:00", iso=None),
            written(id_=b"3", lat=b"0"),
            written(id_=b"4", lon=b"12", place=A * 1021 + MARK)))
        done = systest.run(["-q"], input=data)
        self.assertEqual((done.returncode, done.stderr), (0, b""))

    def test_a_node_left_out_after_a_long_id(self):
        # Values of the node's head longer than the input buffer are read
        # in pieces, like any other.
        long_id = b"0" * (2 * BUFFER) + b"5"
        long_lat = b"0" * (2 * BUFFER) + b"1.5" + b"0" * BUFFER
        done = systest.run(["-v"], input=doc(element(id_=long_id, lat=long_lat),
                                            element(id_=b"6", lat=b"9" * (2 * BUFFER))),
                           timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, doc(written(id_=b"5", lat=b"1.5")))
        self.assertEqual(done.stderr.decode().splitlines(), [
            'kelvarin-strict: line 12: node left out: lat "%s" is not on the globe' % ("9" * 24),
            "kelvarin-strict: 0 of 5 tag values cut to at most 1024 bytes (1 nodes); 1 nodes left "
            "out, 0 timestamps left out, 0 coordinates cut to 24 decimal places",
        ])


def xml_nodes(document):
    """The nodes as an XML reader reads them, each its tags' keys and
    attribute names; None when the document is not well-formed."""
    nodes = []
    parser = xml.parsers.expat.ParserCreate()

    def start(name, attrs):
        if name == "node":
            nodes.append([])
        elif name == "tag":
            nodes[-1].append((attrs.get("k"), sorted(attrs)))
    parser.StartElementHandler = start
    try:
        parser.Parse(document, True)
    except xml.parsers.expat.ExpatError:
        return None
    return nodes


class Soundness(unittest.TestCase):
    """Well-formed documents with values built from references, multi-byte
    characters, line ends and bare quotes, cut under small limits: the
    output is refused or well-formed, and each node written has the tags an
    XML reader found in the input."""

    CLEAN = [b"a", b"&amp;", b"&quot;", b"&#65;", b"&#x1F600;", b"&#0000000233;", b"&#13;",
             b"&#" + b"0" * 20 + b"65;", "\u00e9".encode(), "\U0001F600".encode(), b"\r\n", b"\n",
             b" ## "]

    def value(self, rng):
        v = b"".join(rng.choice(self.CLEAN) for _ in range(rng.randint(0, 40)))
        if rng.random() < 0.2:  # a bare quote that starts another attribute
            v += b"' x='" + b"".join(rng.choice(self.CLEAN) for _ in range(rng.randint(0, 10)))
        return v

    def test_well_formed_in_well_formed_out(self):
        rng = random.Random(2)
        checked = 0
        for _ in range(300):
            # Each node is written unless its id is 0 or its latitude 95.
            heads = [(rng.choice([b"1", b"1", b"0"]), rng.choice([b"1e-5", b"0." + b"1" * 30, b"95"]))
                     for _ in range(rng.randint(1, 3))]
            data = doc(*(element(id_=id_, lat=lat, text=self.value(rng), place=self.value(rng),
                                 created=rng.choice([b"2009-05-28 09:12:00", b""]))
                         for id_, lat in heads))
            source = xml_nodes(data)
            self.assertIsNotNone(source)
            limit = rng.choice([["-b", str(rng.randint(3, 60))], ["-c", str(rng.randint(1, 30))]])
            done = systest.run(["-q"] + limit, input=data)
            self.assertIn(done.returncode, (0, 1), done.stderr)
            if done.returncode == 1:
                continue
            out = xml_nodes(done.stdout)
            self.assertIsNotNone(out, (limit, data))
            self.assertEqual(out, [tags for (id_, lat), tags in zip(heads, source)
                                   if id_ != b"0" and lat != b"95"], (limit, data))
            checked += 1
        self.assertGreater(checked, 100)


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
