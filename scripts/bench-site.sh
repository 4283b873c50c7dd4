#!/usr/bin/env bash
# `stavemoor site` of a generated world, on demand (not in CI): the whole
# world's tiles at zooms 0 to 8 without landblock JSON (its time, files and
# size), then the tiles a second of --jobs 2 against --jobs 1, the two
# taking turns so that both see the same load from elsewhere (zooms 0 to
# --ratio-zoom, default 6, to keep each turn short). The load average is
# printed with the figures.
#
#   scripts/bench-site.sh [--runs N] [--size retail|medium] [--keep-world] [--work DIR] [--build-dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/bench-world.sh
source scripts/bench-world.sh
ratio_zoom=${RATIO_ZOOM:-6}
bench_world out/bench-site "$@"
site=("$bin/tools/stavemoor" site "$world" --landblocks none)

now() { date +%s.%N; }
seconds() {
  local t0 t1 status=0
  t0=$(now)
  "$@" >/dev/null 2>&1 || status=$?
  t1=$(now)
  ((status == 0)) || { echo "bench-site: '$*' exited $status" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "world: $size; $(nproc) cores seen; load average before: $(load)"
whole_s=$(seconds "${site[@]}" --max-zoom 8 --jobs 2 --out "$work/whole")
tiles=$(find "$work/whole/tiles" -type f | wc -l)
echo "whole world, zooms 0-8, --jobs 2: $whole_s s, $tiles tiles ($(awk -v n="$tiles" -v s="$whole_s" 'BEGIN { printf "%.0f", n / s }') a second)," \
  "$(du -sb --apparent-size "$work/whole" | cut -f1 | awk '{ printf "%.0f MB", $1 / 1e6 }'); load average after: $(load)"
rm -rf "$work/whole"

: >"$work/times"
for ((r = 0; r < runs; r++)); do
  one=$(seconds "${site[@]}" --max-zoom "$ratio_zoom" --jobs 1 --out "$work/one")
  two=$(seconds "${site[@]}" --max-zoom "$ratio_zoom" --jobs 2 --out "$work/two")
  echo "$one $two $(load)" >>"$work/times"
done
tiles=$(find "$work/two/tiles" -type f | wc -l)
one=$(cut -d' ' -f1 "$work/times" | median) two=$(cut -d' ' -f2 "$work/times" | median)
echo "zooms 0-$ratio_zoom ($tiles tiles), $runs turns each, medians: --jobs 1 $one s" \
  "($(awk -v n="$tiles" -v s="$one" 'BEGIN { printf "%.0f", n / s }') tiles/s), --jobs 2 $two s" \
  "($(awk -v n="$tiles" -v s="$two" 'BEGIN { printf "%.0f", n / s }') tiles/s): $(ratio "$one" "$two") x"
echo "    per turn (jobs-1 jobs-2 load-1m load-5m load-15m):"
sed 's/^/      /' "$work/times"

if ((!keep_world)); then rm -rf "$world"; fi
rm -rf "$work/one" "$work/two"
