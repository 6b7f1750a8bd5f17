"""End to end with a real database in front: a throwaway MariaDB server holds
a `bugs` table with real column types, mysqldump dumps it with the command
the README gives, and kelvarin converts the dump. The dump and the document
are compared byte for byte with what the values the server holds must give
after mysqldump's escaping and then kelvarin's.

The server runs from the Debian package mariadb-server with its own data
directory under the working directory, a socket there and no network port;
it is stopped at the end, also when a test fails.

    python3 mariadb_test.py KELVARIN_BINARY SOURCE_DIR
"""

import atexit
import os
import pwd
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, "system"))
import systest  # noqa: E402
from systest import HEAD, INSERT, TAIL, node  # noqa: E402

SBIN = os.pathsep + "/usr/sbin" + os.pathsep + "/sbin"
DATABASE = "kelvarin_e2e"
ROWS = 3000

# The README's dump command; the connection options go right after the
# program name.
DUMP_OPTIONS = ["--compact", "--no-create-info", "--complete-insert",
                "--skip-extended-insert"]

TABLE = """CREATE TABLE bugs (
    id INT NOT NULL PRIMARY KEY,
    lon DOUBLE,
    lat DOUBLE,
    text TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,
    type INT,
    last_changed DATETIME,
    date_created DATETIME,
    nearby_place TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin
)"""


# ------------------------------------------------------------ escaping

def mysqldump_escape(raw):
    """How mysqldump writes a string value between single quotes."""
    table = {0: b"\\0", 10: b"\\n", 13: b"\\r", 26: b"\\Z", 39: b"\\'",
             34: b'\\"', 92: b"\\\\"}
    return b"".join(table.get(c, bytes([c])) for c in raw)


ENTITY_NAMES = (b"amp;", b"apos;", b"lt;", b"gt;", b"quot;")


def kelvarin_escape(dumped):
    """kelvarin's escaping of text and nearby_place, as its manual page
    states it (section OUTPUT), applied to a value as it stands in the dump."""
    out, i, n = [], 0, len(dumped)
    while i < n:
        c = dumped[i:i + 1]
        if c == b"<":                                   # rule 1
            out.append(b" ## ")
            i += 6
        elif c == b"\\" and dumped[i + 1:i + 2] == b"'":  # rule 2
            out.append(b"&apos;")
            i += 2
        elif c in (b"&", b"\\"):
            rest = dumped[i + 1:]
            keep = any(rest.startswith(e) for e in ENTITY_NAMES)  # rule 3
            out.append(c if keep else b"&amp;")         # rule 4
            i += 1
        else:                                           # rule 5
            out.append(c)
            i += 1
    return b"".join(out)


# ------------------------------------------------------------ data

PIECES = [
    "Straße gesperrt", "C'est corrigé", "l'église", "it's", "O'Brien",
    "path C:\\maps\\x.gpx", "back\\slash", "\\'quoted\\'", "\\amp;",
    "line one\nline two", "windows\r\nline", "tab\there",
    "fish & chips", "&amp;", "&quot;x&quot;", "&lt;b&gt;", "&nbsp;", "&",
    "<br />", "<hr />", "a <abcde", "\"double\"", "100%", "%s",
    "Улица Ленина", "Москва", "東京都", "コンビニ", "😀", "🚧 Baustelle",
    "Ærøskøbing", "ñandú", "zero\0byte", "ctrl-z\x1a", "x", "   ",
]


def make_text(rng, low, high):
    words = [rng.choice(PIECES) for _ in range(rng.randrange(low, high))]
    text = " ".join(words)
    if text.endswith("\\"):
        text += "."
    return text


def make_rows(seed):
    rng = random.Random(seed)
    rows, ident = [], 0
    for _ in range(ROWS):
        ident += rng.choice([1, 1, 1, 2, 5, 40])
        lon = round(rng.uniform(-180, 180), rng.choice([0, 2, 5, 7, 9]))
        lat = rng.choice([round(rng.uniform(-90, 90), rng.choice([3, 6, 7])),
                          0.00001234, -0.5, 90.0])
        created = rng.randrange(1167609600, 1356998400)  # 2007 to 2012
        changed = created + rng.randrange(0, 400 * 86400)
        rows.append((ident, lon, lat,
                     make_text(rng, 1, 12).encode("utf-8"), rng.choice([0, 1]),
                     time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(changed)),
                     time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(created)),
                     make_text(rng, 1, 3).encode("utf-8")))
    return rows


def hexstr(raw):
    return "CONVERT(X'%s' USING utf8mb4)" % raw.hex()


def sql_value(v):
    if v is None:
        return "NULL"
    if isinstance(v, bytes):
        return hexstr(v)
    if isinstance(v, str):
        return "'%s'" % v
    return repr(v)


def insert_sql(rows, table="bugs"):
    """INSERT statements that carry every string as hex, so that loading
    does not depend on the escaping under test."""
    out = []
    for start in range(0, len(rows), 500):
        values = ",".join("(%s)" % ",".join(sql_value(v) for v in row)
                          for row in rows[start:start + 500])
        out.append("INSERT INTO %s VALUES %s;" % (table, values))
    return "\n".join(out)


# ------------------------------------------------------------ server

class Server:
    """A mariadbd of our own, on a socket in a fresh directory."""

    def __init__(self, workdir):
        self.dir = tempfile.mkdtemp(prefix="mariadb-", dir=workdir)
        sockdir = self.dir
        if len(sockdir) > 90:  # a socket path must stay short
            sockdir = tempfile.mkdtemp(prefix="kv-")
            self.extra_dir = sockdir
        else:
            self.extra_dir = None
        self.socket = os.path.join(sockdir, "mysqld.sock")
        self.process = None
        self.user = pwd.getpwuid(os.geteuid()).pw_name
        self.tools = {name: systest.need_tool(name, package, SBIN)
                      for name, package in (
                          ("mariadb-install-db", "mariadb-server"),
                          ("mariadbd", "mariadb-server"),
                          ("mariadb", "mariadb-client"),
                          ("mysqldump", "mariadb-client"))}

    def client_options(self):
        return ["--no-defaults", "--socket=" + self.socket, "--user=root"]

    def start(self):
        data = os.path.join(self.dir, "data")
        log = os.path.join(self.dir, "install.log")
        with open(log, "wb") as f:
            done = subprocess.run(
                [self.tools["mariadb-install-db"], "--no-defaults",
                 "--datadir=" + data, "--user=" + self.user,
                 "--auth-root-authentication-method=normal",
                 "--skip-test-db", "--skip-name-resolve"],
                stdout=f, stderr=subprocess.STDOUT, timeout=120)
        if done.returncode != 0:
            raise RuntimeError("mariadb-install-db failed:\n" + open(log).read())
        # --user: the server refuses to run as root without it; for any
        # other user it names that same user.
        self.process = subprocess.Popen(
            [self.tools["mariadbd"], "--no-defaults", "--datadir=" + data,
             "--socket=" + self.socket, "--skip-networking",
             "--pid-file=" + os.path.join(self.dir, "mariadbd.pid"),
             "--log-error=" + os.path.join(self.dir, "error.log"),
             "--tmpdir=" + self.dir, "--user=" + self.user,
             "--innodb-buffer-pool-size=32M", "--skip-log-bin"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while True:
            if self.process.poll() is not None:
                raise RuntimeError("mariadbd ended:\n" + self.error_log())
            ping = subprocess.run(
                [self.tools["mariadb"], *self.client_options(), "-e",
                 "SELECT 1"], capture_output=True, timeout=30)
            if ping.returncode == 0:
                return
            if time.monotonic() > deadline:
                raise RuntimeError("mariadbd did not answer:\n" +
                                   self.error_log())
            time.sleep(0.2)

    def error_log(self):
        try:
            with open(os.path.join(self.dir, "error.log")) as f:
                return f.read()[-3000:]
        except OSError:
            return "(no error log)"

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()  # a clean shutdown
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        shutil.rmtree(self.dir, ignore_errors=True)
        if self.extra_dir:
            shutil.rmtree(self.extra_dir, ignore_errors=True)

    def sql(self, statements, database=None):
        """Runs statements through the mariadb client; returns its output
        in batch form: tab-separated, values raw."""
        args = [self.tools["mariadb"], *self.client_options(), "--batch",
                "--raw", "--skip-column-names"]
        if database:
            args.append(database)
        done = subprocess.run(args, input=statements.encode(),
                              capture_output=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError("mariadb failed: %r" % done.stderr)
        return done.stdout

    def dump(self, database):
        """The README's recipe: mysqldump ... DB bugs | grep '^INSERT INTO'."""
        dump = subprocess.run(
            [self.tools["mysqldump"], *self.client_options(), *DUMP_OPTIONS,
             database, "bugs"], capture_output=True, timeout=120)
        if dump.returncode != 0:
            raise AssertionError("mysqldump failed: %r" % dump.stderr)
        grep = subprocess.run(["grep", "^INSERT INTO"], input=dump.stdout,
                              capture_output=True, timeout=60)
        return grep.stdout


# ------------------------------------------------------------ tests

class MariaDBTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xmllint = systest.need_tool("xmllint", "libxml2-utils")
        cls.server = Server(os.getcwd())
        atexit.register(cls.server.stop)
        cls.addClassCleanup(cls.server.stop)
        cls.server.start()

    def held_rows(self, database):
        """The rows as the server gives them back: numbers and dates as it
        prints them, strings as their bytes."""
        out = self.server.sql(
            "SELECT id, lon, lat, HEX(text), type, last_changed, date_created,"
            " HEX(nearby_place) FROM bugs ORDER BY id", database)
        rows = []
        for line in out.splitlines():
            f = line.split(b"\t")
            rows.append((f[0], f[1], f[2], bytes.fromhex(f[3].decode()), f[4],
                         f[5], f[6], bytes.fromhex(f[7].decode())))
        return rows

    def test_dump_of_real_table_converts_to_the_held_values(self):
        rows = make_rows(seed=9)
        self.server.sql("CREATE DATABASE %s CHARACTER SET utf8mb4;\n"
                        "USE %s;\n%s;\n%s" % (DATABASE, DATABASE, TABLE,
                                              insert_sql(rows)))
        held = self.held_rows(DATABASE)
        self.assertEqual(len(held), ROWS)
        # The server keeps every string byte for byte.
        self.assertEqual([(h[3], h[7]) for h in held],
                         [(r[3], r[7]) for r in rows])

        dump = self.server.dump(DATABASE)
        expected_dump = b"".join(
            INSERT + b" (" + b",".join(
                [i, lon, lat, b"'" + mysqldump_escape(text) + b"'", t,
                 b"'" + lc + b"'", b"'" + dc + b"'",
                 b"'" + mysqldump_escape(place) + b"'"]) + b");\n"
            for i, lon, lat, text, t, lc, dc, place in held)
        self.assertEqual(dump, expected_dump)

        done = systest.run(input=dump, timeout=60)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 0)
        expected = HEAD + b"".join(
            node(i, lon, lat, kelvarin_escape(mysqldump_escape(text)), t,
                 lc, dc, kelvarin_escape(mysqldump_escape(place)))
            for i, lon, lat, text, t, lc, dc, place in held) + TAIL
        if done.stdout != expected:
            got = done.stdout.split(b"\n\n")
            want = expected.split(b"\n\n")
            first = next(k for k in range(min(len(got), len(want)))
                         if got[k] != want[k])
            self.fail("first differing element:\n%r\nexpected:\n%r"
                      % (got[first], want[first]))

        with tempfile.NamedTemporaryFile(suffix=".osm") as doc:
            doc.write(done.stdout)
            doc.flush()
            lint = subprocess.run([self.xmllint, "--noout", doc.name],
                                  capture_output=True, timeout=60)
            self.assertEqual((lint.returncode, lint.stderr), (0, b""))
            count = subprocess.run(
                [self.xmllint, "--xpath", "count(//node)", doc.name],
                capture_output=True, timeout=60)
            self.assertEqual(count.stdout.strip(), str(ROWS).encode())

    def test_values_that_defeat_the_recipe_stop_with_a_syntax_error(self):
        good = (1, 8.5, 50.25, "ok", 0, "2009-05-30 16:34:30",
                "2009-05-28 09:12:00", "Frankfurt [de]")
        later = (3,) + good[1:]
        # (what, the second row, the message kelvarin gives)
        cases = [
            ("text ending in a backslash",
             (2, 1.5, 2.5, "C:\\", 1, "2010-01-02 03:04:05",
              "2010-01-01 00:00:00", "Paris [fr]"),
             # the value swallows its quote and runs on to the next quote;
             # what follows that is the year of last_changed
             b"error: syntax error 2010"),
            ("nearby_place ending in a backslash",
             (2, 1.5, 2.5, "t", 1, "2010-01-02 03:04:05",
              "2010-01-01 00:00:00", "D:\\"),
             # it runs on to the quote before the next row's text; the
             # next string, between that text and the next date, is shown
             b"error: syntax error ,0,"),
            ("empty text", (2, 1.5, 2.5, "", 1, "2010-01-02 03:04:05",
                            "2010-01-01 00:00:00", "Paris [fr]"),
             b"error: syntax error ,"),
            ("NULL text", (2, 1.5, 2.5, None, 1, "2010-01-02 03:04:05",
                           "2010-01-01 00:00:00", "Paris [fr]"),
             b"error: syntax error ,"),
            ("NULL nearby_place", (2, 1.5, 2.5, "t", 1, "2010-01-02 03:04:05",
                                   "2010-01-01 00:00:00", None),
             b"error: syntax error )"),
        ]
        self.server.sql("CREATE DATABASE edge CHARACTER SET utf8mb4;\n"
                        "USE edge;\n%s;" % TABLE)
        for what, row, message in cases:
            with self.subTest(what):
                rows = [tuple(v.encode() if isinstance(v, str) and k in (3, 7)
                              else v for k, v in enumerate(r))
                        for r in (good, row, later)]
                self.server.sql("DELETE FROM bugs;\n" + insert_sql(rows),
                                "edge")
                dump = self.server.dump("edge")
                self.assertEqual(dump.count(b"\n"), 3)
                done = systest.run(input=dump)
                self.assertEqual(done.stderr, message + b"\n")
                self.assertEqual(done.returncode, 0)
                # The first row is converted, the document is closed.
                self.assertEqual(done.stdout.count(b"<node "), 1)
                self.assertTrue(done.stdout.startswith(HEAD + b"  <node id='1'"))
                self.assertTrue(done.stdout.endswith(TAIL))


def _stop_on_term(signum, frame):
    sys.exit(128 + signum)  # runs the atexit hook that stops the server


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, _stop_on_term)
    systest.main()
