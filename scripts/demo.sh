#!/usr/bin/env bash
# The README's first command: installs the dependencies, builds the release
# preset, generates a small synthetic world (the real game archives are never
# needed) and bakes its scenery. Output under ./out/demo.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build  # only what the build needs: no browsers, mono, GDAL or clang
cmake --preset release >/dev/null
cmake --build --preset release --target scenery-bake scenery-worldgen

dats=out/demo-dats
out=out/demo
rect=0xA0B0..0xAFBF  # the small preset's 16 x 16 landblocks

build/release/tools/worldgen/scenery-worldgen --size small --seed 1 --out "$dats"
build/release/tools/scenery-bake --dat-dir "$dats" --landblocks "$rect" --out "$out" --verbose

files=$(find "$out" -name '*.scenery.jsonl' | wc -l)
first=$(find "$out" -name '*.scenery.jsonl' -size +0 | sort | sed -n 1p)
echo
echo "demo: baked $files landblocks of the synthetic world in $dats"
echo "demo: placement files, .sha256 sidecars and bake-source.sha256 are in $out/"
echo "demo: the first line of $first:"
head -n 1 "$first"
