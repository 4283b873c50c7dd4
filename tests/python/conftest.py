"""A tiny generated world, baked by scenery-bake in both modes, shared by the tests.

The commands come in through the environment (CTest sets them):
SCENERY_WORLDGEN_BIN, SCENERY_BAKE_BIN and STAVEMOOR_BIN.
"""

import os
import subprocess

import pytest

RANGE = "0xA8B3..0xAAB5"
LANDBLOCKS = [x << 8 | y for x in range(0xA8, 0xAB) for y in range(0xB3, 0xB6)]
MODES = ["ace-compat", "strict"]


def command(name):
    path = os.environ.get(name)
    if not path:
        pytest.fail(f"{name} is not set: run the tests through ctest or scripts/test.sh")
    return path


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True)


@pytest.fixture(scope="session")
def world(tmp_path_factory):
    path = tmp_path_factory.mktemp("world")
    run(command("SCENERY_WORLDGEN_BIN"), "--size", "tiny", "--seed", "11", "--out", str(path), "--quiet")
    return path


@pytest.fixture(scope="session")
def baked(world, tmp_path_factory):
    """{mode: bake directory}"""
    out = {}
    for mode in MODES:
        path = tmp_path_factory.mktemp(f"bake-{mode}")
        run(command("SCENERY_BAKE_BIN"), "--dat-dir", str(world), "--landblocks", RANGE,
            "--mode", mode, "--out", str(path))
        out[mode] = path
    return out
