"""The Python module against the commands: the same bytes, the same explain
lines, the same verify problems; and bad input raises, never crashes."""

import hashlib
import json
import operator
import os
import pickle
import shutil
import signal
import threading
import time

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


def files_of(directory):
    return {path.name: path.read_bytes() for path in directory.iterdir()}


def tool_line_of(manifest):
    return next(line for line in manifest.splitlines() if line.startswith(b"bake-tool-version\t"))


@pytest.mark.parametrize("mode", MODES)
def test_bake_world_writes_the_commands_files_which_verify_replays(world, baked, mode, tmp_path):
    seen = []
    landblocks = np.array(LANDBLOCKS + LANDBLOCKS[:2], dtype=np.uint16)  # any integers, repeats baked again
    out = tmp_path / "made" / "out"
    summary = stavemoor.bake_world(world, out, landblocks, mode=mode,
                                   progress=lambda done, total: seen.append((done, total)))
    assert seen and seen[-1] == (len(landblocks), len(landblocks))
    assert seen == sorted(set(seen))

    ours, theirs = files_of(out), files_of(baked[mode])
    manifest, reference = ours.pop("bake-source.sha256"), theirs.pop("bake-source.sha256")
    assert ours == theirs
    assert tool_line_of(manifest).endswith(b" + stavemoor-python/" + stavemoor.__version__.encode())
    assert manifest.replace(tool_line_of(manifest), tool_line_of(reference)) != reference  # the repeats count
    assert summary.baked == len(ours) // 2 + 2 and summary.placements > 0
    verified = run(command("STAVEMOOR_BIN"), "verify", str(out), "--dat-dir", str(world), "--replay",
                   check=False)
    assert verified.returncode == 0, verified.stdout + verified.stderr

    stavemoor.bake_world(world, out, LANDBLOCKS, mode=mode, program="world-tool/2.0.1")
    assert files_of(out)["bake-source.sha256"] == reference.replace(
        tool_line_of(reference), tool_line_of(reference).split(b" + ")[0] + b" + world-tool/2.0.1")


def test_a_stopped_bake_world_keeps_its_finished_files_and_no_manifest(world, baked, tmp_path):
    # Ctrl-C, and an exception from progress: either stops the bake, is
    # raised, and leaves a directory verify refuses for want of a manifest
    # (the earlier bake's is removed), with no half-written file.
    class Stop(Exception):
        pass

    def stop_after_first(done, total):
        if done:
            raise Stop

    many = LANDBLOCKS * 20000  # tens of seconds uninterrupted
    for stop, raised in [(None, KeyboardInterrupt), (stop_after_first, Stop)]:
        out = tmp_path / raised.__name__
        shutil.copytree(baked["strict"], out)
        timer = interrupt_soon() if stop is None else None
        started = time.monotonic()
        with pytest.raises(raised):
            stavemoor.bake_world(world, out, many, mode="strict", progress=stop)
        if timer:
            timer.join()
        assert time.monotonic() - started < 5
        report = stavemoor.verify(out, dat_dir=world, replay=True)
        assert report.problems == [("bake-source.sha256", "missing")]


def test_bake_world_failures_raise_the_commands_report(world, tmp_path):
    (tmp_path / "file").write_text("")
    with pytest.raises(stavemoor.Error) as raised:
        stavemoor.bake_world(tmp_path / "nowhere", tmp_path / "out", LANDBLOCKS)
    assert "--dat-dir" in raised.value.chain[0] and "nowhere" in raised.value.chain[0]
    with pytest.raises(stavemoor.Error) as raised:
        stavemoor.bake_world(world, tmp_path / "file" / "out", LANDBLOCKS)
    assert raised.value.chain[-1].startswith("Not a directory")
    assert not isinstance(raised.value, stavemoor.ArgumentError)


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


def test_each_failure_raises_the_class_of_its_kind(tmp_path, world, baked):
    cut = tmp_path / "cut"
    shutil.copytree(world, cut)
    with open(cut / "client_portal.dat", "r+b") as archive:
        archive.truncate(100)
    damaged = tmp_path / "damaged"
    shutil.copytree(baked["ace-compat"], damaged)
    victim = sorted(damaged.glob("*.scenery.jsonl"))[0]
    victim.write_bytes(victim.read_bytes() + b"\n")
    (tmp_path / "empty").mkdir()
    cases = [
        (lambda: stavemoor.Baker(tmp_path / "nowhere"), stavemoor.ArchiveMissingError, "archive_missing"),
        (lambda: stavemoor.Baker(cut), stavemoor.ArchiveUnreadableError, "archive_unreadable"),
        (lambda: stavemoor.Baker(world, region_id=0x13000077), stavemoor.RecordMissingError,
         "record_missing"),
        (lambda: stavemoor.read_bake_dir(tmp_path / "empty"), stavemoor.NotABakeError, "not_a_bake"),
        (lambda: stavemoor.read_bake_dir(damaged), stavemoor.BakeFileMismatchError, "bake_file_mismatch"),
    ]
    for call, cls, kind in cases:
        with pytest.raises(cls) as raised:
            call()
        assert type(raised.value) is cls and raised.value.kind == kind
        assert isinstance(raised.value, stavemoor.Error) and raised.value.chain
    assert issubclass(stavemoor.OutOfSpaceError, stavemoor.OutputNotWritableError)
    assert stavemoor.Error.kind == "unspecified" and stavemoor.ArgumentError.kind == "usage"


class Index:
    """An integer-like object that is not an int."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("call, message", [
    (lambda b, d: b.bake(0x10000), "a landblock is an integer from 0x0000 to 0xFFFF, not 65536"),
    (lambda b, d: b.bake(-1), "a landblock is an integer from 0x0000 to 0xFFFF, not -1"),
    (lambda b, d: b.bake(True), "a landblock is an integer from 0x0000 to 0xFFFF, not True"),
    (lambda b, d: b.bake(np.bool_(True)), "a landblock is an integer from 0x0000 to 0xFFFF, not True"),
    (lambda b, d: b.bake(43444.0), "a landblock is an integer from 0x0000 to 0xFFFF, not 43444.0"),
    (lambda b, d: b.bake("0xA9B4"), "a landblock is an integer from 0x0000 to 0xFFFF, not '0xA9B4'"),
    (lambda b, d: b.bake(np.uint32(0x10000)), "a landblock is an integer from 0x0000 to 0xFFFF, not 65536"),
    (lambda b, d: b.explain(Index(-1)), "not <"),
    (lambda b, d: b.bake(0xA9B4, mode="Strict"), "unknown mode `Strict` (expected `ace-compat` or `strict`)"),
    (lambda b, d: b.explain(0xA9B4, mode=""), "unknown mode `` (expected `ace-compat` or `strict`)"),
    (lambda b, d: stavemoor.verify(d, replay=True), "verify: replay needs the archives (dat_dir)"),
    # jobs as the command's --jobs: 1 to 1024.
    (lambda b, d: stavemoor.verify(d, jobs=0), "jobs: expected a number from 1 to 1024, got `0`"),
    (lambda b, d: stavemoor.verify(d, jobs=-1), "jobs: expected a number from 1 to 1024, got `-1`"),
    (lambda b, d: stavemoor.verify(d, jobs=1025), "jobs: expected a number from 1 to 1024, got `1025`"),
    (lambda b, d: stavemoor.verify(d, jobs=2**32 - 1),
     "jobs: expected a number from 1 to 1024, got `4294967295`"),
    (lambda b, d: stavemoor.verify(d, jobs=2.0), "jobs: expected a number from 1 to 1024, got `2.0`"),
    # An empty path is refused, never the current directory.
    (lambda b, d: stavemoor.Baker(""), "dat_dir `` is not a directory"),
    (lambda b, d: stavemoor.verify(d, dat_dir=""), "dat_dir `` is not a directory"),
    (lambda b, d: stavemoor.format_line(np.zeros(2, stavemoor.PLACEMENT_DTYPE)),
     "format_line takes one placement, not 2"),
    # bake_world refuses before it makes or reads anything.
    (lambda b, d: stavemoor.bake_world("dats", d.parent / "never", "0xA9B4"),
     "landblocks: expected an iterable of landblock integers, not '0xA9B4'"),
    (lambda b, d: stavemoor.bake_world("dats", d.parent / "never", [0xA9B4, 0x10000]),
     "a landblock is an integer from 0x0000 to 0xFFFF, not 65536"),
    (lambda b, d: stavemoor.bake_world("dats", d.parent / "never", [], mode="fast"), "unknown mode `fast`"),
    (lambda b, d: stavemoor.bake_world("dats", d.parent / "never", [], program="Scenery Tool"),
     "program: expected an identity of the form name/1.2.3, got `Scenery Tool`"),
    (lambda b, d: stavemoor.bake_world("dats", d.parent / "never", [], progress=5),
     "progress: expected a callable taking (done, total), not 5"),
    (lambda b, d: stavemoor.bake_world("", d.parent / "never", []), "dat_dir `` is not a directory"),
    (lambda b, d: stavemoor.bake_world("dats", "", []), "out_dir `` is not a directory name"),
])
def test_refused_arguments_raise_argument_error_with_its_message_and_chain(world, baked, call, message):
    with pytest.raises(stavemoor.ArgumentError) as raised:
        call(stavemoor.Baker(world), baked["strict"])
    error = raised.value
    assert message in str(error)
    assert error.chain and message in error.chain[-1]
    # No name of the library's own types reaches a user.
    assert "BakeMode" not in str(error) and "::" not in str(error)


def test_every_integer_like_landblock_is_taken(world, baked):
    baker = stavemoor.Baker(world)
    lb = LANDBLOCKS[4]
    expected = placement_file(baked["ace-compat"], lb).read_bytes()
    assert expected
    for value in [lb, np.uint16(lb), np.int64(lb), np.uint64(lb), Index(lb), np.array(lb)[()]]:
        assert stavemoor.format_lines(baker.bake(value)).encode() == expected, repr(value)
        assert list(baker.explain(value))[0]["landblock"] == f"0x{lb:04X}"
    # Iterating a NumPy array of landblocks, the natural way to walk many.
    for value in np.array(LANDBLOCKS, dtype=np.uint16):
        baker.bake(value)
    for jobs in [np.int32(2), Index(2)]:
        assert stavemoor.verify(baked["ace-compat"], jobs=jobs).ok


@pytest.mark.parametrize("value, named", [
    ([1, 2], "list"),
    ((1, 2), "tuple"),
    ("text", "str"),
    (None, "NoneType"),
    (3, "int"),
    (np.zeros(2), "ndarray of dtype float64"),
    (np.zeros(2, dtype=[("obj_id", "<u4"), ("x", "<f4")]), "ndarray of dtype"),
    (np.zeros(2, dtype=stavemoor.PLACEMENT_DTYPE.newbyteorder(">")), "ndarray of dtype"),
])
def test_only_placement_records_become_lines(value, named):
    for function in [stavemoor.format_lines, stavemoor.format_line]:
        with pytest.raises(TypeError) as raised:
            function(value)
        assert f"not {named}" in str(raised.value)
        assert "::" not in str(raised.value)


def test_a_record_an_array_and_a_view_give_the_same_lines(world):
    placements = stavemoor.Baker(world).bake(LANDBLOCKS[4])
    assert len(placements) > 2
    lines = stavemoor.format_lines(placements).splitlines(keepends=True)
    assert stavemoor.format_line(placements[1]) == lines[1]
    assert stavemoor.format_lines(placements[1]) == lines[1]
    assert stavemoor.format_line(placements[1:2]) == lines[1]
    assert stavemoor.format_lines(placements[::2]) == "".join(lines[::2])  # not contiguous
    assert stavemoor.format_lines(placements[:0]) == ""


def test_every_exception_of_the_module_carries_its_chain():
    for kind in [stavemoor.Error, stavemoor.ArgumentError]:
        made = kind("what went wrong")
        assert made.chain == ["what went wrong"]
        assert str(made) == "what went wrong"
        assert pickle.loads(pickle.dumps(made)).chain == ["what went wrong"]
        assert kind.__module__ == "stavemoor"
    assert issubclass(stavemoor.ArgumentError, ValueError)
    with pytest.raises(stavemoor.ArgumentError) as raised:
        stavemoor.format_line(np.zeros(3, stavemoor.PLACEMENT_DTYPE))
    assert raised.value.chain == ["format_line takes one placement, not 3"]


def test_help_shows_public_names_and_hex_defaults():
    text = "\n".join(
        getattr(stavemoor, name).__doc__ or ""
        for name in ["Baker", "format_lines", "read_bake_dir", "verify"]) + stavemoor.Baker.__init__.__doc__
    text += stavemoor.Baker.bake.__doc__ + stavemoor.Baker.explain.__doc__
    assert "region_id: int = 0x13000000" in text
    assert "landblock: int" in text
    assert "::" not in text and "_core" not in text and "318767104" not in text


def test_damaged_archives_raise_or_bake_but_never_crash(world, tmp_path):
    # Each archive cut short or overwritten in places: opening or baking
    # answers, whatever it answers. Some damage must be refused at open and
    # some must reach the engine, or the test would prove nothing.
    intact_baker = stavemoor.Baker(world)
    intact = {lb: intact_baker.bake(lb) for lb in LANDBLOCKS}
    refused = baked_otherwise = 0
    for name in ["client_portal.dat", "client_cell_1.dat"]:
        size = os.path.getsize(world / name)
        damages = [("cut", keep) for keep in [0, 1024, size // 2, size - 1]]
        damages += [("junk", at) for at in [1024, size // 4, size // 2, size - 2048]]
        for how, at in damages:
            dats = tmp_path / f"{name}-{how}-{at}"
            shutil.copytree(world, dats)
            with open(dats / name, "r+b") as archive:
                if how == "cut":
                    archive.truncate(at)
                else:
                    archive.seek(at)
                    archive.write(b"\xA5" * 1024)
            try:
                baker = stavemoor.Baker(dats)
            except stavemoor.Error as error:
                assert error.chain
                refused += 1
                continue
            for lb in LANDBLOCKS:
                try:
                    placements = baker.bake(lb)
                    list(baker.explain(lb))
                except stavemoor.Error:
                    baked_otherwise += 1
                    continue
                if (placements is None) != (intact[lb] is None) or (
                        placements is not None and
                        stavemoor.format_lines(placements) != stavemoor.format_lines(intact[lb])):
                    baked_otherwise += 1
    assert refused > 0
    assert baked_otherwise > 0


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


def test_one_baker_bakes_both_modes_in_turn_and_arrays_outlive_later_calls(world, baked):
    """A cache keyed without the mode, or an array over a buffer the next call
    reuses, would pass a test that compares each result at once."""
    differing = [lb for lb in LANDBLOCKS
                 if placement_file(baked["ace-compat"], lb).exists() and
                 placement_file(baked["ace-compat"], lb).read_bytes() !=
                 placement_file(baked["strict"], lb).read_bytes()]
    assert differing, "the modes bake the same files: nothing to tell them apart"
    baker = stavemoor.Baker(world)
    kept = []
    for _ in range(2):
        for lb in LANDBLOCKS:
            for mode in MODES:
                kept.append((mode, lb, baker.bake(lb, mode)))
    read_back = [stavemoor.read_bake_dir(baked[mode]) for mode in MODES]
    for _ in range(2):  # more reads, after the arrays above were handed out
        for mode in MODES:
            stavemoor.read_bake_dir(baked[mode])
    for mode, lb, placements in kept:
        path = placement_file(baked[mode], lb)
        if placements is None:
            assert not path.exists()
        else:
            assert stavemoor.format_lines(placements).encode() == path.read_bytes(), (mode, f"0x{lb:04X}")
    for mode, files in zip(MODES, read_back):
        for lb, placements in files.items():
            assert stavemoor.format_lines(placements).encode() == placement_file(baked[mode], lb).read_bytes()


def test_read_bake_dir_of_no_bake_is_an_error(world, baked, tmp_path):
    for not_a_bake in [world, tmp_path]:
        with pytest.raises(stavemoor.Error) as raised:
            stavemoor.read_bake_dir(not_a_bake)
        # The words every reader of a bake uses.
        assert raised.value.chain == [f"`{not_a_bake}` is not a bake directory: it holds no "
                                      "bake-source.sha256 and no placement file"]
    # A bake that placed nothing anywhere has its manifest: an empty answer.
    only_manifest = tmp_path / "only-manifest"
    only_manifest.mkdir()
    shutil.copy(baked["strict"] / "bake-source.sha256", only_manifest)
    assert stavemoor.read_bake_dir(only_manifest) == {}


def interrupt_soon(delay=0.3):
    """Sends this process SIGINT, as Ctrl-C does, after `delay` seconds."""
    timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


def test_ctrl_c_stops_verify_and_read_bake_dir(world, baked, tmp_path):
    # Work that takes tens of seconds uninterrupted: an archive of the
    # largest size an archive may have (sparse), hashed for verify; and
    # thousands of copies (hard links) of a 16 MiB placement file for
    # read_bake_dir. Ctrl-C must end either within a fraction of that.
    big_dats = tmp_path / "dats"
    shutil.copytree(world, big_dats)
    os.truncate(big_dats / "client_portal.dat", (4 << 30) - 1)

    big_bake = tmp_path / "bake"
    big_bake.mkdir()
    shutil.copy(baked["strict"] / "bake-source.sha256", big_bake)
    lines = placement_file(baked["strict"], LANDBLOCKS[4]).read_bytes()
    text = lines * (16 * 2**20 // len(lines))
    first = placement_file(big_bake, 0)
    first.write_bytes(text)
    sidecar = big_bake / (first.name + ".sha256")
    sidecar.write_text(hashlib.sha256(text).hexdigest() + "\n")
    for lb in range(1, 2048):
        os.link(first, placement_file(big_bake, lb))
        os.link(sidecar, big_bake / (placement_file(big_bake, lb).name + ".sha256"))

    for call in [lambda: stavemoor.verify(baked["strict"], dat_dir=big_dats),
                 lambda: stavemoor.read_bake_dir(big_bake)]:
        timer = interrupt_soon()
        started = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            call()
        timer.join()
        assert time.monotonic() - started < 5
    # Nothing is left half-done: the module answers as before.
    assert stavemoor.verify(baked["strict"], dat_dir=world).ok
