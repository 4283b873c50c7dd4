"""Bakes a rectangle of landblocks with the Python module and writes each
landblock's lines to OUT_DIR/0x<LB>.scenery.jsonl, as scenery-bake names its
files (landblocks without terrain are skipped, as it skips them).

    /usr/bin/python3 bake_world.py DAT_DIR ace-compat OUT_DIR 0xA8B3..0xAAB5
"""

import pathlib
import sys

import stavemoor


def main(dat_dir, mode, out_dir, landblocks):
    lo, hi = (int(end, 16) for end in landblocks.split(".."))
    baker = stavemoor.Baker(dat_dir)
    for x in range(lo >> 8, (hi >> 8) + 1):
        for y in range(lo & 0xFF, (hi & 0xFF) + 1):
            placements = baker.bake(x << 8 | y, mode)
            if placements is not None:
                path = pathlib.Path(out_dir) / f"0x{x << 8 | y:04X}.scenery.jsonl"
                path.write_bytes(stavemoor.format_lines(placements).encode())


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: bake_world.py DAT_DIR MODE OUT_DIR 0xLO..0xHI")
    try:
        main(*sys.argv[1:])
    except stavemoor.Error as error:
        sys.exit(str(error))
