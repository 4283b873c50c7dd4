#!/usr/bin/env bash
# The explain-versus-bake check of the test suite over a medium generated
# world (4096 landblocks, both modes) instead of its small one. On demand,
# not in CI: it takes a minute or two.
#
#   scripts/explain-vs-bake.sh [--work DIR] [--build-dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

work=out/explain-vs-bake
bin=build/release
while (($#)); do
  case "$1" in
    --work) work=$2; shift 2 ;;
    --build-dir) bin=$2; shift 2 ;;
    *) echo "usage: $0 [--work DIR] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done

cmake --build "$bin" --target scenery-worldgen stavemoor_cmd_tests >/dev/null
mkdir -p "$work"
"$bin/tools/worldgen/scenery-worldgen" --size medium --out "$work/dats" --quiet
STAVEMOOR_EXPLAIN_WORLD="$work/dats" "$bin/tests/stavemoor_cmd_tests" \
  --gtest_filter='ExplainTest.PlacedCandidatesAreTheBakesLinesAndFatesAddUpOverAWorld'
