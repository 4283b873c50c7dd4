"""The Python module against the commands: the same bytes, the same explain
lines, the same verify problems; and bad input raises, never crashes."""

import json
import os
import shutil
import threading

import numpy as np
import pytest

import stavemoor
from conftest import LANDBLOCKS, MODES, command, run


def placement_file(directory, lb):
    return directory / f"0x{lb:04X}.scenery.jsonl"


@pytest.mark.parametrize("mode", MODES)
def test_lines_equal_the_commands_files_for_every_landblock(world, baked, mode):
    baker = stavemoor.Baker(world)
    compared = 0
    for lb in LANDBLOCKS:
        placements = baker.bake(lb, mode=mode)
        path = placement_file(baked[mode], lb)
        if placements is None:
            assert not path.exists(), f"0x{lb:04X} has a file but no terrain"
            continue
        assert placements.dtype == stavemoor.PLACEMENT_DTYPE
        assert stavemoor.format_lines(placements).encode() == path.read_bytes(), f"0x{lb:04X}"
        compared += len(placements)
        if len(placements):
            first = path.read_text().splitlines(keepends=True)[0]
            assert stavemoor.format_line(placements[0]) == first
    assert compared > 0
    assert baker.bake(0x0101, mode) is None  # outside the world: no terrain


def test_the_arrays_hold_the_lines_fields_exactly(world, baked):
    placements = stavemoor.Baker(world).bake(LANDBLOCKS[4])
    assert list(placements.dtype.names) == [
        "obj_id", "x", "y", "z", "qw", "qx", "qy", "qz", "scale",
        "source_cell_x", "source_cell_y", "source_obj_idx"]
    lines = [json.loads(line) for line in placement_file(baked["ace-compat"], LANDBLOCKS[4]).read_text().splitlines()]
    assert len(lines) == len(placements) > 0
    for line, row in zip(lines, placements):
        assert line["obj_id"] == f"0x{int(row['obj_id']):08X}"
        assert line["source_obj_idx"] == row["source_obj_idx"]
        # Six decimals of the f32 itself, not of a rounded double.
        assert line["z"] == pytest.approx(float(row["z"]), abs=5e-7)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("all_lines", [False, True])
def test_explain_yields_the_commands_lines(world, mode, all_lines):
    baker = stavemoor.Baker(world)
    for lb in LANDBLOCKS[::4]:
        args = ["explain", str(world), f"0x{lb:04X}", "--mode", mode] + (["--all"] if all_lines else [])
        expected = [json.loads(line) for line in run(command("STAVEMOOR_BIN"), *args).stdout.splitlines()]
        got = list(baker.explain(lb, mode, all=all_lines))
        assert got == expected, f"0x{lb:04X}"
        assert [list(d) for d in got] == [list(d) for d in expected]  # key order too
    assert list(baker.explain(0x0101, mode)) == []


def test_read_bake_dir_reads_back_what_was_baked(world, baked):
    baker = stavemoor.Baker(world)
    read = stavemoor.read_bake_dir(baked["strict"])
    assert sorted(read) == [lb for lb in LANDBLOCKS if placement_file(baked["strict"], lb).exists()]
    for lb, placements in read.items():
        # Six decimals lose bits: what reads back is what writes the same line.
        text = placement_file(baked["strict"], lb).read_bytes()
        assert stavemoor.format_lines(placements).encode() == text
        fresh = baker.bake(lb, "strict")
        assert (placements["obj_id"] == fresh["obj_id"]).all()
        assert np.allclose(placements["z"], fresh["z"], atol=5e-7)


def test_verify_reports_what_the_command_prints(world, baked, tmp_path):
    clean = stavemoor.verify(baked["ace-compat"], dat_dir=world, replay=True, jobs=2)
    assert clean.ok and clean.problems == []
    assert clean.replayed == clean.placement_files > 0
    assert clean.manifest["mode"] == "ace-compat"
    assert clean.manifest["region_id"] == stavemoor.DEFAULT_REGION

    damaged = tmp_path / "damaged"
    shutil.copytree(baked["ace-compat"], damaged)
    victim = placement_file(damaged, LANDBLOCKS[4])
    victim.write_bytes(victim.read_bytes().replace(b'"x":', b'"x": ', 1))
    (damaged / "bake-source.sha256").unlink()
    report = stavemoor.verify(damaged, dat_dir=world, replay=True)
    printed = run(command("STAVEMOOR_BIN"), "verify", str(damaged), "--dat-dir", str(world),
                  "--replay", check=False)
    assert printed.returncode == 1
    assert "".join(f"{f}: {w}\n" for f, w in report.problems) == printed.stdout
    assert not report.ok and report.manifest is None

    with pytest.raises(stavemoor.Error) as raised:
        stavemoor.read_bake_dir(damaged)
    # A file its sidecar does not vouch for is refused, as by every reader.
    assert "its SHA-256 is not the one" in str(raised.value)


def test_failures_raise_the_commands_report_with_its_chain(tmp_path):
    missing = tmp_path / "nowhere"
    with pytest.raises(stavemoor.Error) as raised:
        stavemoor.Baker(missing)
    printed = run(command("STAVEMOOR_BIN"), "explain", str(missing), "0xA9B4", check=False)
    assert str(raised.value) + "\n" == printed.stderr
    chain = raised.value.chain
    assert "client_portal.dat" in chain[0] and chain[-1].endswith("(os error 2)")
    with pytest.raises(stavemoor.Error):
        stavemoor.read_bake_dir(missing)
    with pytest.raises(stavemoor.Error):
        stavemoor.verify(missing)


@pytest.mark.parametrize("call", [
    lambda b: b.bake(0x10000),
    lambda b: b.bake(-1),
    lambda b: b.bake(True),
    lambda b: b.bake("0xA9B4"),
    lambda b: b.bake(0xA9B4, mode="fast"),
    lambda b: b.explain(0xA9B4, mode=""),
    lambda b: stavemoor.verify(".", replay=True),
    lambda b: stavemoor.format_line(np.zeros(2, stavemoor.PLACEMENT_DTYPE)),
])
def test_refused_arguments_raise_argument_error(world, call):
    with pytest.raises(stavemoor.ArgumentError):
        call(stavemoor.Baker(world))


def test_damaged_archives_raise_or_bake_but_never_crash(world, tmp_path):
    # Each archive cut short at a few lengths: opening or baking answers, whatever it answers.
    for name in ["client_portal.dat", "client_cell_1.dat"]:
        for keep in [0, 1024, 1 << 16, os.path.getsize(world / name) // 2]:
            dats = tmp_path / f"{name}-{keep}"
            shutil.copytree(world, dats)
            with open(dats / name, "r+b") as archive:
                archive.truncate(keep)
            try:
                baker = stavemoor.Baker(dats)
            except stavemoor.Error:
                continue
            for lb in LANDBLOCKS:
                try:
                    baker.bake(lb)
                    list(baker.explain(lb))
                except stavemoor.Error:
                    pass


def test_threads_share_a_baker_safely(world, baked):
    baker = stavemoor.Baker(world)
    expected = {lb: placement_file(baked["ace-compat"], lb) for lb in LANDBLOCKS}
    failures = []

    def work():
        for lb in LANDBLOCKS:
            placements = baker.bake(lb)
            text = b"" if placements is None else stavemoor.format_lines(placements).encode()
            if expected[lb].exists() and text != expected[lb].read_bytes():
                failures.append(lb)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_version_and_stubs():
    assert stavemoor.__version__ == run(command("STAVEMOOR_BIN"), "--version").stdout.split()[-1]
    assert os.path.exists(os.path.join(os.path.dirname(stavemoor.__file__), "_core.pyi"))
