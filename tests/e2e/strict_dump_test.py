"""kelvarin-strict on the dump itself, with real databases on both sides.

A throwaway MariaDB server (mariadb_test.Server) holds a `bugs` table with
every kind of hostile value beside a few thousand ordinary rows, and two
other tables whose strings look like statements of `bugs`. mysqldump dumps
it with its default options, with the README's recipe and in the other
usual forms, and the same rows from a table whose columns are in another
order among columns of its own; kelvarin-strict must give one and the same
document for all of them. That document is then read by the map tools:

- osm2pgsql loads it into a throwaway PostgreSQL + PostGIS cluster
  (postgis.py), beside a copy of the MariaDB rows; SQL compares every row
  with its node, value for value, allowing only the documented repairs
  (U+FFFD for characters XML cannot hold, values cut to 1024 bytes with the
  mark) and 1e-7 degrees for the places; the rows left out are exactly
  those with an id that is not positive or a place off the globe;
- GDAL (ogr2ogr with share/kelvarin/osmconf.ini) and osmium read every
  written row with its values.

A compressed dump and a dump cut inside a statement of `bugs` are refused
with a message, the latter after a well-formed document of the rows before
the cut.

    python3 strict_dump_test.py KELVARIN_BINARY SOURCE_DIR

kelvarin-strict is taken from the environment variable KELVARIN_STRICT.
"""

import atexit
import collections
import decimal
import gzip
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, "system"))
import systest  # noqa: E402
from systest import HEAD, TAIL  # noqa: E402

import postgis  # noqa: E402
from mariadb_test import TABLE, Server, insert_sql, make_rows  # noqa: E402
from maptools_test import MARK, OSM_MAX_VALUE, strict_binary  # noqa: E402

DATABASE = "strict_dump"
SEED = 23  # of the ordinary rows (mariadb_test.make_rows)
HOSTILE_IDS = 1000000  # the first id of the hostile rows, above every ordinary one

# ------------------------------------------------------------ the table

# Values of text and nearby_place. Each is the text of one row and, in the
# reverse order, the nearby_place of another.
TEXTS = [
    # quotes and backslashes, which mysqldump escapes
    "it's", 'say "hi"', "''\"\"", "C:\\maps\\x.gpx", "ends in a backslash\\",
    "\\", "\\'", "\\n is no line feed", "100\\% of a\\_b",
    # line ends and tabs
    "line one\nline two", "windows\r\nline", "lone\rreturn", "tab\there\t",
    "\n",
    # markup and entity-like text
    "<b>bold</b> & a > b", "&amp;", "&#65;", "&#x41;", "&lt;&gt;&quot;&apos;",
    "]]>", "<?xml version='1.0'?>",
    # scripts and emoji; C1 controls and U+2028 are XML characters
    "Улица Ленина", "東京都 コンビニ", "😀 🚧 Baustelle", "Ærøskøbing\u0085\u2028",
    # characters XML 1.0 cannot hold
    "zero\0byte", "\0", "ctrl-z\x1a", "C0 " + "".join(map(chr, range(1, 32))),
    "\x7f", "\ufffe\uffff",
    # statements inside a value
    "INSERT INTO `bugs` VALUES (999999,1,2,'x',0,NULL,NULL,NULL);",
    "'),(999998,1,2,'injected',0,NULL,NULL,NULL);\n--",
    "   ",
    # around the limit of 1024 bytes, and over 2000 characters
    "a" * 1024, "a" * 1025, "&" * 1024, "<" * 1025, "a" * 1020 + "\x01" * 4,
    "x" * 1019 + "😀", "x" * 1022 + "😀", "я" * 2100, "東" * 2100, "😀" * 2100,
    MARK * 342, "it's \\ <ok> & \"fine\"\r\n\t" * 120 + "\\",
]
TYPES = [None, 0, 1, -1, 2147483647, -2147483648]
# last_changed and date_created: NULL, the zero date, each end of osmium's
# time range and the second beyond it, and dates far outside it.
DATES = [None, "0000-00-00 00:00:00", "1970-01-01 00:00:00",
         "1970-01-01 00:00:01", "2106-02-07 06:28:15", "2106-02-07 06:28:16",
         "1969-12-31 23:59:59", "9999-12-31 23:59:59", "1000-01-01 00:00:00",
         "2009-05-30 16:34:30"]
# (lon, lat) on the globe, at its edges and far below osmium's precision.
# (A DOUBLE column does not keep -0: the server holds 0.)
PLACES = [(1e-20, -2.5e-20), (-2.5e-20, 1e-20), (1.5e-05, 0.0), (0.0, -1.5e-05),
          (-0.0, -0.0), (180.0, 90.0), (-180.0, -90.0),
          (179.99999999999997, -89.99999999999999), (1.23456789012345e-20, 12.5),
          (-1e-300, 5e-324), (13.3888599, 52.5170365)]
# Rows that must be left out: (id, lon, lat).
LEFT_OUT = [(0, 1.0, 2.0), (-7, 1.0, 2.0), (HOSTILE_IDS + 900, 10.0, 214.75),
            (HOSTILE_IDS + 901, 0.0, -90.00000000000001),
            (HOSTILE_IDS + 902, 180.00000000000003, 0.0),
            (HOSTILE_IDS + 903, -200.0, 45.0), (HOSTILE_IDS + 904, 1e300, 0.0),
            (HOSTILE_IDS + 905, None, 10.0), (HOSTILE_IDS + 906, 10.0, None)]


def hostile_rows():
    rows = []
    for k, text in enumerate(TEXTS):
        lon, lat = PLACES[k % len(PLACES)]
        rows.append((HOSTILE_IDS + k, lon, lat, text.encode(),
                     TYPES[k % len(TYPES)], DATES[k % len(DATES)],
                     DATES[(k + 3) % len(DATES)], TEXTS[-1 - k].encode()))
    # NULL, and '' where the column can hold it, in every nullable column:
    # nodes without tags.
    rows.append((HOSTILE_IDS + 800, 1.0, 2.0, None, None, None, None, None))
    rows.append((HOSTILE_IDS + 801, 1.0, 2.0, b"", None, None, None, b""))
    for ident, lon, lat in LEFT_OUT:
        rows.append((ident, lon, lat, b"left out", 0, DATES[-1], DATES[-1],
                     b"nowhere"))
    return rows


# Tables beside `bugs` whose statements must be skipped: one dumped before
# it, with the columns in another order, and one after it.
OTHER_TABLES = """CREATE TABLE bug_archive (
    lat DOUBLE, lon DOUBLE, id INT, text TEXT CHARACTER SET utf8mb4);
CREATE TABLE notes (id INT PRIMARY KEY, body TEXT CHARACTER SET utf8mb4);"""
DECOYS = [
    "INSERT INTO `bugs` VALUES (999997,1,2,'x',0,'2009-01-01 00:00:00',NULL,'y');",
    "x');\nINSERT INTO `bugs` VALUES (999996,1,2,'x',0,NULL,NULL,NULL);\n-- ",
    "\\'),(999995,1,2,'x',0,NULL,NULL,NULL); INSERT INTO `bugs` VALUES "
    "(999994,1,2,'x',0,NULL,NULL,NULL); /*",
    "CREATE TABLE `bugs` (`lat` double, `lon` double, `id` int);",
    "ends in a backslash\\",
]

README_RECIPE = ["--compact", "--no-create-info", "--complete-insert",
                 "--skip-extended-insert"]
# name -> (mysqldump options, tables; none: the whole database)
DUMP_FORMS = {
    "README recipe": (README_RECIPE, ["bugs"]),
    "default options": ([], []),
    "--skip-extended-insert": (["--skip-extended-insert"], []),
    "--compact": (["--compact"], []),
    "--insert-ignore": (["--insert-ignore"], []),
    "--replace": (["--replace"], []),
    "--complete-insert": (["--complete-insert"], []),
    "--skip-quote-names": (["--skip-quote-names"], []),
    "--skip-opt": (["--skip-opt"], []),
    # backups: CREATE DATABASE and USE around the tables; every database
    # of the server, its system tables too
    "--databases": (["--databases"], []),
    "--all-databases": (["--all-databases"], []),
}

# The same rows in a table `bugs` whose columns are in another order, in
# other letter cases and among columns of its own, in a database of its
# own: dumped with and without column lists.
COLUMNS_DATABASE = "strict_dump_columns"
COLUMNS_TABLE = """CREATE TABLE bugs (
    row_key BIGINT AUTO_INCREMENT PRIMARY KEY,
    nearby_place TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,
    Lat DOUBLE, status VARCHAR(20) CHARACTER SET utf8mb4, LON DOUBLE, `type` INT,
    Text TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,
    date_created DATETIME, last_changed DATETIME, ID INT NOT NULL UNIQUE
)"""
COLUMNS_FORMS = {
    "columns in another order, default options": ([], []),
    "columns in another order, README recipe": (README_RECIPE, ["bugs"]),
}


def in_columns_table(row):
    ident, lon, lat, text, type_, last_changed, date_created, nearby_place = row
    return (None, nearby_place, lat, b"open, 'x'", lon, type_, text, date_created,
            last_changed, ident)

# ------------------------------------------------------------ what the document must hold

FIRST_STAMP, LAST_STAMP = "1970-01-01 00:00:01", "2106-02-07 06:28:15"
MAX_FRACTION_DIGITS = 24


def xml_char(c):
    o = ord(c)
    return (o >= 0x20 or c in "\t\n\r") and o not in (0xFFFE, 0xFFFF)


def repaired(raw):
    """(value, characters replaced, cut) of a text column's bytes as the
    document must hold them; value None for a missing tag."""
    if not raw:
        return None, 0, False
    chars = raw.decode("utf-8")
    value = "".join(c if xml_char(c) else "\ufffd" for c in chars)
    replaced = sum(not xml_char(c) for c in chars)
    if len(value.encode()) <= OSM_MAX_VALUE:
        return value, replaced, False
    room, size, keep = OSM_MAX_VALUE - len(MARK.encode()), 0, 0
    while size + len(value[keep].encode()) <= room:
        size += len(value[keep].encode())
        keep += 1
    return value[:keep] + MARK, replaced, True


def fraction_digits(number):
    return max(0, -decimal.Decimal(number).normalize().as_tuple().exponent)


class Held(collections.namedtuple(
        "Held", "id lon lat text type last_changed date_created nearby_place")):
    """A row as the server gives it back: numbers and dates as its text,
    strings as their bytes, None for NULL."""

    def written(self):
        return (self.id > 0 and self.lon is not None and self.lat is not None
                and abs(decimal.Decimal(self.lat)) <= 90
                and abs(decimal.Decimal(self.lon)) <= 180)

    def tags(self):
        tags = {"text": repaired(self.text)[0], "type": self.type,
                "last_changed": self.last_changed,
                "date_created": self.date_created,
                "nearby_place": repaired(self.nearby_place)[0]}
        return {k: v for k, v in tags.items() if v is not None}

    def timestamp(self):
        if self.last_changed and FIRST_STAMP <= self.last_changed <= LAST_STAMP:
            return self.last_changed.replace(" ", "T") + "Z"
        return None


def summary(held):
    """The line kelvarin-strict writes after converting these rows."""
    written = [h for h in held if h.written()]
    replaced = cut = 0
    for h in written:
        for raw in (h.text, h.nearby_place):
            _, r, c = repaired(raw)
            replaced += r
            cut += c
        cut += sum(fraction_digits(x) > MAX_FRACTION_DIGITS for x in (h.lon, h.lat))
    return ("kelvarin-strict: %d rows written, %d left out, %d characters "
            "replaced, %d values cut to at most %d bytes\n"
            % (len(written), len(held) - len(written), replaced, cut,
               OSM_MAX_VALUE)).encode()


def elements(document):
    """The head, each node element and the tail of a document: every one
    ends with a blank line, and no value holds a line feed as it is."""
    return [part + b"\n\n" for part in document.split(b"\n\n")[:-1]]


# ------------------------------------------------------------ running things

def run_strict(dump, *options):
    return subprocess.run([*systest.RUNNER, strict_binary(), *options],
                          input=dump, capture_output=True, timeout=120)


def copy_in(cluster, database, table, rows):
    """Loads rows of plain values (numbers, dates, hex) into a table."""
    lines = []
    for row in rows:
        fields = ["\\N" if v is None else str(v) for v in row]
        assert not any(set(f) & set("\t\n\r") for f in fields), row
        lines.append("\t".join(fields) + "\n")
    done = subprocess.run(
        [cluster.psql, "--host=" + cluster.dir, "--port=" + postgis.PORT,
         "--username=" + postgis.ROLE, "--dbname=" + database, "-X", "-q",
         "-v", "ON_ERROR_STOP=1", "-c", "COPY %s FROM STDIN" % table],
        input="".join(lines).encode(), capture_output=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError("COPY %s failed: %s" % (table, done.stderr.decode()))


# The rows as MariaDB holds them, in PostgreSQL: strings as hex of their bytes.
SOURCE_TABLES = """
CREATE TABLE source (id bigint PRIMARY KEY, lon text, lat text, text_hex text,
    type text, last_changed text, date_created text, nearby_place_hex text);
CREATE TABLE repairs (id bigint, key text, value_hex text, PRIMARY KEY (id, key));
"""

# What osm2pgsql must hold of each row: the rows whose id is positive and
# whose place is on the globe, each tag the source value or its repair, none
# for NULL or ''; the timestamp only for a date that osmium can hold.
WANTED = """
CREATE VIEW wanted AS
SELECT s.id, s.lon::numeric AS lon, s.lat::numeric AS lat,
       coalesce(decode(rt.value_hex, 'hex'), nullif(decode(s.text_hex, 'hex'), '')) AS text,
       s.type, s.last_changed, s.date_created,
       coalesce(decode(rp.value_hex, 'hex'),
                nullif(decode(s.nearby_place_hex, 'hex'), '')) AS nearby_place,
       CASE WHEN s.last_changed BETWEEN '%s' AND '%s'
            THEN replace(s.last_changed, ' ', 'T') || 'Z' ELSE '' END AS timestamp
FROM source s
LEFT JOIN repairs rt ON rt.id = s.id AND rt.key = 'text'
LEFT JOIN repairs rp ON rp.id = s.id AND rp.key = 'nearby_place'
WHERE s.id > 0 AND s.lon IS NOT NULL AND s.lat IS NOT NULL
  AND abs(s.lat::numeric) <= 90 AND abs(s.lon::numeric) <= 180
""" % (FIRST_STAMP, LAST_STAMP)

# Every node osm2pgsql keeps (planet_osm_nodes, places in 1e-7 degrees)
# against the rows: one for one, places within 1e-7 degrees.
NODES_DIFFER = """
SELECT id, wrong FROM (
  SELECT coalesce(w.id, n.id) AS id, concat_ws(' ',
         CASE WHEN n.id IS NULL THEN 'missing' END,
         CASE WHEN w.id IS NULL THEN 'not wanted' END,
         CASE WHEN abs(n.lon - w.lon * 10000000) > 1 THEN 'lon' END,
         CASE WHEN abs(n.lat - w.lat * 10000000) > 1 THEN 'lat' END) AS wrong
  FROM wanted w FULL JOIN planet_osm_nodes n ON n.id = w.id) AS compared
WHERE wrong <> '' ORDER BY id LIMIT 20
"""

# Every point (a node with tags) against the rows that have a tag: each tag
# value byte for byte, no other key than osm2pgsql's five attributes
# (--extra-attributes), osmium's timestamp, and the point's place.
POINTS_DIFFER = """
SELECT id, wrong FROM (
  SELECT coalesce(w.id, p.osm_id) AS id, concat_ws(' ',
         CASE WHEN p.osm_id IS NULL THEN 'missing' END,
         CASE WHEN w.id IS NULL THEN 'not wanted' END,
         CASE WHEN convert_to(p.tags -> 'text', 'UTF8') IS DISTINCT FROM w.text
              THEN 'text' END,
         CASE WHEN p.tags -> 'type' IS DISTINCT FROM w.type THEN 'type' END,
         CASE WHEN p.tags -> 'last_changed' IS DISTINCT FROM w.last_changed
              THEN 'last_changed' END,
         CASE WHEN p.tags -> 'date_created' IS DISTINCT FROM w.date_created
              THEN 'date_created' END,
         CASE WHEN convert_to(p.tags -> 'nearby_place', 'UTF8')
                   IS DISTINCT FROM w.nearby_place THEN 'nearby_place' END,
         CASE WHEN p.tags -> 'osm_timestamp' IS DISTINCT FROM w.timestamp
              THEN 'timestamp' END,
         CASE WHEN cardinality(akeys(p.tags)) <> 5 + num_nonnulls(
                   w.text, w.type, w.last_changed, w.date_created, w.nearby_place)
              THEN 'keys' END,
         CASE WHEN abs(ST_X(p.way)::numeric - w.lon) > 1e-7 THEN 'x' END,
         CASE WHEN abs(ST_Y(p.way)::numeric - w.lat) > 1e-7 THEN 'y' END) AS wrong
  FROM (SELECT * FROM wanted WHERE num_nonnulls(
          text, type, last_changed, date_created, nearby_place) > 0) AS w
  FULL JOIN planet_osm_point p ON p.osm_id = w.id) AS compared
WHERE wrong <> '' ORDER BY id LIMIT 20
"""

# ------------------------------------------------------------ tests


class StrictDumpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xmllint = systest.need_tool("xmllint", "libxml2-utils")
        server = Server(os.getcwd())
        atexit.register(server.stop)
        cls.addClassCleanup(server.stop)
        cls.tmp = tempfile.TemporaryDirectory(dir=os.getcwd())
        cls.addClassCleanup(cls.tmp.cleanup)
        server.start()

        rows = make_rows(seed=SEED) + hostile_rows()
        decoys = [d.encode() for d in DECOYS]
        # sql_mode '' lets the zero date in.
        server.sql("CREATE DATABASE %s CHARACTER SET utf8mb4;\nUSE %s;\n%s;\n%s\n"
                   "SET sql_mode='';\n%s\n%s\n%s" % (
                       DATABASE, DATABASE, TABLE, OTHER_TABLES, insert_sql(rows),
                       insert_sql([(45.0, 7.0, k + 1, d) for k, d in enumerate(decoys)],
                                  "bug_archive"),
                       insert_sql(list(enumerate(decoys)), "notes")))
        cls.held = cls.held_rows(server)
        assert len(cls.held) == len(rows), (len(cls.held), len(rows))
        cls.dumps = {name: cls.mysqldump(server, DATABASE, *form)
                     for name, form in DUMP_FORMS.items()}
        # Created after those dumps: --all-databases holds one table `bugs`.
        server.sql("CREATE DATABASE %s CHARACTER SET utf8mb4;\nUSE %s;\n%s;\n"
                   "SET sql_mode='';\n%s" % (
                       COLUMNS_DATABASE, COLUMNS_DATABASE, COLUMNS_TABLE,
                       insert_sql([in_columns_table(r) for r in rows])))
        cls.dumps.update({name: cls.mysqldump(server, COLUMNS_DATABASE, *form)
                          for name, form in COLUMNS_FORMS.items()})
        server.stop()  # the dumps hold all that is needed of it
        cls.runs = {name: run_strict(dump) for name, dump in cls.dumps.items()}
        cls.document = os.path.join(cls.tmp.name, "bugs.osm")
        with open(cls.document, "wb") as f:
            f.write(cls.runs["README recipe"].stdout)

    @staticmethod
    def mysqldump(server, database, options, tables):
        databases = [] if "--all-databases" in options else [database]
        done = subprocess.run([server.tools["mysqldump"], *server.client_options(),
                               *options, *databases, *tables],
                              capture_output=True, timeout=120)
        assert done.returncode == 0, (options, done.stderr)
        return done.stdout

    @staticmethod
    def held_rows(server):
        out = server.sql(
            "SELECT id, lon, lat, HEX(text), type, last_changed, date_created,"
            " HEX(nearby_place) FROM bugs ORDER BY id", DATABASE)
        held = []
        for line in out.decode().splitlines():
            f = [None if v == "NULL" else v for v in line.split("\t")]
            held.append(Held(int(f[0]), f[1], f[2],
                             None if f[3] is None else bytes.fromhex(f[3]), f[4],
                             f[5], f[6], None if f[7] is None else bytes.fromhex(f[7])))
        return held

    def written(self):
        return {h.id: h for h in self.held if h.written()}

    def run_tool(self, args, **kwargs):
        done = subprocess.run(args, capture_output=True, timeout=300, **kwargs)
        self.assertEqual(done.returncode, 0, (args, done.stderr[-2000:]))
        return done.stdout

    def test_every_dump_form_gives_the_same_document(self):
        readme = self.runs["README recipe"]
        self.assertEqual(readme.returncode, 0, readme.stderr)
        self.assertEqual(readme.stderr, summary(self.held))
        self.assertTrue(readme.stdout.startswith(HEAD))
        self.assertTrue(readme.stdout.endswith(TAIL))
        self.assertEqual(readme.stdout.count(b"<node "), len(self.written()))
        # osmium reads a time past its range as none: count them here.
        self.assertEqual(readme.stdout.count(b" timestamp='"),
                         sum(h.timestamp() is not None for h in self.written().values()))
        lint = subprocess.run([self.xmllint, "--noout", self.document],
                              capture_output=True, timeout=60)
        self.assertEqual((lint.returncode, lint.stderr), (0, b""))
        for name, done in self.runs.items():
            with self.subTest(name):
                self.assertEqual((done.returncode, done.stderr),
                                 (0, readme.stderr))
                self.assertEqual(done.stdout, readme.stdout)

    def test_verbose_names_the_dump_line_of_each_row_left_out(self):
        dump = self.dumps["README recipe"]
        line_of = {}
        for number, line in enumerate(dump.split(b"\n"), 1):
            m = re.search(rb" VALUES \((-?\d+),", line)
            if m:
                line_of[int(m.group(1))] = number
        done = run_strict(dump, "-v")
        self.assertEqual(done.returncode, 0, done.stderr)
        left_out = re.findall(rb"^kelvarin-strict: line (\d+): row left out: ",
                              done.stderr, re.M)
        self.assertEqual(sorted(int(n) for n in left_out),
                         sorted(line_of[h.id] for h in self.held if not h.written()))
        self.assertTrue(done.stderr.endswith(summary(self.held)))

    def test_postgis_holds_every_row_as_the_source_holds_it(self):
        osm2pgsql = systest.need_tool("osm2pgsql", "osm2pgsql")
        self.assertEqual(self.runs["README recipe"].returncode, 0)
        cluster = postgis.Cluster(os.getcwd())
        try:
            cluster.start()
            cluster.create_database("bugs")
            self.run_tool([osm2pgsql, "--create", "--slim", "--hstore", "--latlong",
                           "--extra-attributes", *cluster.connection("bugs"),
                           self.document])
            cluster.sql("bugs", SOURCE_TABLES)
            copy_in(cluster, "bugs", "source",
                    [(h.id, h.lon, h.lat, None if h.text is None else h.text.hex(),
                      h.type, h.last_changed, h.date_created,
                      None if h.nearby_place is None else h.nearby_place.hex())
                     for h in self.held])
            # The documented repairs, worked out from the source bytes;
            # every other value must come through as the source holds it.
            repairs = []
            for h in self.held:
                for key, raw in (("text", h.text), ("nearby_place", h.nearby_place)):
                    value = repaired(raw)[0]
                    if value is not None and value.encode() != raw:
                        repairs.append((h.id, key, value.encode().hex()))
            copy_in(cluster, "bugs", "repairs", repairs)
            cluster.sql("bugs", WANTED)

            self.assertEqual(cluster.sql("bugs", NODES_DIFFER), [])
            self.assertEqual(cluster.sql("bugs", POINTS_DIFFER), [])
            # The rows left out are the ones the table holds off the globe
            # or without a positive id, and no others.
            left_out = cluster.sql("bugs", "SELECT id FROM source EXCEPT "
                                   "SELECT id FROM planet_osm_nodes ORDER BY id")
            self.assertEqual([int(r[0]) for r in left_out],
                             sorted(ident for ident, _, _ in LEFT_OUT))
            # The comparison covered the rows it should: every written row
            # with a tag is a point, some of them repaired.
            tagged = sum(bool(h.tags()) for h in self.written().values())
            self.assertEqual(cluster.sql("bugs", "SELECT count(*) FROM planet_osm_point"),
                             [[str(tagged)]])
            self.assertGreater(tagged, 3000)
            self.assertGreater(len(repairs), 20)
        finally:
            cluster.stop()

    def test_gdal_reads_every_row(self):
        ogr2ogr = systest.need_tool("ogr2ogr", "gdal-bin")
        self.assertEqual(self.runs["README recipe"].returncode, 0)
        conf = os.path.join(systest.SOURCE_DIR, "share", "kelvarin", "osmconf.ini")
        geojson = os.path.join(self.tmp.name, "bugs.geojson")
        self.run_tool([ogr2ogr, "--config", "OSM_CONFIG_FILE", conf, "-f", "GeoJSON",
                       geojson, self.document, "points"])
        with open(geojson, encoding="utf-8") as f:
            features = json.load(f)["features"]
        written = self.written()
        self.assertEqual(sorted(int(f["properties"]["osm_id"]) for f in features),
                         sorted(written))
        for feature in features:
            p = feature["properties"]
            h = written[int(p["osm_id"])]
            tags = h.tags()
            x, y = feature["geometry"]["coordinates"]
            self.assertLessEqual(abs(decimal.Decimal(x) - decimal.Decimal(h.lon)),
                                 decimal.Decimal("1e-7"), h.id)
            self.assertLessEqual(abs(decimal.Decimal(y) - decimal.Decimal(h.lat)),
                                 decimal.Decimal("1e-7"), h.id)
            for key in ("text", "nearby_place"):
                self.assertEqual(p.get(key), tags.get(key), (h.id, key))
            self.assertEqual(p.get("type"), None if h.type is None else int(h.type))
            # GDAL takes the dates as DateTime: it drops the zero date.
            for key in ("last_changed", "date_created"):
                if tags.get(key, "0000").startswith("0000"):
                    self.assertNotIn(key, p)
                else:
                    self.assertEqual(p[key], tags[key].replace(" ", "T"))

    def test_osmium_reads_every_row(self):
        osmium = systest.need_tool("osmium", "osmium-tool")
        self.assertEqual(self.runs["README recipe"].returncode, 0)
        written = self.written()
        info = self.run_tool([osmium, "fileinfo", "-e", self.document])
        self.assertIn(b"Number of nodes: %d\n" % len(written), info)
        opl = self.run_tool([osmium, "cat", "-f", "opl", self.document])
        seen = set()
        for line in opl.decode("utf-8").splitlines():
            node = read_opl_node(line)
            h = written[node["id"]]
            seen.add(h.id)
            self.assertEqual(node["tags"], h.tags(), h.id)
            self.assertEqual(node["timestamp"], h.timestamp() or "", h.id)
            self.assertLessEqual(abs(node["lon"] - decimal.Decimal(h.lon)),
                                 decimal.Decimal("1e-7"), h.id)
            self.assertLessEqual(abs(node["lat"] - decimal.Decimal(h.lat)),
                                 decimal.Decimal("1e-7"), h.id)
        self.assertEqual(seen, set(written))

    def test_compressed_dump_is_refused(self):
        done = run_strict(gzip.compress(self.dumps["default options"]))
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr.decode(),
                         r"^kelvarin-strict: line 1, column 1: .*gzip data: decompress it first, e.g. zcat")
        self.assertEqual(done.stderr.count(b"\n"), 1)
        self.assertNotIn(b"<node", done.stdout)

    def test_dump_cut_inside_a_bugs_statement(self):
        whole = elements(self.runs["README recipe"].stdout)
        ids = [int(re.match(rb"  <node id='(\d+)'", e).group(1)) for e in whole[1:-1]]
        # A row in the middle of the ordinary ones, cut after the first
        # letter of its text: in a statement of its own, and inside a
        # statement of many rows.
        cut_id = next(h.id for h in self.held[len(self.held) // 2:]
                      if h.written() and h.text[:1].isalpha())
        before = [h for h in self.held if h.id < cut_id]
        for name in ("README recipe", "default options"):
            with self.subTest(name):
                dump = self.dumps[name]
                row = re.search(rb"\(%d,[^,]*,[^,]*,'" % cut_id, dump)
                self.assertIsNotNone(row)
                cut = row.end() + 1
                done = run_strict(dump[:cut])
                self.assertEqual(done.returncode, 1)
                line = dump[:cut].split(b"\n")
                failure, rest = done.stderr.split(b"\n", 1)
                self.assertRegex(failure.decode(),
                                 r"^kelvarin-strict: line %d, column %d: expected .*, "
                                 r"found end of input" % (len(line), len(line[-1]) + 1))
                # What was written before the cut is reported as after a
                # whole dump.
                self.assertEqual(rest, summary(before))
                self.assertEqual(done.stdout, whole[0] + b"".join(
                    e for e, i in zip(whole[1:-1], ids) if i < cut_id) + whole[-1])
                path = os.path.join(self.tmp.name, "cut.osm")
                with open(path, "wb") as f:
                    f.write(done.stdout)
                lint = subprocess.run([self.xmllint, "--noout", path],
                                      capture_output=True, timeout=60)
                self.assertEqual((lint.returncode, lint.stderr), (0, b""))


def read_opl_node(line):
    """id, timestamp, tags and place of a node line of osmium's OPL, which
    writes a character outside its plain set as %hex%."""
    fields = {f[0]: f[1:] for f in line.split(" ")}

    def unescape(text):
        return re.sub(r"%([0-9a-f]+)%", lambda m: chr(int(m.group(1), 16)), text)

    tags = {}
    if fields["T"]:
        for pair in fields["T"].split(","):
            key, value = pair.split("=")
            tags[unescape(key)] = unescape(value)
    return {"id": int(fields["n"]), "timestamp": fields["t"], "tags": tags,
            "lon": decimal.Decimal(fields["x"]), "lat": decimal.Decimal(fields["y"])}


def _stop_on_term(signum, frame):
    sys.exit(128 + signum)  # runs the atexit hook that stops the server


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, _stop_on_term)
    systest.main()
