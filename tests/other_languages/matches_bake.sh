#!/usr/bin/env bash
# Generates a tiny world, bakes it with scenery-bake in both modes, runs a
# consumer of the library over the same landblocks and checks that it wrote
# the same bake: the same placement files and sidecars, byte for byte, and
# no others; a manifest that differs in its tool line alone; and one that
# `stavemoor verify --replay` accepts.
# Usage: matches_bake.sh WORLDGEN SCENERY_BAKE STAVEMOOR CONSUMER [ARGS...]
#   the consumer is run as: CONSUMER [ARGS...] DAT_DIR MODE OUT_DIR 0xLO..0xHI
set -euo pipefail
worldgen=$1 bake=$2 stavemoor=$3
shift 3
consumer=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
range=0xA8B3..0xAAB5
manifest=bake-source.sha256

"$worldgen" --size tiny --seed 5 --out "$work/world" --quiet 2>/dev/null
files=0 lines=0
for mode in ace-compat strict; do
  "$bake" --dat-dir "$work/world" --landblocks "$range" --mode "$mode" --out "$work/bake-$mode" 2>/dev/null
  "${consumer[@]}" "$work/world" "$mode" "$work/consumer-$mode" "$range" >/dev/null
  expected=$(cd "$work/bake-$mode" && ls)
  got=$(cd "$work/consumer-$mode" && ls)
  if [[ "$expected" != "$got" ]]; then
    echo "matches_bake: $mode: the consumer wrote other files than scenery-bake" >&2
    diff <(echo "$expected") <(echo "$got") >&2 || true
    exit 1
  fi
  for name in $expected; do
    [[ $name == "$manifest" ]] && continue
    if ! cmp "$work/bake-$mode/$name" "$work/consumer-$mode/$name"; then
      echo "matches_bake: $mode: $name differs" >&2
      exit 1
    fi
    files=$((files + 1))
    [[ $name == *.scenery.jsonl ]] && lines=$((lines + $(wc -l <"$work/bake-$mode/$name")))
  done
  if ! diff <(grep -v '^bake-tool-version' "$work/bake-$mode/$manifest") \
    <(grep -v '^bake-tool-version' "$work/consumer-$mode/$manifest") >&2; then
    echo "matches_bake: $mode: the manifests differ beyond their tool lines" >&2
    exit 1
  fi
  if ! "$stavemoor" verify "$work/consumer-$mode" --dat-dir "$work/world" --replay >"$work/verify" 2>&1; then
    echo "matches_bake: $mode: verify --replay refuses the consumer's bake:" >&2
    cat "$work/verify" >&2
    exit 1
  fi
done
if ((lines == 0)); then
  echo "matches_bake: the world placed nothing: no comparison made" >&2
  exit 1
fi
echo "matches_bake: ${consumer[*]##*/}: $files files, $lines lines, byte-identical in both modes, replayed by verify"
