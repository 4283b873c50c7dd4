#!/usr/bin/env bash
# Whole-run benchmarks on a retail-size synthetic world. On demand, not in CI:
# it needs about 4 GB of disk and a few minutes.
#   (a) one landblock, as a ratio to `openssl dgst -sha256` of the same three
#       archives (target <= 1.15);
#   (b) the full world, --landblocks 0x0000..0xFFFF, as a ratio to the I/O
#       floor: the same output bytes written to the same disk as the same
#       files, read back and hashed, plus the archive hashing (target <= 1.5);
#   (c) peak RSS of (b) (target <= 64 MiB + 2 x directory entries x 24 B).
# Each figure is the median of --runs interleaved runs with a warm page cache,
# each timed whole-world run starting after a sync and a pause; (b) also
# shows the per-run spread and the ratio of the fastest runs.
# The bake's own phase breakdown (SCENERY_BAKE_LOG=scenery_bake::timing=debug)
# of the median full run is printed with it.
#
#   scripts/bench-whole-run.sh [--runs N] [--keep-world] [--work DIR] [--build-dir DIR]
# --build-dir uses an already configured release build instead of the preset's.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
keep_world=0
work=out/bench-whole-run
bin=
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --keep-world) keep_world=1; shift ;;
    --work) work=$2; shift 2 ;;
    --build-dir) bin=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--keep-world] [--work DIR] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
if [[ -z $bin ]]; then
  bin=build/release
  cmake --preset release >/dev/null
fi
cmake --build "$bin" --target scenery-bake scenery-worldgen whole-run-io-floor >/dev/null

mkdir -p "$work"
avail_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if ((avail_kb < 5 * 1024 * 1024)); then
  echo "bench-whole-run: needs 5 GiB free under $work, has $((avail_kb / 1024)) MiB" >&2
  exit 1
fi

world=$work/world
if [[ ! -f $world/worldgen.log ]]; then
  "$bin/tools/worldgen/scenery-worldgen" --out "$world" --size retail --seed 1 2>&1 | tee "$world.log" >&2
  mv "$world.log" "$world/worldgen.log"
fi
# Directory entries of the three archives, from the generator's report.
entries=$(awk '/ records \(/ { sum += $(NF - 3) } END { print sum }' "$world/worldgen.log")
archives=("$world/client_portal.dat" "$world/client_cell_1.dat" "$world/client_local_English.dat")

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# (a) One landblock against hashing the archives.
one_lb=0x7D64
: >"$work/a.times"
for ((r = 0; r < runs; r++)); do
  t0=$(now); openssl dgst -sha256 "${archives[@]}" >/dev/null; t1=$(now)
  rm -rf "$work/one"
  t2=$(now); "$bin/tools/scenery-bake" --dat-dir "$world" --landblocks "$one_lb" --out "$work/one" 2>/dev/null; t3=$(now)
  echo "$t0 $t1 $t2 $t3" | awk '{ printf "%.3f %.3f\n", $2 - $1, $4 - $3 }' >>"$work/a.times"
done
hash_s=$(cut -d' ' -f1 "$work/a.times" | median)
one_s=$(cut -d' ' -f2 "$work/a.times" | median)

# (b) and (c) The full world against the I/O floor. Each starts from a settled
# disk: deleting or writing 130,000 files leaves the file system busy for
# seconds afterwards, which would otherwise be charged to whichever ran next.
settle() { sync; sleep 3; }
: >"$work/b.times"
for ((r = 0; r < runs; r++)); do
  rm -rf "$work/full" "$work/floor"
  settle
  t0=$(now)
  SCENERY_BAKE_LOG=scenery_bake::timing=debug /usr/bin/time -f "rss_kb %M" \
    "$bin/tools/scenery-bake" --dat-dir "$world" --landblocks 0x0000..0xFFFF --out "$work/full" \
    2>"$work/full.$r.err"
  t1=$(now)
  settle
  floor_s=$("$bin/bench/whole-run-io-floor" "$world" "$work/full" "$work/floor")
  rss_kb=$(awk '/^rss_kb/ { print $2 }' "$work/full.$r.err")
  echo "$t0 $t1 $floor_s $rss_kb $r" | awk '{ printf "%.3f %.3f %d %d\n", $2 - $1, $3, $4, $5 }' >>"$work/b.times"
done
full_s=$(cut -d' ' -f1 "$work/b.times" | median)
floor_s=$(cut -d' ' -f2 "$work/b.times" | median)
rss_kb=$(cut -d' ' -f3 "$work/b.times" | sort -n | tail -1)
median_run=$(sort -g "$work/b.times" | awk -v m="$full_s" '$1 == m { print $4; exit }')
out_bytes=$(du -sb --apparent-size "$work/full" | cut -f1)
rss_target_kb=$(((64 * 1024 * 1024 + 2 * entries * 24) / 1024))

echo
echo "world: $world ($(du -sh --apparent-size "$world" | cut -f1), $entries directory entries); output $((out_bytes / 1024 / 1024)) MiB"
printf "(a) one landblock (%s): %.3f s; openssl dgst -sha256 of the archives: %.3f s; ratio %s (target <= 1.15)\n" \
  "$one_lb" "$one_s" "$hash_s" "$(ratio "$one_s" "$hash_s")"
printf "(b) full world: %.3f s; I/O floor: %.3f s; ratio %s (target <= 1.5)\n" \
  "$full_s" "$floor_s" "$(ratio "$full_s" "$floor_s")"
# Shared machines disturb single runs by seconds: show the spread too.
echo "    per run (bake / floor = ratio): $(awk '{ printf "%s%.2f / %.2f = %.2f", (NR > 1 ? ", " : ""), $1, $2, $1 / $2 }' "$work/b.times")"
echo "    median of the per-run ratios: $(awk '{ printf "%.4f\n", $1 / $2 }' "$work/b.times" | median)"
# Disturbances only ever add time, so the fastest runs are the steadiest estimate.
fastest_full=$(cut -d' ' -f1 "$work/b.times" | sort -g | head -1)
fastest_floor=$(cut -d' ' -f2 "$work/b.times" | sort -g | head -1)
echo "    fastest runs: bake $fastest_full s, floor $fastest_floor s, ratio $(ratio "$fastest_full" "$fastest_floor")"
printf "(c) peak RSS of (b): %.1f MiB (target <= %.1f MiB)\n" \
  "$(awk -v k="$rss_kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$rss_target_kb" 'BEGIN { print k / 1024 }')"
echo "breakdown of the median full run:"
grep -o 'timing: .*' "$work/full.$median_run.err" | sed 's/^timing: /  /; s/, /\n  /g'
grep '^scenery-bake done' "$work/full.$median_run.err" | sed 's/^/  /'

if ((!keep_world)); then rm -rf "$world"; fi
rm -rf "$work/one" "$work/full" "$work/floor"
