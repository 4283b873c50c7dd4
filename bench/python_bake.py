"""A whole world baked from Python into NumPy arrays, timed as bake-loops
times the C++ Baker: each round opens a fresh Baker and bakes every landblock
with terrain; prints the median of the rounds.

    /usr/bin/python3 bench/python_bake.py DAT_DIR [ROUNDS [MODE]]
"""

import statistics
import sys
import time

import stavemoor


def main():
    if not 2 <= len(sys.argv) <= 4:
        sys.exit("usage: python_bake.py DAT_DIR [ROUNDS [MODE]]")
    dat_dir = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    mode = sys.argv[3] if len(sys.argv) > 3 else "ace-compat"
    probe = stavemoor.Baker(dat_dir)
    landblocks = [lb for lb in range(0x10000) if probe.bake(lb, mode) is not None]
    del probe
    times, placed = [], 0
    for _ in range(rounds):
        start = time.perf_counter()
        baker = stavemoor.Baker(dat_dir)
        placed = sum(len(baker.bake(lb, mode)) for lb in landblocks)
        times.append(time.perf_counter() - start)
    seconds = statistics.median(times)
    print(f"Python into NumPy: {seconds:.3f} s ({len(landblocks)} landblocks, {placed} placements)")
    print(f"python_bake: seconds={seconds:.6f} landblocks={len(landblocks)}")


if __name__ == "__main__":
    main()
