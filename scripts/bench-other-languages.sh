#!/usr/bin/env bash
# The cost of the other languages' ways in, from one run of a release build:
# a generated world baked whole in-process through the C++ Baker, the C
# interface (bake-loops) and the Python module into NumPy arrays
# (bench/python_bake.py), each round with a fresh baker, the three taking
# turns; prints the medians and the C / C++ and Python / C++ ratios.
# Usage: scripts/bench-other-languages.sh [BUILD_DIR [SIZE [ROUNDS]]]
#   (default: build/release, the small world, 5 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
size=${2:-small}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target bake-loops scenery-worldgen stavemoor_python >/dev/null
"$build/tools/worldgen/scenery-worldgen" --size "$size" --seed 1 --out "$work/world" --quiet 2>/dev/null

# One round of each at a time, in turn, so that the machine's load drifts
# over all three alike; the medians of the rounds are compared.
for ((round = 0; round < rounds; ++round)); do
  "$build/bench/bake-loops" "$work/world" 1 >>"$work/loops.txt"
  PYTHONPATH="$build/python" /usr/bin/python3 bench/python_bake.py "$work/world" 1 >>"$work/python.txt"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cpp=$(sed -n 's/.*cpp_seconds=\([0-9.]*\).*/\1/p' "$work/loops.txt" | median)
c=$(sed -n 's/.*c_seconds=\([0-9.]*\).*/\1/p' "$work/loops.txt" | median)
py=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$work/python.txt" | median)
grep -m1 landblocks, "$work/loops.txt" | sed "s/, median.*//"
awk -v cpp="$cpp" -v c="$c" -v py="$py" -v rounds="$rounds" 'BEGIN {
  printf "medians of %d rounds: C++ Baker %.3f s, C interface %.3f s, Python into NumPy %.3f s\n", rounds, cpp, c, py
  printf "C interface / C++ Baker:   %.3f (bound 1.05)\n", c / cpp
  printf "Python NumPy / C++ Baker:  %.3f (bound 1.20)\n", py / cpp
}'
