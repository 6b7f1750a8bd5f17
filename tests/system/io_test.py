"""Black-box tests of the kelvarin binary: how it reads standard input
(lazily, in small blocks, line by line from a terminal), and how it ends when
reading, writing or memory fails."""

import os
import pty
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
import systest  # noqa: E402
from systest import HEAD, INSERT, TAIL

READ_SIZE = 8192


def feed(fd, pieces, pause_every=0, pause=0.0):
    """Writes each piece to fd with one write, pausing after every
    `pause_every` pieces; stops quietly when the reader has gone. Closes
    fd."""
    try:
        for n, piece in enumerate(pieces):
            os.write(fd, piece)
            if pause_every and n % pause_every == pause_every - 1:
                time.sleep(pause)
    except BrokenPipeError:
        pass
    finally:
        os.close(fd)


class ReadingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_syntax_error_leaves_large_file_unread(self):
        path = os.path.join(self.tmp.name, "bad_first_line.sql")
        systest.gendump(path, "--seed", "1", "--size", "50M",
                        prefix=b"-- dump of bugs\n")
        size = os.path.getsize(path)
        self.assertGreater(size, 50 << 20)
        fd = os.open(path, os.O_RDONLY)
        try:
            done = systest.run(stdin=fd)
            offset = os.lseek(fd, 0, os.SEEK_CUR)
        finally:
            os.close(fd)
        # "-- dump of bugs": the first token made is the STRAY 'p'.
        self.assertEqual(done.stdout, HEAD + TAIL)
        self.assertEqual(done.stderr, b"error: syntax error p\n")
        self.assertEqual(done.returncode, 0)
        self.assertGreater(offset, 0)
        self.assertLessEqual(offset, 4 * READ_SIZE)

    def test_pipe_fed_byte_by_byte_gives_same_output_as_file(self):
        path = os.path.join(self.tmp.name, "small.sql")
        rows = systest.gendump(path, "--seed", "5", "--size", "6K",
                               "--rows-per-line", "3")
        with open(path, "rb") as f:
            dump = f.read()
        self.assertGreater(rows, 3)
        # Also one statement cut off inside a row, so that the end of input
        # arrives in the middle of a string.
        dump += INSERT + b" (1,2,3,'cut off"
        with open(path, "wb") as f:
            f.write(dump)
        with open(path, "rb") as f:
            from_file = systest.run(stdin=f)
        self.assertEqual(from_file.stderr, b"error: syntax error \n")
        self.assertEqual(from_file.returncode, 0)
        self.assertEqual(from_file.stdout.count(b"\n  <node "), rows)
        self.assertTrue(from_file.stdout.endswith(b"  </node>\n\n" + TAIL))

        r, w = os.pipe()
        one_byte_writes = [dump[i:i + 1] for i in range(len(dump))]
        writer = threading.Thread(target=feed,
                                  args=(w, one_byte_writes, 64, 0.001))
        try:
            writer.start()
            from_pipe = systest.run(stdin=r)
        finally:
            os.close(r)
            writer.join()
        self.assertEqual(from_pipe.stdout, from_file.stdout)
        self.assertEqual(from_pipe.stderr, from_file.stderr)
        self.assertEqual(from_pipe.returncode, from_file.returncode)


def pty_pair(raw_output):
    """A pseudo-terminal without echo; with raw_output, output bytes pass
    unchanged (no line feed to CR LF)."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    if raw_output:
        attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    return master, slave


def read_pty(fd, want, timeout):
    """Reads from a pty master until `want` bytes came, the other side has
    closed, or the timeout passes."""
    got = b""
    deadline = time.monotonic() + timeout
    while len(got) < want:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        try:
            block = os.read(fd, 65536)
        except OSError:  # EIO: every slave descriptor is closed
            break
        if not block:
            break
        got += block
    return got


class TerminalTest(unittest.TestCase):
    def test_each_row_is_written_before_the_next_line_is_typed(self):
        in_master, in_slave = pty_pair(raw_output=False)
        out_master, out_slave = pty_pair(raw_output=True)
        row1, node1 = systest.row(1)
        row2, node2 = systest.row(2)
        row3, node3 = systest.row(3)
        row4 = systest.row(4)[0].replace(b"'note 4'", b"'note <b&x> 4'")
        node4 = systest.node(b"4", b"13.5", b"52.25", b"note  ## 4", b"0",
                             b"2012-03-04 05:06:07", b"2012-01-01 00:00:00",
                             b"place 4")
        proc = subprocess.Popen(systest.command(), stdin=in_slave,
                                stdout=out_slave, stderr=subprocess.PIPE,
                                start_new_session=True)
        os.close(in_slave)
        os.close(out_slave)
        try:
            # The head is on the terminal before anything is typed.
            self.assertEqual(read_pty(out_master, len(HEAD), 10), HEAD)
            os.write(in_master, INSERT + b" " + row1 + b";\n")
            self.assertEqual(read_pty(out_master, len(node1), 10), node1)
            self.assertIsNone(proc.poll())
            os.write(in_master, INSERT + b" " + row2 + b"," + row3 + b";\n")
            self.assertEqual(read_pty(out_master, len(node2 + node3), 10),
                             node2 + node3)
            self.assertIsNone(proc.poll())
            # A row whose text the fast path leaves to the node writer
            # (a '<' whose run holds a '&'): its element is written whole.
            os.write(in_master, INSERT + b" " + row4 + b";\n")
            self.assertEqual(read_pty(out_master, len(node4), 10), node4)
            self.assertIsNone(proc.poll())
            os.write(in_master, b"\x04")  # end of file at a line start
            self.assertEqual(read_pty(out_master, len(TAIL) + 1, 10), TAIL)
            self.assertEqual(proc.wait(timeout=10), 0)
            self.assertEqual(proc.stderr.read(), b"")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()
            os.close(in_master)
            os.close(out_master)


class OutputFailureTest(unittest.TestCase):
    NO_SPACE = b"error: cannot write standard output: No space left on device\n"

    def test_full_device(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("this system has no /dev/full")
        # More output than the program buffers, so a write fails mid-run.
        big, _ = systest.plain_dump(200, 10)
        cases = [
            ("empty input", [], b""),
            ("large dump", [], big),
            ("usage", ["x"], b""),
        ]
        for what, args, dump in cases:
            with self.subTest(what), open("/dev/full", "wb") as full:
                done = systest.run(args, input=dump, stdout=full)
                self.assertEqual(done.stderr, self.NO_SPACE)
                self.assertEqual(done.returncode, 2)

    def test_closed_standard_output(self):
        done = subprocess.run(["sh", "-c", 'exec >&-; exec "$@"', "sh",
                               *systest.command()],
                              stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=systest.TIMEOUT)
        self.assertEqual(
            done.stderr,
            b"error: cannot write standard output: Bad file descriptor\n")
        self.assertEqual(done.returncode, 2)

    def test_reader_closing_early_kills_with_sigpipe(self):
        big, _ = systest.plain_dump(500, 10)
        with tempfile.TemporaryFile() as f:
            f.write(big)
            f.seek(0)
            proc = subprocess.Popen(systest.command(), stdin=f,
                                    stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            try:
                self.assertEqual(proc.stdout.read(len(HEAD)), HEAD)
                proc.stdout.close()
                self.assertEqual(proc.wait(timeout=systest.TIMEOUT),
                                 -signal.SIGPIPE)
                self.assertEqual(proc.stderr.read(), b"")
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stderr.close()


class InputFailureTest(unittest.TestCase):
    def test_directory_as_standard_input(self):
        fd = os.open(".", os.O_RDONLY)
        try:
            done = systest.run(stdin=fd)
        finally:
            os.close(fd)
        self.assertEqual(done.stdout, HEAD)
        self.assertEqual(done.stderr, b"input in flex scanner failed\n")
        self.assertEqual(done.returncode, 2)


def built_with_address_sanitizer():
    with open(systest.BINARY, "rb") as f:
        return b"__asan_init" in f.read()


class HeldValuesTest(unittest.TestCase):
    """Empty values (a 0 byte first) held over a read boundary, then a
    value that grows the storage, into a mapping and past the set-aside
    size; from a file and from a pipe, which the program reads in blocks of
    8192 bytes."""

    def case(self, cut_after, big_len):
        # The first 8192 bytes end after `cut_after` values of the row;
        # the values after that are empty but for the last, which is long.
        values = [b"7", b"13.5", b"52.25", b"'\0'", b"4", b"'\0'", b"'\0'", b"'n'"]
        values[7] = b"'" + b"n" * big_len + b"'"
        for k in range(cut_after):
            if values[k].startswith(b"'\0"):
                values[k] = b"'ok'"
        before = b"(" + b",".join(values[:cut_after]) + b","
        head = INSERT + b" (1,2,3,'"
        filler = b"f" * (8192 - len(head) - len(b"',0,'a','b','c'),") - len(before))
        dump = (head + filler + b"',0,'a','b','c'),(" + b",".join(values) + b");\n")
        assert dump.index(before) + len(before) == 8192
        shown = [v.strip(b"'").split(b"\0")[0] for v in values]
        expected = (HEAD + systest.node(b"1", b"2", b"3", filler, b"0", b"a", b"b", b"c") +
                    systest.node(*shown) + TAIL)
        return dump, expected

    def test_file_and_pipe(self):
        for cut_after in (3, 5, 6):
            for big_len in (40000, 3 << 20):
                dump, expected = self.case(cut_after, big_len)
                with self.subTest(cut_after=cut_after, big_len=big_len):
                    with tempfile.TemporaryFile() as f:
                        f.write(dump)
                        f.seek(0)
                        done = subprocess.run(systest.command(), stdin=f, capture_output=True,
                                              timeout=systest.TIMEOUT)
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertTrue(done.stdout == expected)
                    done = subprocess.run(systest.command(), input=dump, capture_output=True,
                                          timeout=systest.TIMEOUT)
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertTrue(done.stdout == expected)


class MemoryTest(unittest.TestCase):
    LIMIT_MB = 200

    def test_value_larger_than_memory_ends_with_status_2(self):
        systest.native_only("under the address-space limit it cannot start "
                            "(its translation buffer alone is 128 MiB)")
        row1, node1 = systest.row(1)
        env = dict(os.environ)
        if built_with_address_sanitizer():
            # The sanitizer runtime cannot start under an address-space
            # limit, and its allocation limit covers the heap only, not the
            # mapping a value of a megabyte or more moves to.
            self.skipTest("no memory limit can cover mapped storage under the address sanitizer")
        limit = self.LIMIT_MB << 20

        def preexec():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        r, w = os.pipe()
        # A complete row, then a row whose text grows to 400 MB.
        block = b"y" * (1 << 20)
        pieces = [INSERT + b" " + row1 + b",(2,1,1,'"] + [block] * 400
        start = time.monotonic()
        # The writer starts after the fork, so that preexec_fn runs in a
        # single-threaded parent.
        proc = subprocess.Popen(systest.command(), stdin=r,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=env, preexec_fn=preexec)
        os.close(r)
        writer = threading.Thread(target=feed, args=(w, pieces))
        writer.start()
        try:
            stdout, stderr = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
            writer.join()
        elapsed = time.monotonic() - start
        self.assertIn(stderr,
                      (b"fatal error - scanner input buffer overflow\n",
                       b"error: out of memory\n"))
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(stdout, HEAD + node1)
        self.assertLess(elapsed, 30)


if __name__ == "__main__":
    systest.main()
