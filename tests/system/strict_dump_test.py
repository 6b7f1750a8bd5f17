"""Black-box tests of kelvarin-strict reading the dump: what a user sees
on standard output, standard error and in the exit status for the forms a
dump tool writes, the repairs and the failures. (The grammar and every
repair in detail are tested in-process against the model.)

    python3 strict_dump_test.py KELVARIN_STRICT_BINARY SOURCE_DIR
"""

import gzip
import os
import select
import shutil
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
import systest  # noqa: E402
from systest import HEAD, TAIL  # noqa: E402

ROW = (b"(7,8.5,50.25,'it\\'s <b> & \"q\"\\nline',0,"
       b"'2009-05-30 16:34:30','2009-05-28 09:12:00','Paris')")
NODE = (b"  <node id='7' timestamp='2009-05-30T16:34:30Z' visible='true' version='1'"
        b" lat='50.25' lon='8.5'>\n"
        b"\t  <tag k='text' v='it&apos;s &lt;b&gt; &amp; &quot;q&quot;&#10;line' />\n"
        b"\t  <tag k='type' v='0' />\n"
        b"\t  <tag k='last_changed' v='2009-05-30 16:34:30' />\n"
        b"\t  <tag k='date_created' v='2009-05-28 09:12:00' />\n"
        b"\t  <tag k='nearby_place' v='Paris' />\n"
        b"  </node>\n\n")

# What the dump tool writes around the rows with its default options.
DEFAULT_DUMP = (
    b"/*M!999999\\- enable the sandbox mode */ \n"
    b"-- MariaDB dump 10.19  Distrib 10.11.6-MariaDB\n--\n"
    b"/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
    b"DROP TABLE IF EXISTS `bugs`;\n"
    b"CREATE TABLE `bugs` (\n  `id` int(11) NOT NULL,\n  `lon` double DEFAULT NULL,\n"
    b"  `lat` double DEFAULT NULL,\n  `text` text DEFAULT NULL,\n  `type` int(11) DEFAULT NULL,\n"
    b"  `last_changed` datetime DEFAULT NULL,\n  `date_created` datetime DEFAULT NULL,\n"
    b"  `nearby_place` text DEFAULT NULL,\n  PRIMARY KEY (`id`)\n"
    b") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n"
    b"LOCK TABLES `bugs` WRITE;\n/*!40000 ALTER TABLE `bugs` DISABLE KEYS */;\n"
    b"INSERT INTO `bugs` VALUES " + ROW + b",\n" + ROW.replace(b"(7,", b"(8,") + b";\n"
    b"/*!40000 ALTER TABLE `bugs` ENABLE KEYS */;\nUNLOCK TABLES;\n"
    b"-- Dump completed on 2026-12-17  4:40:00\n")


def run(dump, *args):
    return systest.run(list(args), input=dump)


class DumpForms(unittest.TestCase):
    def test_default_options_dump_gives_every_row(self):
        done = run(DEFAULT_DUMP)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, HEAD + NODE + NODE.replace(b"id='7'", b"id='8'") + TAIL)
        self.assertEqual(done.stderr, b"")

    def test_other_tables_and_bugs_like_strings_are_skipped(self):
        other = (b"INSERT INTO `notes` VALUES (1,'INSERT INTO `bugs` VALUES "
                 b"(9,1,1,\\'x\\',0,NULL,NULL,NULL);');\n")
        done = run(other + b"INSERT INTO `bugs` VALUES " + ROW + b";\n")
        self.assertEqual((done.returncode, done.stdout), (0, HEAD + NODE + TAIL), done.stderr)

    def test_empty_input_is_an_empty_document(self):
        done = run(b"")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, HEAD + TAIL, b""))


class Failures(unittest.TestCase):
    """A statement that cannot be read: one message with line and column,
    status 1, the document closed after the rows before it."""

    # (what, dump, expected start of the message)
    CASES = [
        ("a row cut off", b"INSERT INTO `bugs` VALUES " + ROW + b",\n(9,1,",
         b"kelvarin-strict: line 2, column 6: expected a value (a number, a string or NULL), "
         b"found end of input"),
        ("a string that never ends", b"INSERT INTO `bugs` VALUES " + ROW + b",(9,1,2,'abc",
         b"kelvarin-strict: line 1, column "),
        ("a row one value short", b"INSERT INTO `bugs` VALUES " + ROW + b",(9,1,2,'a',0,NULL,NULL);\n",
         b"kelvarin-strict: line 1, column "),
        ("a dump of another table", b"INSERT INTO `notes` VALUES (1,'x');\n",
         b"kelvarin-strict: line 2, column 1: expected an INSERT into `bugs`, found end of input "
         b"(the dump holds no table `bugs`"),
        ("a column list without lat", b"INSERT INTO `bugs` (`id`,`lon`) VALUES (1,2);\n",
         b"kelvarin-strict: line 1, column 32: expected a column `lat` in the column list"),
    ]

    def test_each_failure(self):
        for what, dump, message in self.CASES:
            with self.subTest(what):
                done = run(dump)
                self.assertEqual(done.returncode, 1)
                self.assertTrue(done.stderr.startswith(message), done.stderr)
                self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                rows = done.stdout.count(b"<node ")
                self.assertEqual(done.stdout, HEAD + NODE * rows + TAIL)
                self.assertEqual(rows, 1 if ROW in dump else 0)

    def test_gzip_is_named(self):
        done = run(gzip.compress(DEFAULT_DUMP))
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"(this is gzip data: decompress it first, e.g. zcat dump.sql.gz", done.stderr)
        self.assertEqual(done.stdout, HEAD + TAIL)

    def test_document_after_a_failure_is_well_formed(self):
        xmllint = systest.need_tool("xmllint", "libxml2-utils")
        done = run(DEFAULT_DUMP.replace(b"UNLOCK TABLES;\n", b"INSERT INTO `bugs` VALUES (1,'"))
        self.assertEqual(done.returncode, 1)
        lint = subprocess.run([xmllint, "--noout", "-"], input=done.stdout, capture_output=True)
        self.assertEqual(lint.returncode, 0, lint.stderr)


class Repairs(unittest.TestCase):
    DUMP = (b"INSERT INTO `bugs` VALUES (1,1e-20,-2.5e-20,'a\\0b\\Zc\xff',1,'0000-00-00 00:00:00',NULL,''),"
            b"(2.5,1,1,'x',0,NULL,NULL,NULL),\n(3,1,214.75,'x',0,NULL,NULL,NULL),"
            b"(4,1,1,'" + b"y" * 1030 + b"',0,NULL,NULL,NULL);\n")

    def test_repairs_are_counted_and_named(self):
        done = run(self.DUMP)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"  <node id='1' visible='true' version='1' lat='-0.000000000000000000025'"
                      b" lon='0.00000000000000000001'>\n"
                      b"\t  <tag k='text' v='a\xef\xbf\xbdb\xef\xbf\xbdc\xef\xbf\xbd' />\n"
                      b"\t  <tag k='type' v='1' />\n"
                      b"\t  <tag k='last_changed' v='0000-00-00 00:00:00' />\n  </node>\n",
                      done.stdout)
        self.assertEqual(done.stdout.count(b"<node "), 2)
        self.assertIn(b"y" * 1021 + "\u2026".encode() + b"' />", done.stdout)
        self.assertEqual(done.stderr, b"kelvarin-strict: 2 rows written, 2 left out, 3 characters "
                                      b"replaced, 1 values cut to at most 1024 bytes\n")
        verbose = run(self.DUMP, "-v")
        self.assertEqual(verbose.stderr.splitlines(), [
            b"kelvarin-strict: line 1: node 1: text: 3 characters replaced by U+FFFD",
            b"kelvarin-strict: line 1: row left out: id \"2.5\" is not a positive integer",
            b"kelvarin-strict: line 2: row left out: lat \"214.75\" is not on the globe",
            b"kelvarin-strict: line 2: node 4: text cut from 1030 to 1024 bytes",
            done.stderr.rstrip(b"\n"),
        ])
        self.assertEqual(run(self.DUMP, "-q").stderr, b"")


def stretchy_dump(rows, fail_at=None):
    """Several MiB of rows in lines of ten, with what makes a guessed start
    wrong near each of them: a line starting INSERT inside a string and in
    a comment, a CREATE TABLE that reorders the columns, a DELIMITER."""
    order = b"(id,lon,lat,text)"
    out = [DEFAULT_DUMP.split(b"INSERT INTO")[0], b"CREATE TABLE `bugs` (id int,lon int,lat int,text int);\n"]
    for line in range(rows // 10):
        if fail_at is not None and line == fail_at:
            out.append(b"INSERT INTO `bugs` VALUES (1,2;\n")
        kind = line % 97
        if kind == 13:
            out.append(b"INSERT INTO `bugs` VALUES (%d,1,2,'a\nINSERT INTO `bugs` VALUES (1,2,3);\nx');\n" % line)
        elif kind == 31:
            out.append(b"/*\nINSERT INTO `bugs` VALUES (5,5,5);\n*/\n")
        elif kind == 47:
            order = b"(lat,text,lon,id)" if order == b"(id,lon,lat,text)" else b"(id,lon,lat,text)"
            out.append(b"CREATE TABLE `bugs` " + order.replace(b",", b" int,").replace(b")", b" int)") + b";\n")
        elif kind == 71:
            out.append(b"DELIMITER ;;\nINSERT INTO `bugs` VALUES (%d,3,4,';;');;\nDELIMITER ;\n" % line)
        values = b",".join(b"(%d,%d.25,%d.5,'%s')" % (line * 10 + k, k, k, b"t" * (k * 7))
                           for k in range(10))
        out.append(b"INSERT INTO `bugs` VALUES " + values + b";\n")
    return b"".join(out)


class Threads(unittest.TestCase):
    """Where it may run on several processors, kelvarin-strict reads the
    dump in stretches by several threads; on one (taskset) it reads it
    alone. Both give the same bytes."""

    def one_processor(self):
        taskset = shutil.which("taskset")
        if taskset is None:
            self.skipTest("taskset is missing (Debian package util-linux)")
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("this machine has one processor: no threads to compare with")
        return [taskset, "-c", str(min(os.sched_getaffinity(0)))]

    def test_stretches_give_the_bytes_of_one_reader(self):
        alone = self.one_processor()
        for fail_at in (None, 8000):
            dump = stretchy_dump(90000, fail_at)
            self.assertGreater(len(dump), 4 << 20)
            threaded = run(dump)
            single = subprocess.run(alone + systest.command([]), input=dump, capture_output=True)
            self.assertEqual(threaded.returncode, single.returncode, single.stderr)
            self.assertEqual(threaded.returncode, 0 if fail_at is None else 1)
            self.assertEqual(threaded.stderr, single.stderr)
            self.assertTrue(threaded.stdout == single.stdout, "the documents differ")

    def test_rows_of_a_slow_producer_come_through_at_once(self):
        proc = subprocess.Popen(systest.command([]), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        got = b""
        try:
            for node_id in (7, 8):
                proc.stdin.write(b"INSERT INTO `bugs` VALUES " + ROW.replace(b"(7,", b"(%d," % node_id) + b";\n")
                proc.stdin.flush()
                deadline = time.monotonic() + 20
                while b"<node id='%d'" % node_id not in got:
                    left = deadline - time.monotonic()
                    self.assertGreater(left, 0, "node %d did not come before more input" % node_id)
                    if select.select([proc.stdout], [], [], left)[0]:
                        got += os.read(proc.stdout.fileno(), 65536)
            proc.stdin.close()
            got += proc.stdout.read()
            self.assertEqual(proc.wait(timeout=20), 0)
        finally:
            proc.kill()
            proc.wait()
        self.assertEqual(got, HEAD + NODE + NODE.replace(b"id='7'", b"id='8'") + TAIL)


if __name__ == "__main__":
    systest.main()
