#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for SECONDS seconds
# (default 30) from fresh seeds, the committed regressions and the corpus kept
# by earlier runs. Prints per target the executions, the coverage (cov: edges,
# ft: features) and the findings; exits non-zero on any crash, leak, timeout or
# out-of-memory. FUZZ_JOBS targets run at once (default: one per core);
# FUZZ_TARGETS limits the run to the named targets.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
parallel=${FUZZ_JOBS:-$(nproc)}
build=build/fuzz
work=$build/fuzz-work

# Each target with its -max_len: room for its largest seed and some growth,
# small enough that every execution stays fast.
declare -A max_len=(
  [hex_parse]=64 [landblock_spec]=1024 [decompress_lrs]=8192 [cell_landblock]=512
  [landblock_info]=4096 [region]=8192 [scene]=4096 [setup_model]=4096
  [gfx_obj]=16384 [dat_archive]=32768
)
read -r -a targets <<<"${FUZZ_TARGETS:-hex_parse landblock_spec decompress_lrs cell_landblock landblock_info region scene setup_model gfx_obj dat_archive}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target fuzz_seed_corpus "${targets[@]/%/_fuzzer}"

rm -rf "$work/seeds" "$work/findings" "$work/logs"
mkdir -p "$work/findings" "$work/logs"
"$build/fuzz/fuzz_seed_corpus" "$work/seeds"

run_target() {
  local name=$1
  local findings=$work/findings/$name
  local inputs=("$work/corpus/$name" "$work/seeds/$name")
  [[ -d fuzz/regressions/$name ]] && inputs+=("fuzz/regressions/$name")
  mkdir -p "$work/corpus/$name" "$findings"
  # A single allocation of 512 MiB from inputs this small is a bug, not a limit.
  local status=0
  "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -max_len="${max_len[$name]}" \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${inputs[@]}" >"$work/logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/logs/$name.status"
}

for name in "${targets[@]}"; do
  [[ -n ${max_len[$name]:-} ]] || { echo "fuzz: unknown target $name" >&2; exit 2; }
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  run_target "$name" &
done
wait

final_stat() { sed -n "s/^stat::$2: *//p" "$work/logs/$1.log" | tail -1; }
failed=0
printf '%-16s %12s %9s %7s %8s  %s\n' target executions exec/s cov ft findings
for name in "${targets[@]}"; do
  log=$work/logs/$name.log
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  cov=$(awk '{print $2}' <<<"$coverage")
  ft=$(awk '{print $4}' <<<"$coverage")
  found=$(find "$work/findings/$name" -type f -printf '%f ' 2>/dev/null)
  status=$(cat "$work/logs/$name.status")
  if [[ $status != 0 || -n $found ]]; then
    failed=1
    found=${found:-"exit status $status"}
  fi
  printf '%-16s %12s %9s %7s %8s  %s\n' "$name" "$(final_stat "$name" number_of_executed_units)" \
    "$(final_stat "$name" average_exec_per_sec)" "${cov:-?}" "${ft:-?}" "${found:-none}"
done
if ((failed)); then
  echo "fuzz: findings above; logs and reproducers in $work/logs and $work/findings" >&2
  exit 1
fi
