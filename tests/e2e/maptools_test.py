"""Real map tools behind kelvarin, run with the recipes of the README:

- GDAL reads the document as it is, with share/kelvarin/osmconf.ini:
  ogr2ogr writes a GeoPackage and GeoJSON with one point per node and the
  five tags as typed columns, holding the values the document holds;
- osmium reads the document after kelvarin-strict, counts every node, and
  writes PBF with the same nodes, timestamps and tag values;
- osm2pgsql loads the document after kelvarin-strict into a throwaway
  PostgreSQL + PostGIS cluster (postgis.py): one point per node, every tag
  value read back decoded;
- osmconvert writes PBF of it with the timestamps kept.

    python3 maptools_test.py KELVARIN_BINARY SOURCE_DIR TESTCLASS

kelvarin-strict is taken from the environment variable KELVARIN_STRICT.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, "system"))
import systest  # noqa: E402

import postgis  # noqa: E402

TAGS = ("text", "type", "last_changed", "date_created", "nearby_place")
OSM_MAX_VALUE = 1024  # bytes: the longest tag value osmium and osm2pgsql read
MARK = "\u2026"  # kelvarin-strict's mark of a cut value
# Scripts the realistic dump writes, each of which must come through: code
# point ranges.
SCRIPTS = {"Latin with accents": (0xC0, 0x17F), "Cyrillic": (0x400, 0x4FF),
           "Han or kana": (0x3040, 0x9FFF), "emoji": (0x1F300, 0x1FAFF)}


def has_script(text, low_high):
    low, high = low_high
    return any(low <= ord(c) <= high for c in text)


class Documents:
    """The bundled sample and a generated realistic dump, converted."""

    def __init__(self, tmp, size="300K", seed="11"):
        self.tmp = tmp
        self.paths = {}
        sample = os.path.join(systest.SOURCE_DIR, "examples", "sample.sql")
        with open(sample, "rb") as f:
            self.add("sample", f.read())
        dump = os.path.join(tmp, "realistic.sql")
        systest.gendump(dump, "--seed", seed, "--size", size)
        with open(dump, "rb") as f:
            self.add("realistic", f.read())

    def add(self, name, dump):
        done = systest.run(input=dump, timeout=120)
        assert done.returncode == 0 and done.stderr == b"", done.stderr
        path = os.path.join(self.tmp, name + ".osm")
        with open(path, "wb") as f:
            f.write(done.stdout)
        self.paths[name] = path

    def strict(self, name, *options):
        """The document through kelvarin-strict (the README's pipeline)."""
        path = os.path.join(self.tmp, name + ".strict.osm")
        with open(self.paths[name], "rb") as src, open(path, "wb") as out:
            done = subprocess.run([*systest.RUNNER, strict_binary(), *options], stdin=src, stdout=out,
                                  stderr=subprocess.PIPE, timeout=120)
        assert done.returncode == 0, done.stderr
        return path

    @staticmethod
    def nodes(path):
        """id -> (lon, lat, timestamp, {tag: value}) as an XML reader sees
        the document."""
        out = {}
        for n in ET.parse(path).getroot().iter("node"):
            tags = {t.get("k"): t.get("v") for t in n.iter("tag")}
            out[n.get("id")] = (float(n.get("lon")), float(n.get("lat")),
                                n.get("timestamp"), tags)
        return out


def strict_binary():
    path = os.environ.get("KELVARIN_STRICT")
    if not path or not os.access(path, os.X_OK):
        raise AssertionError("KELVARIN_STRICT must name the kelvarin-strict binary")
    return path


class MapToolTest(unittest.TestCase):
    DUMP_SIZE, DUMP_SEED = "300K", "11"

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.tmp.cleanup)
        cls.docs = Documents(cls.tmp.name, cls.DUMP_SIZE, cls.DUMP_SEED)

    def run_tool(self, args, **kwargs):
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("timeout", 120)
        done = subprocess.run(args, stderr=subprocess.PIPE, **kwargs)
        self.assertEqual(done.returncode, 0, (args, done.stderr))
        return done


class GdalTest(MapToolTest):
    def test_points_layer_has_bug_columns_with_the_document_values(self):
        ogr2ogr = systest.need_tool("ogr2ogr", "gdal-bin")
        ogrinfo = systest.need_tool("ogrinfo", "gdal-bin")
        conf = os.path.join(systest.SOURCE_DIR, "share", "kelvarin",
                            "osmconf.ini")
        for name, osm in sorted(self.docs.paths.items()):
            with self.subTest(name):
                nodes = Documents.nodes(osm)
                self.assertGreater(len(nodes), 5)
                gpkg = os.path.join(self.tmp.name, name + ".gpkg")
                geojson = os.path.join(self.tmp.name, name + ".geojson")
                # The README's recipes: the config file as an option, and
                # through the environment.
                self.run_tool([ogr2ogr, "--config", "OSM_CONFIG_FILE", conf,
                               "-f", "GPKG", gpkg, osm, "points"])
                self.run_tool([ogr2ogr, "-f", "GeoJSON", geojson, osm,
                               "points"],
                              env=dict(os.environ, OSM_CONFIG_FILE=conf))

                info = self.run_tool([ogrinfo, "-so", "-al", gpkg]).stdout
                self.assertIn(b"Feature Count: %d\n" % len(nodes), info)
                for column in (b"text: String", b"type: Integer",
                               b"last_changed: DateTime",
                               b"date_created: DateTime",
                               b"nearby_place: String"):
                    self.assertIn(column, info)
                self.assertNotIn(b"other_tags", info)

                with open(geojson, encoding="utf-8") as f:
                    features = json.load(f)["features"]
                self.assertEqual(len(features), len(nodes))
                for feature in features:
                    p = feature["properties"]
                    lon, lat, _, tags = nodes[p["osm_id"]]
                    x, y = feature["geometry"]["coordinates"]
                    self.assertAlmostEqual(x, lon, places=6)
                    self.assertAlmostEqual(y, lat, places=6)
                    self.assertEqual(p["text"], tags["text"])
                    self.assertEqual(p["nearby_place"], tags["nearby_place"])
                    self.assertEqual(p["type"], int(tags["type"]))
                    for k in ("last_changed", "date_created"):
                        self.assertEqual(p[k], tags[k].replace(" ", "T"))


def check_strict_values(test, nodes, strict_nodes, limit=OSM_MAX_VALUE):
    """The strict document holds the same nodes; each value is the original
    or, only when the original is over the limit, its beginning and the
    mark, within the limit."""
    test.assertEqual(strict_nodes.keys(), nodes.keys())
    changed = 0
    for ident, (lon, lat, stamp, tags) in strict_nodes.items():
        o_lon, o_lat, o_stamp, o_tags = nodes[ident]
        test.assertEqual((lon, lat), (o_lon, o_lat))
        test.assertEqual(stamp, o_stamp.replace(" ", "T") + "Z")
        for k, v in tags.items():
            original = o_tags[k]
            if len(original.encode()) <= limit:
                test.assertEqual(v, original)
                continue
            changed += 1
            test.assertTrue(v.endswith(MARK), v[-20:])
            test.assertTrue(original.startswith(v[:-1]))
            test.assertLessEqual(len(v.encode()), limit)
            test.assertGreater(len(v.encode()), limit - 3 - 4)  # the longest beginning
    return changed


class OsmiumTest(MapToolTest):
    def check_osmium_reads(self, osmium, fixed, nodes):
        info = self.run_tool([osmium, "fileinfo", "-e", fixed]).stdout
        self.assertIn(b"Number of nodes: %d\n" % len(nodes), info)
        pbf = fixed + ".pbf"
        self.run_tool([osmium, "cat", "-O", "-o", pbf, fixed])
        info = self.run_tool([osmium, "fileinfo", "-e", pbf]).stdout
        self.assertIn(b"Number of nodes: %d\n" % len(nodes), info)
        # And back: the PBF as XML holds every id, time and tag value, and
        # the places to PBF's precision of 1e-7 degrees.
        back = fixed + ".back.osm"
        self.run_tool([osmium, "cat", "-O", "-o", back, pbf])
        read_back, written = Documents.nodes(back), Documents.nodes(fixed)
        self.assertEqual(read_back.keys(), written.keys())
        for ident, (lon, lat, stamp, tags) in read_back.items():
            self.assertEqual((stamp, tags), written[ident][2:])
            self.assertAlmostEqual(lon, written[ident][0], places=6)
            self.assertAlmostEqual(lat, written[ident][1], places=6)

    def test_raw_document_is_refused(self):
        osmium = systest.need_tool("osmium", "osmium-tool")
        for name, osm in sorted(self.docs.paths.items()):
            with self.subTest(name):
                raw = subprocess.run([osmium, "fileinfo", "-e", osm],
                                     capture_output=True, timeout=120)
                self.assertNotEqual(raw.returncode, 0)
                self.assertIn(b"can not parse timestamp", raw.stderr)

    def test_strict_document_reads_and_goes_to_pbf_and_back(self):
        osmium = systest.need_tool("osmium", "osmium-tool")
        for name, osm in sorted(self.docs.paths.items()):
            with self.subTest(name):
                nodes = Documents.nodes(osm)
                fixed = self.docs.strict(name)
                changed = check_strict_values(self, nodes, Documents.nodes(fixed))
                if name == "realistic":
                    self.assertGreater(changed, 0)  # long values are there and were cut
                self.check_osmium_reads(osmium, fixed, nodes)

    def test_editing_limit_document_reads_too(self):
        osmium = systest.need_tool("osmium", "osmium-tool")
        osm = self.docs.paths["realistic"]
        fixed = self.docs.strict("realistic", "--editing-limit")
        for _, _, _, tags in Documents.nodes(fixed).values():
            for v in tags.values():
                self.assertLessEqual(len(v.encode("utf-16-le")) // 2, 255)
        self.check_osmium_reads(osmium, fixed, Documents.nodes(osm))


class Osm2pgsqlTest(MapToolTest):
    """The README's recipe on the 5 MB realistic dump (seed 7), where about 76 values are too long."""
    DUMP_SIZE, DUMP_SEED = "5M", "7"

    def test_strict_document_loads_every_node_with_hstore(self):
        osm2pgsql = systest.need_tool("osm2pgsql", "osm2pgsql")
        cluster = postgis.Cluster(os.getcwd())
        try:
            cluster.start()
            osm = self.docs.paths["realistic"]
            nodes = Documents.nodes(osm)
            fixed = self.docs.strict("realistic")
            strict_nodes = Documents.nodes(fixed)

            # As kelvarin writes it, the document is refused.
            cluster.create_database("raw")
            raw = subprocess.run([osm2pgsql, "--create", "--hstore",
                                  *cluster.connection("raw"), osm],
                                 capture_output=True, timeout=300)
            self.assertNotEqual(raw.returncode, 0)
            self.assertIn(b"can not parse timestamp", raw.stderr)

            # Without --hstore no key is a column: status 0, no row.
            cluster.create_database("plain")
            self.run_tool([osm2pgsql, "--create", *cluster.connection("plain"), fixed],
                          timeout=300)
            self.assertEqual(cluster.sql("plain", "SELECT count(*) FROM planet_osm_point"),
                             [["0"]])

            cluster.create_database("gis")
            self.run_tool([osm2pgsql, "--create", "--hstore", *cluster.connection("gis"),
                           fixed], timeout=300)
            self.assertEqual(cluster.sql("gis", "SELECT count(*) FROM planet_osm_point"),
                             [[str(len(nodes))]])
            rows = cluster.sql("gis", "SELECT osm_id, ST_X(ST_Transform(way, 4326)), "
                               "ST_Y(ST_Transform(way, 4326)), hstore_to_json(tags) "
                               "FROM planet_osm_point")
            kinds = {"an entity": 0, "a cut value": 0}
            kinds.update({name: 0 for name in SCRIPTS})
            for ident, x, y, tags in rows:
                lon, lat, _, expected = strict_nodes[ident]
                self.assertAlmostEqual(float(x), lon, places=5)
                self.assertAlmostEqual(float(y), lat, places=5)
                got = json.loads(tags)
                for k in TAGS:
                    self.assertEqual(got[k], expected[k], (ident, k))
                original = nodes[ident][3]
                text = original["text"]
                if "&" in text or "'" in text:  # written as &amp; or &apos;
                    kinds["an entity"] += 1
                if got["text"].endswith(MARK) and not text.endswith(MARK):
                    kinds["a cut value"] += 1
                for name, block in SCRIPTS.items():
                    if has_script(got["text"] + got["nearby_place"], block):
                        kinds[name] += 1
            for kind, count in kinds.items():
                self.assertGreater(count, 0, "no node with %s read back" % kind)
        finally:
            cluster.stop()


class OsmconvertTest(MapToolTest):
    DUMP_SIZE, DUMP_SEED = "5M", "7"

    def timestamps(self, osmium, pbf):
        """id -> timestamp of each node in a PBF, as osmium reads it."""
        opl = self.run_tool([osmium, "cat", "-f", "opl", pbf]).stdout.decode("utf-8")
        out = {}
        for line in opl.splitlines():
            m = re.match(r"n(\d+) v\d+ d\S+ c\d+ t(\S*) ", line)
            self.assertIsNotNone(m, line[:200])
            out[m.group(1)] = m.group(2)
        return out

    def test_strict_document_to_pbf_keeps_timestamps(self):
        osmconvert = systest.need_tool("osmconvert", "osmctools")
        osmium = systest.need_tool("osmium", "osmium-tool")
        for name, osm in sorted(self.docs.paths.items()):
            with self.subTest(name):
                nodes = Documents.nodes(osm)
                fixed = self.docs.strict(name)
                pbf = fixed + ".pbf"
                self.run_tool([osmconvert, fixed, "-o=" + pbf])
                stamps = self.timestamps(osmium, pbf)
                self.assertEqual(stamps, {i: n[2].replace(" ", "T") + "Z"
                                          for i, n in nodes.items()})
                # osmium reads every value of it back.
                back = pbf + ".osm"
                self.run_tool([osmium, "cat", "-O", "-o", back, pbf])
                self.assertEqual({i: n[3] for i, n in Documents.nodes(back).items()},
                                 {i: n[3] for i, n in Documents.nodes(fixed).items()})

    def test_raw_document_loses_every_timestamp(self):
        osmconvert = systest.need_tool("osmconvert", "osmctools")
        osmium = systest.need_tool("osmium", "osmium-tool")
        osm = self.docs.paths["sample"]
        pbf = os.path.join(self.tmp.name, "raw.pbf")
        self.run_tool([osmconvert, osm, "-o=" + pbf])
        stamps = set(self.timestamps(osmium, pbf).values())
        self.assertNotIn(True, [s.startswith("2009") for s in stamps], stamps)


if __name__ == "__main__":
    systest.main()
