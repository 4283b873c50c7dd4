#!/usr/bin/env bash
# Runs two builds' commands over the same generated small world and compares
# every output byte for byte: the world itself, bakes in both modes, previews,
# maps, diffs, explain, inspect, the exports and serve's answers. For
# refactors that must change nothing a user sees. Prints one line per output
# and exits 1 when any differs.
# Usage: scripts/compare-builds.sh OLD_BUILD_DIR NEW_BUILD_DIR
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

range=0xA0B0..0xAFBF  # the small world
run_all() {  # BUILD OUT
  local b=$1 out=$2 t=$1/tools
  mkdir -p "$out"
  "$t/worldgen/scenery-worldgen" --size small --seed 1 --out "$out/world" --quiet 2>/dev/null
  local w=$work/world  # one world for every command, so only the commands differ
  for mode in ace-compat strict; do
    "$t/scenery-bake" --dat-dir "$w" --landblocks "$range" --mode "$mode" --out "$out/bake-$mode" \
      >/dev/null 2>&1
    sed -i '/^tool /d' "$out/bake-$mode/bake-source.sha256"  # names the library's version
  done
  local s=$t/stavemoor A=$work/bake-ace-compat B=$work/bake-strict
  "$s" preview "$w" "$lb" --out "$out/preview.png" 2>/dev/null
  "$s" preview "$w" "$lb" --out "$out/preview.html" 2>/dev/null
  "$s" map "$w" --out "$out/map.png" 2>/dev/null
  "$s" map "$w" --bake "$A" --out "$out/map-bake.png" 2>/dev/null
  "$s" diff "$A" "$B" >"$out/diff.txt" 2>&1 || true
  "$s" diff "$A" "$B" --out "$out/diff.png" >/dev/null 2>&1 || true
  "$s" diff "$A" "$B" --out "$out/diff.html" >/dev/null 2>&1 || true
  "$s" explain "$w" "$lb" >"$out/explain.txt" 2>&1
  "$s" explain "$w" "$lb" --all >"$out/explain-all.txt" 2>&1
  "$s" inspect "$w" 0x13000000 >"$out/inspect-region.json" 2>&1
  "$s" inspect "$w" 0xA9B4FFFF >"$out/inspect-cell.json" 2>&1
  "$s" inspect "$w" --list >"$out/inspect-list.txt" 2>&1
  "$s" verify "$A" --dat-dir "$w" --replay >"$out/verify.txt" 2>&1 || true
  "$s" export "$w" --format csv --out "$out/export.csv" --landblocks "$range" 2>/dev/null
  "$s" export "$w" --format geojson --out "$out/export.geojson" --landblocks "$range" 2>/dev/null
  "$s" export "$w" --format glb --out "$out/export.glb" --landblocks "$lb" 2>/dev/null || true
  "$s" serve "$w" --bake "$A" --compare "$B" --listen 127.0.0.1:0 >"$work/url" 2>/dev/null &
  local pid=$!
  for _ in $(seq 50); do [[ -s $work/url ]] && break; sleep 0.1; done
  local url
  url=$(head -1 "$work/url")
  for path in api/info api/diff "api/diff/$lb" "api/landblock/$lb" "api/explain/$lb" \
    "api/explain/$lb/rejected" "api/near/$lb/96/96/20" tiles/0/0/0.png \
    tiles/6/42/19.png tiles/9/338/151.png tiles/11/1356/606.png; do
    curl -s "$url$path" -o "$out/serve-${path//\//_}"
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -f "$work/url"
}

"$new/tools/worldgen/scenery-worldgen" --size small --seed 1 --out "$work/world" --quiet 2>/dev/null
for mode in ace-compat strict; do
  "$new/tools/scenery-bake" --dat-dir "$work/world" --landblocks "$range" --mode "$mode" \
    --out "$work/bake-$mode" >/dev/null 2>&1
done
# The landblock the single-landblock outputs show: the one with most placements.
lb=$(cd "$work/bake-ace-compat" && wc -l -- *.scenery.jsonl | grep -v ' total$' | sort -n | tail -1 |
  sed 's/.* \(0x[0-9A-F]*\)\..*/\1/')
run_all "$old" "$work/old"
run_all "$new" "$work/new"
status=0
# Nothing empty but a landblock's placements: an output both builds failed
# to make would compare equal.
while IFS= read -r -d "" file; do
  echo "EMPTY     ${file#"$work/old/"}"
  status=1
done < <(find "$work/old" -type f -empty ! -name '*.scenery.jsonl' -print0)
while IFS= read -r -d '' file; do
  rel=${file#"$work/old/"}
  if cmp -s "$file" "$work/new/$rel"; then
    echo "same      $rel ($(wc -c <"$file") bytes)"
  else
    echo "DIFFERENT $rel"
    status=1
  fi
done < <(find "$work/old" -type f -print0 | sort -z)
exit $status
