#!/usr/bin/env bash
# The cost of the other languages' ways in, from one run of a release build:
# a generated world baked whole in-process through the C++ Baker, the C
# interface (bake-loops) and the Python module into NumPy arrays
# (bench/python_bake.py), each as the median of ROUNDS rounds with a fresh
# baker. Prints the C / C++ and Python / C++ ratios.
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

"$build/bench/bake-loops" "$work/world" "$rounds" | tee "$work/loops.txt"
PYTHONPATH="$build/python" /usr/bin/python3 bench/python_bake.py "$work/world" "$rounds" | tee "$work/python.txt"

cpp=$(sed -n 's/.*cpp_seconds=\([0-9.]*\).*/\1/p' "$work/loops.txt")
c=$(sed -n 's/.*c_seconds=\([0-9.]*\).*/\1/p' "$work/loops.txt")
py=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$work/python.txt")
awk -v cpp="$cpp" -v c="$c" -v py="$py" 'BEGIN {
  printf "C interface / C++ Baker:   %.3f (bound 1.05)\n", c / cpp
  printf "Python NumPy / C++ Baker:  %.3f (bound 1.20)\n", py / cpp
}'
