"""Bakes a rectangle of landblocks with the Python module and writes each
landblock's lines to OUT_DIR/0x<LB>.scenery.jsonl, as scenery-bake names its
files (landblocks without terrain are skipped, as it skips them).

    /usr/bin/python3 bake_world.py DAT_DIR ace-compat OUT_DIR 0xA8B3..0xAAB5

A usage slip (an unknown mode, a malformed range) exits 2, a failure 1;
either is one line on stderr.
"""

import pathlib
import sys

import stavemoor


def parse_range(text):
    """"0xA8B3..0xAAB5" as its two landblocks."""
    ends = text.split("..")
    if len(ends) != 2 or not all(len(end) == 6 and end.startswith("0x") for end in ends):
        raise ValueError
    lo, hi = (int(end[2:], 16) for end in ends)
    if lo > hi:
        raise ValueError
    return lo, hi


def main(dat_dir, mode, out_dir, landblocks):
    try:
        lo, hi = parse_range(landblocks)
    except ValueError:
        print(f"bake_world.py: landblocks as 0xLO..0xHI, not `{landblocks}`", file=sys.stderr)
        return 2
    try:
        baker = stavemoor.Baker(dat_dir)
        for x in range(lo >> 8, (hi >> 8) + 1):
            for y in range(lo & 0xFF, (hi & 0xFF) + 1):
                placements = baker.bake(x << 8 | y, mode)
                if placements is not None:
                    path = pathlib.Path(out_dir) / f"0x{x << 8 | y:04X}.scenery.jsonl"
                    path.write_bytes(stavemoor.format_lines(placements).encode())
    except stavemoor.Error as error:
        print("bake_world.py: " + ": ".join(error.chain), file=sys.stderr)
        return 2 if isinstance(error, stavemoor.ArgumentError) else 1
    except OSError as error:
        print(f"bake_world.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: bake_world.py DAT_DIR MODE OUT_DIR 0xLO..0xHI")
    sys.exit(main(*sys.argv[1:]))
