"""Black-box tests of the kelvarin binary: command line, document frame,
exact documents for small dumps, syntax errors and long values."""

import os
import pty
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
import systest  # noqa: E402
from systest import HEAD, INSERT, TAIL, USAGE, node


class UsageTest(unittest.TestCase):
    ARGUMENT_LISTS = (["x"], [""], ["-h", "--help", "a b"])

    def check_usage(self, done):
        self.assertEqual(done.stdout, USAGE)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 1)

    def test_any_argument_prints_usage_and_leaves_pipe_unread(self):
        data = INSERT + b" " + systest.row(1)[0] + b";\n"
        for args in self.ARGUMENT_LISTS:
            with self.subTest(args=args):
                r, w = os.pipe()
                try:
                    os.write(w, data)
                    os.close(w)
                    w = -1
                    self.check_usage(systest.run(args, stdin=r))
                    self.assertEqual(os.read(r, len(data) + 1), data)
                finally:
                    os.close(r)
                    if w >= 0:
                        os.close(w)

    def test_usage_leaves_file_offset_at_zero(self):
        with tempfile.TemporaryFile() as f:
            f.write(INSERT + b"\n")
            f.seek(0)
            self.check_usage(systest.run(["x"], stdin=f))
            self.assertEqual(os.lseek(f.fileno(), 0, os.SEEK_CUR), 0)

    def test_usage_does_not_wait_for_a_terminal(self):
        # Nothing is typed: a program that read its terminal would block
        # here until the timeout.
        master, slave = pty.openpty()
        try:
            self.check_usage(systest.run([""], stdin=slave, timeout=10))
        finally:
            os.close(master)
            os.close(slave)

    def test_empty_argument_vector_takes_the_run_path(self):
        # execv with no argv entries at all (the kernel may supply an empty
        # argv[0]); either way the count is not above 1.
        systest.native_only("its command line always gives the program an "
                            "argv[0]")
        child = ("import ctypes, sys\n"
                 "libc = ctypes.CDLL(None, use_errno=True)\n"
                 "argv = (ctypes.c_char_p * 1)(None)\n"
                 "libc.execv(sys.argv[1].encode(), argv)\n"
                 "sys.exit('execv failed: %d' % ctypes.get_errno())\n")
        done = subprocess.run([sys.executable, "-c", child, systest.BINARY],
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=systest.TIMEOUT)
        self.assertEqual((done.stdout, done.stderr, done.returncode),
                         (HEAD + TAIL, b"", 0))


class DocumentTest(unittest.TestCase):
    def test_empty_input_gives_head_and_tail(self):
        done = systest.run()
        self.assertEqual(done.stdout,
                         b"<?xml version='1.0' encoding='UTF-8'?>\n"
                         b"<osm version='0.6' generator='kelvarin'>\n"
                         b"\n"
                         b"</osm>\n"
                         b"\n")
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 0)

    def test_small_dump_gives_exact_document(self):
        # Escaping in text and nearby_place only; numbers as written;
        # last_changed twice and unescaped; white space and CR between
        # tokens; UTF-8 and '%' passed through.
        dump = (
            INSERT.decode() +
            " (1,-0.5,51.25,'Road closed & blocked<br />since May',0,"
            "'2010-05-01 12:00:00','2010-04-30 08:15:00','Bad \\'Hof\\''),"
            "(2,13.4,52.5,'it\\'s fine',1,'2011-01-02 03:04:05',"
            "'2011-01-01 00:00:00','Berliner Straße');\n" +
            INSERT.decode() +
            "\t( -3 , 1.5e-05,007,'50% off %s\\n',2,'t<1>&\\'','&lt;',"
            "'a\\\\b' )  ;\r\n").encode()
        expected = (
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<osm version='0.6' generator='kelvarin'>\n"
            "\n"
            "  <node id='1' timestamp='2010-05-01 12:00:00' visible='true' "
            "version='1' lat='51.25' lon='-0.5'>\n"
            "\t  <tag k='text' v='Road closed &amp; blocked ## since May' />\n"
            "\t  <tag k='type' v='0' />\n"
            "\t  <tag k='last_changed' v='2010-05-01 12:00:00' />\n"
            "\t  <tag k='date_created' v='2010-04-30 08:15:00' />\n"
            "\t  <tag k='nearby_place' v='Bad &apos;Hof&apos;' />\n"
            "  </node>\n"
            "\n"
            "  <node id='2' timestamp='2011-01-02 03:04:05' visible='true' "
            "version='1' lat='52.5' lon='13.4'>\n"
            "\t  <tag k='text' v='it&apos;s fine' />\n"
            "\t  <tag k='type' v='1' />\n"
            "\t  <tag k='last_changed' v='2011-01-02 03:04:05' />\n"
            "\t  <tag k='date_created' v='2011-01-01 00:00:00' />\n"
            "\t  <tag k='nearby_place' v='Berliner Straße' />\n"
            "  </node>\n"
            "\n"
            "  <node id='-3' timestamp='t<1>&\\'' visible='true' "
            "version='1' lat='007' lon='1.5e-05'>\n"
            "\t  <tag k='text' v='50% off %s&amp;n' />\n"
            "\t  <tag k='type' v='2' />\n"
            "\t  <tag k='last_changed' v='t<1>&\\'' />\n"
            "\t  <tag k='date_created' v='&lt;' />\n"
            "\t  <tag k='nearby_place' v='a&amp;&amp;b' />\n"
            "  </node>\n"
            "\n"
            "</osm>\n"
            "\n").encode()
        done = systest.run(input=dump)
        self.assertEqual(done.stdout, expected)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 0)

    def test_syntax_errors_close_the_document(self):
        row1, node1 = systest.row(1)
        row2, node2 = systest.row(2)
        line = INSERT + b" " + row1 + b";\n"
        cases = [
            # (what, input, elements written, message)
            ("trailing blank line", line + b"\n",
             node1, b"error: syntax error \n\n"),
            ("blank line first", b"\n" + line,
             b"", b"error: syntax error \n\n"),
            ("no final line feed", line[:-1],
             node1, b"error: syntax error \n"),
            ("end of input inside a row",
             line + INSERT + b" " + row2 + b",(3,1,2,'open",
             node1 + node2, b"error: syntax error \n"),
            ("double-quoted value",
             line + INSERT + b" " + row2 + b",(3,1,2,\"dq\",0,'a','b','c');\n",
             node1 + node2, b"error: syntax error dq\n"),
            ("two statements on one line",
             INSERT + b" " + row1 + b"; " + INSERT + b" " + row2 + b";\n",
             node1, b"error: syntax error " + INSERT + b"\n"),
            ("seven values", INSERT + b" " + row1 +
             b",(3,1,2,'t',0,'a','b');\n",
             node1, b"error: syntax error )\n"),
        ]
        for what, dump, elements, message in cases:
            with self.subTest(what):
                done = systest.run(input=dump)
                self.assertEqual(done.stdout, HEAD + elements + TAIL)
                self.assertEqual(done.stderr, message)
                self.assertEqual(done.returncode, 0)


class LongValueTest(unittest.TestCase):
    def test_40000_byte_values_come_out_whole(self):
        text = b"0123456789abcdefghi&" * 2000
        printable = bytes(c for c in range(32, 127) if c not in b"'\\")
        raw = (printable * (40000 // len(printable) + 1))[:40000]
        self.assertEqual((len(text), len(raw)), (40000, 40000))
        cases = [
            # Escaped, and larger than the output buffer once escaped.
            ("text", b"(9,1,2,'" + text + b"',3,'lc','dc','np')",
             node(b"9", b"1", b"2", text.replace(b"&", b"&amp;"), b"3",
                  b"lc", b"dc", b"np")),
            # Written as it stands.
            ("date_created", b"(9,1,2,'t',3,'lc','" + raw + b"','np')",
             node(b"9", b"1", b"2", b"t", b"3", b"lc", raw, b"np")),
        ]
        for column, values, element in cases:
            with self.subTest(column):
                done = systest.run(input=INSERT + b" " + values + b";\n")
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, 0)
                self.assertEqual(len(done.stdout),
                                 len(HEAD + element + TAIL))
                self.assertEqual(done.stdout, HEAD + element + TAIL)


if __name__ == "__main__":
    systest.main()
