"""Standard input that is a non-blocking pipe, fed slowly: an empty pipe is
a pause, not the end or a failure of the input, and every row comes out."""

import fcntl
import os
import subprocess
import threading
import time
import unittest

import systest


class NonBlockingInput(unittest.TestCase):
    def test_slow_writer_on_a_non_blocking_pipe(self):
        dump, elements = systest.plain_dump(lines=40, rows_per_line=25)
        expected = systest.HEAD + elements + systest.TAIL
        r, w = os.pipe()
        flags = fcntl.fcntl(r, fcntl.F_GETFL)
        fcntl.fcntl(r, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        proc = subprocess.Popen(systest.command(), stdin=r,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(r)

        def feed():
            # Pieces that cut rows and tokens, with pauses long enough for
            # the converter to find the pipe empty many times.
            with os.fdopen(w, "wb", buffering=0) as out:
                for at in range(0, len(dump), 7919):
                    out.write(dump[at:at + 7919])
                    time.sleep(0.01)

        writer = threading.Thread(target=feed)
        writer.start()
        out, err = proc.communicate(timeout=systest.TIMEOUT)
        writer.join()
        self.assertEqual(err, b"")
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(out, expected)


if __name__ == "__main__":
    systest.main()
