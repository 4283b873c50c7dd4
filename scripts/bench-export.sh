#!/usr/bin/env bash
# Benchmarks of `stavemoor export` on a whole-world bake of a generated world.
# On demand, not in CI: the retail world needs about 1 GiB for the archives,
# 0.6 GiB for the bake and as much again for each export (--size medium for
# a smaller one).
#   (a) the whole world to CSV from the bake directory, as a ratio to the
#       whole-world bake (target <= 0.5);
#   (b) the same to a GeoPackage, placements and landblocks layers
#       (--no-map), as a ratio to the bake (target <= 1.5);
#   (c) the map layer alone: the GeoPackage with it, less (b);
#   (d) peak memory (max RSS) of (a) and (b) for the whole world and for a
#       sixteenth of it: flat when the rows are streamed.
# Each time is the median of --runs interleaved runs with a warm page cache,
# wall and CPU (user + system) seconds.
#
#   scripts/bench-export.sh [--runs N] [--size retail|medium] [--keep-world] [--work DIR] [--build-dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/bench-world.sh
source scripts/bench-world.sh
bench_world out/bench-export "$@"
bake=("$bin/tools/scenery-bake" --dat-dir "$world" --landblocks 0x0000..0xFFFF)
export_csv=("$bin/tools/stavemoor" export --bake "$work/full" --format csv --force --out "$work/world.csv")
export_gpkg=("$bin/tools/stavemoor" export --bake "$work/full" --format gpkg --no-map --force --out "$work/world.gpkg")
export_map=("$bin/tools/stavemoor" export "$world" --bake "$work/full" --format gpkg --force --out "$work/map.gpkg")

# Seconds a command takes, wall and CPU (user + system) as "wall/cpu", its
# output discarded; a failure ends the script. On a machine shared with
# other work the CPU seconds are the steadier figure.
seconds() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1 ||
    { echo "bench-export: '$*' failed" >&2; exit 1; }
  awk '{ printf "%.3f/%.3f\n", $1, $2 + $3 }' "$work/time"
}
# Peak resident memory of a command, in MiB.
peak_mib() {
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || { echo "bench-export: '$*' failed" >&2; exit 1; }
  awk '{ printf "%.1f", $1 / 1024 }' "$work/rss"
}
# "wall/cpu" pairs: the median of each, and their ratios.
wall() { cut -d/ -f1 <<<"$1"; }
cpu() { cut -d/ -f2 <<<"$1"; }
both_ratios() { echo "wall $(ratio "$(wall "$1")" "$(wall "$2")"), CPU $(ratio "$(cpu "$1")" "$(cpu "$2")")"; }

rm -rf "$work/full"
"${bake[@]}" --out "$work/full" 2>/dev/null
landblocks=$(find "$work/full" -maxdepth 1 -name '0x*.scenery.jsonl' | wc -l)

: >"$work/times"
for ((r = 0; r < runs; r++)); do
  rm -rf "$work/again"
  bake_s=$(seconds "${bake[@]}" --out "$work/again")
  csv_s=$(seconds "${export_csv[@]}")
  gpkg_s=$(seconds "${export_gpkg[@]}")
  map_s=$(seconds "${export_map[@]}")
  echo "$bake_s $csv_s $gpkg_s $map_s" >>"$work/times"
done
column() {
  echo "$(cut -d' ' -f"$1" "$work/times" | cut -d/ -f1 | median)/$(cut -d' ' -f"$1" "$work/times" | cut -d/ -f2 | median)"
}
bake_s=$(column 1) csv_s=$(column 2) gpkg_s=$(column 3) map_s=$(column 4)
placements=$(($(wc -l <"$work/world.csv") - 1))

# A sixteenth of the world: the files of one quarter of the grid on each side.
find "$work/full" -maxdepth 1 -name '0x*.scenery.jsonl' -printf '%f\n' | sort | awk -v n="$landblocks" \
  'NR <= n / 16 { print substr($0, 1, 6) }' >"$work/sixteenth.txt"
csv_rss=$(peak_mib "${export_csv[@]}") gpkg_rss=$(peak_mib "${export_gpkg[@]}")
csv_rss16=$(peak_mib "${export_csv[@]}" --landblocks "@$work/sixteenth.txt")
gpkg_rss16=$(peak_mib "${export_gpkg[@]}" --landblocks "@$work/sixteenth.txt")
bake_rss=$(peak_mib "${bake[@]}" --out "$work/again")

echo "world: $size; bake: $landblocks landblocks, $placements placements; $runs runs, medians"
echo "times in seconds as wall/CPU"
echo "(a) export --format csv --bake: $csv_s; the whole-world bake: $bake_s; ratio $(both_ratios "$csv_s" "$bake_s") (target <= 0.5)"
echo "(b) export --format gpkg --no-map --bake: $gpkg_s; ratio $(both_ratios "$gpkg_s" "$bake_s") (target <= 1.5)"
echo "(c) the map layer: $(awk -v a="$(wall "$map_s")" -v b="$(wall "$gpkg_s")" 'BEGIN { printf "%.3f", a - b }') s wall, \
$(awk -v a="$(cpu "$map_s")" -v b="$(cpu "$gpkg_s")" 'BEGIN { printf "%.3f", a - b }') s CPU (gpkg with it: $map_s)"
echo "(d) peak RSS: csv $csv_rss MiB (a sixteenth of the world: $csv_rss16 MiB), gpkg $gpkg_rss MiB ($gpkg_rss16 MiB); the bake $bake_rss MiB"
echo "    per run (bake csv gpkg gpkg+map):"
sed 's/^/      /' "$work/times"

if ((!keep_world)); then rm -rf "$world"; fi
rm -rf "$work/full" "$work/again" "$work/world.csv" "$work/world.gpkg" "$work/map.gpkg"
