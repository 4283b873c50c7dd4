"""Bakes a rectangle of landblocks with the Python module into OUT_DIR, as
scenery-bake bakes it: placement files, sidecars and manifest (whose tool
line names this program), landblocks without terrain skipped. Ctrl-C stops
it, leaving the finished files and no manifest.

    /usr/bin/python3 bake_world.py DAT_DIR ace-compat OUT_DIR 0xA8B3..0xAAB5

A usage slip (an unknown mode, a malformed range) exits 2, a failure 1;
either is one line on stderr.
"""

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


class Progress:
    """A line on stderr for each thousand landblocks done (the module reports
    at most every 20 ms, so not at every landblock)."""

    def __init__(self):
        self.thousands = 0

    def __call__(self, done, total):
        if done // 1000 > self.thousands:
            self.thousands = done // 1000
            print(f"bake_world.py: {done} of {total} landblocks", file=sys.stderr)


def main(dat_dir, mode, out_dir, landblocks):
    try:
        lo, hi = parse_range(landblocks)
    except ValueError:
        print(f"bake_world.py: landblocks as 0xLO..0xHI, not `{landblocks}`", file=sys.stderr)
        return 2
    # The rectangle in scenery-bake's order: x outer, y inner.
    rectangle = [x << 8 | y for x in range(lo >> 8, (hi >> 8) + 1) for y in range(lo & 0xFF, (hi & 0xFF) + 1)]
    try:
        summary = stavemoor.bake_world(dat_dir, out_dir, rectangle, mode=mode, progress=Progress(),
                                       program="bake-world-py/1.0.0")
    except stavemoor.Error as error:
        print("bake_world.py: " + ": ".join(error.chain), file=sys.stderr)
        return 2 if isinstance(error, stavemoor.ArgumentError) else 1
    except KeyboardInterrupt:
        print("bake_world.py: interrupted: the finished files stay, no manifest", file=sys.stderr)
        return 130
    print(f"bake_world.py: {summary.baked} landblocks baked, {summary.skipped} skipped")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: bake_world.py DAT_DIR MODE OUT_DIR 0xLO..0xHI")
    sys.exit(main(*sys.argv[1:]))
