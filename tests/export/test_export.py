"""`stavemoor export` read back by readers nobody here wrote: GDAL (ogrinfo,
gdalinfo and its GeoPackage validator), Python's sqlite3, csv and json, and
the recipes of docs/export.md; every value against the placement files of the
same bake, row for row.

The commands come in through the environment (CTest sets them):
SCENERY_WORLDGEN_BIN, SCENERY_BAKE_BIN and STAVEMOOR_BIN.
"""

import csv
import json
import math
import os
import pathlib
import re
import shutil
import sqlite3
import struct
import subprocess
import sys

import pytest

RANGE = "0xA8B3..0xAAB5"
DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs" / "export.md"
COLUMNS = ["landblock", "placement", "obj_id", "world_x", "world_y", "x", "y", "z", "qw", "qx", "qy",
           "qz", "scale", "heading", "source_cell_x", "source_cell_y", "source_obj_idx"]
FLOATS = ["x", "y", "z", "qw", "qx", "qy", "qz", "scale"]


def command(name):
    path = os.environ.get(name)
    if not path:
        pytest.fail(f"{name} is not set: run the tests through ctest")
    return path


def run(*args, check=True, **kwargs):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)
    if check and result.returncode != 0:
        pytest.fail(f"{args} exited {result.returncode}: {result.stderr}")
    return result


def export(*args, check=True):
    return run(command("STAVEMOOR_BIN"), "export", *args, check=check)


def f32(text):
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


def fixed6(value):
    text = "%.6f" % value
    return "0.000000" if value == 0 else text


def heading(qw, qz):
    h = math.fmod(2 * math.atan2(qz, qw) * 180 / math.pi + 360, 360)
    return 0.0 if h >= 360 else h


@pytest.fixture(scope="module")
def world(tmp_path_factory):
    root = tmp_path_factory.mktemp("export")
    dats, bake = root / "dats", root / "bake"
    run(command("SCENERY_WORLDGEN_BIN"), "--size", "tiny", "--out", dats)
    run(command("SCENERY_BAKE_BIN"), "--dat-dir", dats, "--landblocks", RANGE, "--out", bake)
    return root


@pytest.fixture(scope="module")
def expected(world):
    """Each placement of the bake, with its fields as the file spells them."""
    rows = []
    for path in sorted((world / "bake").glob("0x*.scenery.jsonl")):
        lb = int(path.name[2:6], 16)
        for index, line in enumerate(path.read_text().splitlines()):
            fields = json.loads(line, parse_float=str, parse_int=str)
            row = {"landblock": f"0x{lb:04X}", "placement": str(index), **fields}
            wx = (lb >> 8) * 192.0 + f32(fields["x"])
            wy = (lb & 0xFF) * 192.0 + f32(fields["y"])
            row["world_x"], row["world_y"] = wx, wy
            row["heading"] = heading(f32(fields["qw"]), f32(fields["qz"]))
            rows.append(row)
    assert len(rows) > 100
    return rows


@pytest.fixture(scope="module")
def gpkg(world):
    out = world / "tiny.gpkg"
    export(world / "dats", "--format", "gpkg", "--out", out)
    return out


def test_csv_and_geojson_equal_the_placement_files(world, expected):
    export("--bake", world / "bake", "--format", "csv", "--out", world / "tiny.csv")
    # From the bake, both: its placements are the floats nearest the files' text.
    geojson = export("--bake", world / "bake", "--format", "geojson", "--out", "-").stdout
    raw = (world / "tiny.csv").read_bytes()
    assert b"\r" not in raw and raw.endswith(b"\n")
    with open(world / "tiny.csv", newline="") as f:
        table = list(csv.reader(f))
    assert table[0] == COLUMNS
    features = json.loads(geojson, parse_float=str, parse_int=str)
    assert features["type"] == "FeatureCollection"
    features = features["features"]
    assert len(table) - 1 == len(features) == len(expected)
    for cells, feature, want in zip(table[1:], features, expected):
        got = dict(zip(COLUMNS, cells))
        props = feature["properties"]
        assert list(props) == COLUMNS
        for name in ["landblock", "placement", "obj_id", *FLOATS, "source_cell_x", "source_cell_y",
                     "source_obj_idx"]:
            assert got[name] == want[name] == props[name], name
        for name in ["world_x", "world_y", "heading"]:
            assert got[name] == fixed6(want[name]) == props[name], name
        assert feature["geometry"] == {"type": "Point",
                                       "coordinates": [got["world_x"], got["world_y"], got["z"]]}


def test_geopackage_equals_the_placement_files(gpkg, expected):
    db = sqlite3.connect(gpkg)
    assert db.execute("PRAGMA application_id").fetchone()[0] == 0x47504B47
    assert db.execute("PRAGMA user_version").fetchone()[0] == 10300
    assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
    rows = db.execute(f"SELECT {', '.join(COLUMNS)}, geom FROM placements ORDER BY fid").fetchall()
    assert len(rows) == len(expected)
    for row, want in zip(rows, expected):
        got = dict(zip(COLUMNS + ["geom"], row))
        for name in ["landblock", "obj_id"]:
            assert got[name] == want[name]
        for name in ["placement", "source_cell_x", "source_cell_y", "source_obj_idx"]:
            assert got[name] == int(want[name])
        for name in FLOATS:
            # The exact float32 value, which the file's six decimals round.
            assert got[name] == f32(got[name]) and fixed6(got[name]) == want[name], name
        # From the engine: the exact floats, of which the files' text is rounded.
        lb = int(want["landblock"], 16)
        assert got["world_x"] == (lb >> 8) * 192.0 + got["x"]
        assert got["world_y"] == (lb & 0xFF) * 192.0 + got["y"]
        assert got["heading"] == heading(got["qw"], got["qz"])
        # GeoPackage binary: "GP", version 0, little-endian with an x/y
        # envelope, the CRS id, then ISO WKB Point Z.
        geom = got["geom"]
        magic, version, flags, srs = struct.unpack_from("<2sBBi", geom)
        assert (magic, version, flags) == (b"GP", 0, 0x03)
        envelope = struct.unpack_from("<4d", geom, 8)
        assert envelope == (got["world_x"], got["world_x"], got["world_y"], got["world_y"])
        order, kind, x, y, z = struct.unpack_from("<BI3d", geom, 40)
        assert (order, kind, x, y, z) == (1, 1001, got["world_x"], got["world_y"], got["z"])
    assert srs == db.execute("SELECT srs_id FROM gpkg_spatial_ref_sys WHERE definition LIKE 'LOCAL_CS%'").fetchone()[0]
    landblocks = db.execute("SELECT landblock, placements, fate_placed FROM landblocks ORDER BY landblock").fetchall()
    counts = {}
    for want in expected:
        counts[want["landblock"]] = counts.get(want["landblock"], 0) + 1
    assert [(lb, n) for lb, n, _ in landblocks if n] == sorted(counts.items())
    assert all(n == placed for _, n, placed in landblocks)


def test_gdal_reads_the_three_layers_and_validates_the_file(gpkg, expected):
    if not shutil.which("ogrinfo"):
        if os.environ.get("CI") == "true":
            pytest.fail("no ogrinfo (gdal-bin): run scripts/install-deps.sh")
        pytest.skip("no ogrinfo (gdal-bin)")
    info = run("ogrinfo", "-so", "-al", gpkg)
    assert info.stderr == ""
    assert "Layer name: placements" in info.stdout and "Geometry: 3D Point" in info.stdout
    assert f"Feature Count: {len(expected)}" in info.stdout
    assert "Layer name: landblocks" in info.stdout and "Feature Count: 9" in info.stdout
    assert 'LOCAL_CS["scenery world metres"' in info.stdout or 'ENGCRS["scenery world metres"' in info.stdout
    raster = run("gdalinfo", gpkg)
    assert raster.stderr == ""
    assert "Driver: GPKG/GeoPackage" in raster.stdout and "scenery world metres" in raster.stdout
    assert re.search(r"Overviews: ", raster.stdout)
    validator = run(sys.executable, "-m", "osgeo_utils.samples.validate_gpkg", gpkg, check=False)
    assert validator.returncode == 0, validator.stdout + validator.stderr
    assert validator.stdout + validator.stderr == ""


def radius_sql(x, y, r):
    return f"""SELECT p.fid FROM placements p JOIN rtree_placements_geom i ON i.id = p.fid
WHERE i.minx <= {x} + {r} AND i.maxx >= {x} - {r} AND i.miny <= {y} + {r} AND i.maxy >= {y} - {r}
  AND (p.world_x - {x}) * (p.world_x - {x}) + (p.world_y - {y}) * (p.world_y - {y}) <= {r} * {r}"""


def test_an_index_of_one_node_is_sound(world, expected):
    # Few placements: the root of the R-tree is its only leaf.
    counts = {}
    for want in expected:
        counts[want["landblock"]] = counts.get(want["landblock"], 0) + 1
    small = next(lb for lb, n in sorted(counts.items()) if 1 < n < 51)
    out = world / "one-node.gpkg"
    export(world / "dats", "--format", "gpkg", "--no-map", "--landblocks", small, "--out", out)
    db = sqlite3.connect(out)
    assert db.execute("SELECT rtreecheck('rtree_placements_geom')").fetchone()[0] == "ok"
    x, y = next((w["world_x"], w["world_y"]) for w in expected if w["landblock"] == small)
    found = [f for (f,) in db.execute(radius_sql(x, y, 50.0))]
    scanned = [f for (f,) in db.execute(
        f"SELECT fid FROM placements WHERE (world_x - {x}) * (world_x - {x}) + "
        f"(world_y - {y}) * (world_y - {y}) <= 2500")]
    assert sorted(found) == sorted(scanned) and found
    assert db.execute("SELECT count(*) FROM gpkg_tile_matrix").fetchone()[0] == 0


def test_rtree_radius_query_equals_a_full_scan(gpkg, expected):
    db = sqlite3.connect(gpkg)
    points = [(w["world_x"], w["world_y"]) for w in expected[::37]] + [(32544.0, 34656.0), (0.0, 0.0)]
    for x, y in points:
        for r in (0.5, 50.0):
            indexed = sorted(f for (f,) in db.execute(radius_sql(x, y, r)))
            scanned = sorted(f for (f,) in db.execute(
                f"SELECT fid FROM placements WHERE (world_x - {x}) * (world_x - {x}) + "
                f"(world_y - {y}) * (world_y - {y}) <= {r} * {r}"))
            assert indexed == scanned, (x, y, r)
    assert db.execute("SELECT count(*) FROM rtree_placements_geom").fetchone()[0] == len(expected)
    # The writer lays the index's nodes out itself: SQLite's own check of them.
    for table in ("rtree_placements_geom", "rtree_landblocks_geom"):
        assert db.execute(f"SELECT rtreecheck('{table}')").fetchone()[0] == "ok"


def doc_block(language):
    blocks = re.findall(rf"```{language}\n(.*?)```", DOCS.read_text(), re.S)
    assert blocks, f"no {language} block in {DOCS}"
    return blocks[0]


def test_the_recipes_of_the_docs_run(world, gpkg, expected):
    # sqlite3: every placement within 50 m of a point, through the R-tree.
    shell = doc_block("sh")
    command_line = next(l for l in shell.splitlines() if l.startswith("sqlite3 "))
    sql = re.search(r"'(.*)'", command_line + shell.split(command_line, 1)[1], re.S).group(1)
    answer = run("sqlite3", gpkg, sql).stdout.split()
    assert answer and len(answer) < len(expected)
    x, y = 32544.0, 34656.0
    near = [w for w in expected if (w["world_x"] - x) ** 2 + (w["world_y"] - y) ** 2 <= 2500]
    assert len(answer) == len(near)
    # pandas from the CSV.
    try:
        import pandas  # noqa: F401
    except ImportError:
        if os.environ.get("CI") == "true":
            raise
        pytest.skip("no pandas (python3-pandas)")
    export("--bake", world / "bake", "--format", "csv", "--out", world / "placements.csv", "--force")
    script = doc_block("python")
    result = run(sys.executable, "-c", script, cwd=world)
    assert f"{len(expected)} placements" in result.stdout


def damage(bake):
    first = sorted(bake.glob("0x*.scenery.jsonl"))[0]
    text = first.read_text()
    first.write_text(text.replace("1", "2", 1))


@pytest.mark.parametrize(
    "case, args, status, message",
    [
        ("unknown format", ["--format", "shp", "--out", "{out}"], 2, "--format"),
        ("gpkg to stdout", ["--format", "gpkg", "--out", "-"], 2, "standard output"),
        ("no source", ["--format", "csv", "--out", "{out}", "--no-dat"], 2, "DAT_DIR"),
        ("existing out", ["--format", "csv", "--out", "{existing}"], 1, "already exists"),
        ("directory out", ["--format", "gpkg", "--out", "{dir}", "--force"], 1, "is a directory"),
        ("unwritable out", ["--format", "gpkg", "--out", "{existing}/x.gpkg"], 1, "x.gpkg"),
        ("damaged bake", ["--format", "gpkg", "--bake", "{damaged}", "--out", "{out}"], 1, "sha256"),
        ("damaged bake csv", ["--format", "csv", "--bake", "{damaged}", "--out", "{out}"], 1, "sha256"),
        ("bad landblocks", ["--format", "csv", "--landblocks", "0xZZ", "--out", "{out}"], 2, "--landblocks"),
        ("glb without archives", ["--format", "glb", "--bake", "{damaged}", "--out", "{out}", "--no-dat"], 2,
         "--format glb needs DAT_DIR"),
        ("glb too large", ["--format", "glb", "--landblocks", "0x0000..0x1414", "--out", "{out}"], 2,
         "at most 400 landblocks"),
        ("instancing not glb", ["--format", "csv", "--instancing", "--out", "{out}"], 2, "--instancing"),
        ("glb without terrain", ["--format", "glb", "--landblocks", "0x0000", "--out", "{out}"], 1,
         "landblock 0x0000 has no terrain record"),
        ("damaged bake glb", ["--format", "glb", "--bake", "{damaged}", "--out", "{out}"], 1, "sha256"),
    ],
)
def test_bad_input_is_refused_and_leaves_no_file(world, tmp_path, case, args, status, message):
    damaged = tmp_path / "damaged"
    shutil.copytree(world / "bake", damaged)
    damage(damaged)
    existing = tmp_path / "existing.csv"
    existing.write_text("keep\n")
    (tmp_path / "dir").mkdir()
    out = tmp_path / "out.file"
    names = {"out": out, "existing": existing, "dir": tmp_path / "dir", "damaged": damaged}
    argv = [a.format(**names) for a in args if a != "--no-dat"]
    if "--no-dat" not in args:
        argv.insert(0, str(world / "dats"))
    result = export(*argv, check=False)
    assert result.returncode == status, (case, result.stderr)
    assert message in result.stderr, (case, result.stderr)
    assert result.stdout == ""
    assert not out.exists()
    assert existing.read_text() == "keep\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["damaged", "dir", "existing.csv"]


def test_a_glb_goes_to_standard_output_as_to_a_file(world, tmp_path):
    out = tmp_path / "scene.glb"
    export(world / "dats", "--format", "glb", "--landblocks", "0xA9B4", "--out", out)
    piped = subprocess.run([command("STAVEMOOR_BIN"), "export", world / "dats", "--format", "glb", "--landblocks",
                            "0xA9B4", "--out", "-"], capture_output=True, check=True)
    assert piped.stdout == out.read_bytes()
    assert piped.stdout[:4] == b"glTF"
