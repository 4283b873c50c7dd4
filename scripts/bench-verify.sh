#!/usr/bin/env bash
# Benchmarks of the readers of a bake directory on a whole-world bake of a
# generated world. On demand, not in CI: the retail world needs about 1 GiB
# for the archives and 0.6 GiB for the bake (use --size medium for a smaller one).
#   (a) verify without replay, one job, as a ratio to `openssl dgst -sha256`
#       over the same files (target <= 0.8: it reads, checks and hashes each
#       file in one pass over bytes in memory);
#   (b) verify --replay --jobs 1 as a ratio to the whole-world bake itself
#       (target <= 0.5: it bakes the same landblocks but writes nothing);
#   (c) the speed-up of --replay --jobs 2 over --jobs 1;
#   (d) `stavemoor map --bake` of the whole world as a ratio to the bake
#       (target <= 0.5: it reads every placement file instead of placing).
# Each figure is the median of --runs interleaved runs with a warm page cache.
#
#   scripts/bench-verify.sh [--runs N] [--size retail|medium] [--keep-world] [--work DIR] [--build-dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/bench-world.sh
source scripts/bench-world.sh
bench_world out/bench-verify "$@"
bake=("$bin/tools/scenery-bake" --dat-dir "$world" --landblocks 0x0000..0xFFFF)
verify=("$bin/tools/stavemoor" verify "$work/full")
map=("$bin/tools/stavemoor" map "$world" --bake "$work/full" --out "$work/map.png")

now() { date +%s.%N; }
# Seconds a command takes, its output discarded; a failure ends the script.
seconds() {
  local t0 t1 status=0
  t0=$(now)
  "$@" >/dev/null 2>&1 || status=$?
  t1=$(now)
  ((status == 0)) || { echo "bench-verify: '$*' exited $status" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
openssl_over_bake() { (cd "$work/full" && find . -maxdepth 1 -type f -print0 | xargs -0 openssl dgst -sha256); }

rm -rf "$work/full"
"${bake[@]}" --out "$work/full" 2>/dev/null
files=$(find "$work/full" -maxdepth 1 -type f | wc -l)
bytes=$(du -sb --apparent-size "$work/full" | cut -f1)

: >"$work/times"
for ((r = 0; r < runs; r++)); do
  rm -rf "$work/again"
  bake_s=$(seconds "${bake[@]}" --out "$work/again")
  openssl_s=$(seconds openssl_over_bake)
  plain_s=$(seconds "${verify[@]}" --jobs 1)
  replay1_s=$(seconds "${verify[@]}" --dat-dir "$world" --replay --jobs 1)
  replay2_s=$(seconds "${verify[@]}" --dat-dir "$world" --replay --jobs 2)
  map_s=$(seconds "${map[@]}")
  echo "$bake_s $openssl_s $plain_s $replay1_s $replay2_s $map_s" >>"$work/times"
done
column() { cut -d' ' -f"$1" "$work/times" | median; }
bake_s=$(column 1) openssl_s=$(column 2) plain_s=$(column 3) replay1_s=$(column 4) replay2_s=$(column 5) map_s=$(column 6)

echo "world: $size ($(du -sh --apparent-size "$world" | cut -f1) of archives); bake: $files files, $((bytes / 1024 / 1024)) MiB; $runs runs, medians"
echo "(a) verify, one job: $plain_s s; openssl dgst -sha256 of the same files: $openssl_s s; ratio $(ratio "$plain_s" "$openssl_s") (target <= 0.8)"
echo "(b) verify --replay --jobs 1: $replay1_s s; the whole-world bake: $bake_s s; ratio $(ratio "$replay1_s" "$bake_s") (target <= 0.5)"
echo "(c) verify --replay --jobs 2: $replay2_s s; speed-up over one job $(ratio "$replay1_s" "$replay2_s")"
echo "(d) map --bake of the whole world: $map_s s; ratio to the bake $(ratio "$map_s" "$bake_s") (target <= 0.5)"
echo "    per run (bake openssl verify replay-1 replay-2 map):"
sed 's/^/      /' "$work/times"

if ((!keep_world)); then rm -rf "$world"; fi
rm -rf "$work/full" "$work/again" "$work/map.png"
