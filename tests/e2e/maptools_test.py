"""Real map tools behind kelvarin, run with the recipes of the README:

- GDAL reads the document with share/kelvarin/osmconf.ini: ogr2ogr writes a
  GeoPackage and GeoJSON with one point per node and the five tags as typed
  columns, holding the values the document holds;
- osmium reads the document after the one-line timestamp rewrite, counts
  every node, and writes PBF with the same nodes.

    python3 maptools_test.py KELVARIN_BINARY SOURCE_DIR [GdalTest|OsmiumTest]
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

TAGS = ("text", "type", "last_changed", "date_created", "nearby_place")

# The README's rewrite of the timestamps for strict OSM readers.
SED_TIMESTAMP = r"s/timestamp='([0-9-]{10}) ([0-9:]{8})'/timestamp='\1T\2Z'/"
# ...and its cut of values longer than osmium takes: 250 characters or
# entities at most (1000 bytes), then "...".
SED_CUT = r"s/( v=')((&[a-z]+;|[^&']){250})[^']+'/\1\2...'/"
OSMIUM_MAX_VALUE = 1024  # bytes


class Documents:
    """The bundled sample and a generated realistic dump, converted."""

    def __init__(self, tmp):
        self.paths = {}
        sample = os.path.join(systest.SOURCE_DIR, "examples", "sample.sql")
        with open(sample, "rb") as f:
            self.add(tmp, "sample", f.read())
        dump = os.path.join(tmp, "realistic.sql")
        systest.gendump(dump, "--seed", "11", "--size", "300K")
        with open(dump, "rb") as f:
            self.add(tmp, "realistic", f.read())

    def add(self, tmp, name, dump):
        done = systest.run(input=dump)
        assert done.returncode == 0 and done.stderr == b"", done.stderr
        path = os.path.join(tmp, name + ".osm")
        with open(path, "wb") as f:
            f.write(done.stdout)
        self.paths[name] = path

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


class MapToolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.tmp.cleanup)
        cls.docs = Documents(cls.tmp.name)

    def run_tool(self, args, **kwargs):
        kwargs.setdefault("stdout", subprocess.PIPE)
        done = subprocess.run(args, stderr=subprocess.PIPE, timeout=120,
                              **kwargs)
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


class OsmiumTest(MapToolTest):
    def rewrite(self, sed, osm, name, *expressions):
        fixed = os.path.join(self.tmp.name, name)
        args = [sed, "-E"]
        for e in expressions:
            args += ["-e", e]
        with open(osm, "rb") as src, open(fixed, "wb") as out:
            self.run_tool(args, stdin=src, stdout=out,
                          env=dict(os.environ, LC_ALL="C.UTF-8"))
        return fixed

    def check_osmium_reads(self, osmium, fixed, nodes):
        info = self.run_tool([osmium, "fileinfo", "-e", fixed]).stdout
        self.assertIn(b"Number of nodes: %d\n" % len(nodes), info)
        pbf = fixed + ".pbf"
        self.run_tool([osmium, "cat", "-O", "-o", pbf, fixed])
        info = self.run_tool([osmium, "fileinfo", "-e", pbf]).stdout
        self.assertIn(b"Number of nodes: %d\n" % len(nodes), info)
        # Ids, places and times come through; a line of OPL is
        # "nID v1 dV c0 tTIME i0 u T... xLON yLAT".
        opl = self.run_tool([osmium, "cat", "-f", "opl", pbf]).stdout
        seen = 0
        for line in opl.decode("utf-8").splitlines():
            m = re.match(r"n(\d+) v1 dV c0 t(\S+) .* x(\S+) y(\S+)$", line)
            self.assertIsNotNone(m, line[:200])
            lon, lat, stamp, _ = nodes[m.group(1)]
            self.assertEqual(m.group(2), stamp.replace(" ", "T") + "Z")
            self.assertAlmostEqual(float(m.group(3)), lon, places=6)
            self.assertAlmostEqual(float(m.group(4)), lat, places=6)
            seen += 1
        self.assertEqual(seen, len(nodes))

    def test_rewritten_timestamps_let_osmium_read_and_write_pbf(self):
        osmium = systest.need_tool("osmium", "osmium-tool")
        sed = systest.need_tool("sed", "sed")
        osm = self.docs.paths["sample"]
        nodes = Documents.nodes(osm)
        # As kelvarin writes it, osmium refuses the timestamp.
        raw = subprocess.run([osmium, "fileinfo", "-e", osm],
                             capture_output=True, timeout=120)
        self.assertNotEqual(raw.returncode, 0)
        self.assertIn(b"can not parse timestamp", raw.stderr)
        fixed = self.rewrite(sed, osm, "sample.fixed.osm", SED_TIMESTAMP)
        self.check_osmium_reads(osmium, fixed, nodes)

    def test_long_values_need_the_cut_as_well(self):
        osmium = systest.need_tool("osmium", "osmium-tool")
        sed = systest.need_tool("sed", "sed")
        osm = self.docs.paths["realistic"]
        nodes = Documents.nodes(osm)
        longest = max(len(v.encode()) for n in nodes.values()
                      for v in n[3].values())
        self.assertGreater(longest, OSMIUM_MAX_VALUE)
        fixed = self.rewrite(sed, osm, "realistic.fixed.osm", SED_TIMESTAMP)
        done = subprocess.run([osmium, "fileinfo", "-e", fixed],
                              capture_output=True, timeout=120)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"OSM tag value is too long", done.stderr)

        cut = self.rewrite(sed, osm, "realistic.cut.osm", SED_TIMESTAMP,
                           SED_CUT)
        cut_nodes = Documents.nodes(cut)  # still well-formed
        for ident, (_, _, _, tags) in cut_nodes.items():
            for k, v in tags.items():
                self.assertLessEqual(len(v.encode()), OSMIUM_MAX_VALUE)
                original = nodes[ident][3][k]
                if v != original:
                    self.assertTrue(v.endswith("..."))
                    self.assertTrue(original.startswith(v[:-3]))
        self.check_osmium_reads(osmium, cut, nodes)


if __name__ == "__main__":
    systest.main()
