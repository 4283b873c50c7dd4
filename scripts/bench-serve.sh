#!/usr/bin/env bash
# Times `stavemoor serve` on a generated world (on demand, not in CI): a tile
# at landblock zoom cold and cached, the whole world's first view, the
# throughput of 8 clients against 1, and the first frame of the 3D view of
# the middle landblock in headless Chromium.
# Usage: scripts/bench-serve.sh [--size medium|retail] [BUILD_DIR]
set -euo pipefail
size=medium
if [[ ${1:-} == --size ]]; then size=$2; shift 2; fi
build=${1:-build/release}
world=out/bench-serve-$size
if [[ ! -f $world/client_cell_1.dat ]]; then
  "$build/tools/worldgen/scenery-worldgen" --size "$size" --out "$world"
fi
echo "stavemoor serve on the $size generated world, $(nproc) cores"
"$build/bench/serve-load" "$build/tools/stavemoor" "$world"
"$build/bench/serve-3d-frame" "$build/tools/stavemoor" "$world"
