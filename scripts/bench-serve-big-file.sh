#!/usr/bin/env bash
# Times `stavemoor serve --bake` on one placement file near the size cap (on
# demand, not in CI): three requests at once for the file, then two more one
# after the other, with the server's peak resident memory after each step.
# With BASE_BIN, the same run of that other build of stavemoor first, for a
# before and after table in one session.
# Usage: scripts/bench-serve-big-file.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
work=out/bench-serve-big-file
lb=0xA5B5
if [[ ! -f $work/dats/client_cell_1.dat ]]; then
  "$build/tools/worldgen/scenery-worldgen" --size small --out "$work/dats" >/dev/null
fi
if [[ ! -f $work/bake/$lb.scenery.jsonl ]]; then
  rm -rf "$work/bake"
  "$build/tools/scenery-bake" --dat-dir "$work/dats" --landblocks 0xA0B0..0xAFBF --out "$work/bake" >/dev/null 2>&1
  # The landblock's lines over and over, to 330,000 placements (about 65 MB), its sidecar made again.
  python3 - "$work/bake/$lb.scenery.jsonl" <<'EOF'
import hashlib, sys
path = sys.argv[1]
lines = open(path).read().splitlines(True)
data = "".join((lines * (330000 // len(lines) + 1))[:330000]).encode()
open(path, "wb").write(data)
side = open(path + ".sha256").read()
open(path + ".sha256", "w").write(hashlib.sha256(data).hexdigest() + side[64:])
EOF
fi

run() {
  local bin=$1 port
  exec 3< <("$bin" serve "$work/dats" --bake "$work/bake" --listen 127.0.0.1:0 2>/dev/null)
  local pid=$!
  read -r url <&3
  port=${url##*:}
  port=${port%/}
  local file=http://127.0.0.1:$port/landblock/$lb/placements.jsonl
  local at_once
  at_once=$( (for _ in 1 2 3; do curl -s -o /dev/null -w '%{time_total}\n' "$file" & done; wait) | sort -n | tail -1)
  local peak_once; peak_once=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  local again; again=$(for _ in 1 2; do curl -s -o /dev/null -w '%{time_total} ' "$file"; done)
  echo "$bin: 3 at once, slowest ${at_once}s, peak $((peak_once / 1024)) MiB; then one at a time: ${again}s"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

echo "a $(stat -c %s "$work/bake/$lb.scenery.jsonl")-byte placement file, $(nproc) cores"
if [[ -n ${BASE_BIN:-} ]]; then run "$BASE_BIN"; fi
run "$build/tools/stavemoor"
