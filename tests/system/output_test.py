"""Black-box tests of how kelvarin writes standard output: a pipe whose
write end is non-blocking and whose reader is slow gets every byte."""

import fcntl
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
import systest  # noqa: E402
from systest import INSERT

# Rows with every escaping case, so that long and short elements and the
# escaper's output go through the pipe too.
MARKED_TEXTS = [
    b"fish & chips<br />more \\' and \\\\ and &amp; &lt;b&gt;",
    b"<" * 40 + b"x" * 300 + b"\\n" * 50,
    b"plain " * 200,
]


def marked_lines(count):
    """Dump lines of rows with marked texts."""
    lines = []
    for i in range(count):
        text = MARKED_TEXTS[i % len(MARKED_TEXTS)]
        rows = [b"(%d,1.5,2.5,'%s',1,'2012-03-04 05:06:07',"
                b"'2012-01-01 00:00:00','place &x <y> \\'z\\'')" % (i * 10 + k, text)
                for k in range(10)]
        lines.append(INSERT + b" " + b",".join(rows) + b";\n")
    return b"".join(lines)


def read_slowly(fd, chunk=4096, pause_every=4, pause=0.002):
    """Reads fd to its end in small reads with pauses between them."""
    parts, reads = [], 0
    while True:
        data = os.read(fd, chunk)
        if not data:
            return b"".join(parts)
        parts.append(data)
        reads += 1
        if reads % pause_every == 0:
            time.sleep(pause)


class NonBlockingOutput(unittest.TestCase):
    def test_slow_reader_of_non_blocking_pipe_gets_every_byte(self):
        plain, _ = systest.plain_dump(400, 50)
        dump = plain + marked_lines(300) + plain
        self.assertGreater(len(dump), 3_000_000)
        with tempfile.TemporaryDirectory() as tmp:
            dump_path = os.path.join(tmp, "dump.sql")
            with open(dump_path, "wb") as f:
                f.write(dump)
            # The same input written to a file is the reference.
            with open(dump_path, "rb") as inp:
                ref = systest.run(stdin=inp)
            self.assertEqual(ref.returncode, 0)
            self.assertEqual(ref.stderr, b"")
            self.assertGreater(len(ref.stdout), 4 * 1024 * 1024,
                               "the output is larger than the pipe, so writes find it full")

            r, w = os.pipe()
            fcntl.fcntl(w, fcntl.F_SETFL, fcntl.fcntl(w, fcntl.F_GETFL) | os.O_NONBLOCK)
            with open(dump_path, "rb") as inp:
                proc = subprocess.Popen(systest.command(), stdin=inp, stdout=w,
                                        stderr=subprocess.PIPE)
            os.close(w)
            try:
                got = read_slowly(r)
            finally:
                os.close(r)
            stderr = proc.stderr.read()
            proc.stderr.close()
            status = proc.wait(timeout=systest.TIMEOUT)
        self.assertEqual(stderr, b"")
        self.assertEqual(status, 0)
        self.assertEqual(len(got), len(ref.stdout))
        self.assertTrue(got == ref.stdout, "the pipe got the same document")


if __name__ == "__main__":
    systest.main()
