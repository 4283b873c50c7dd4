#!/usr/bin/env bash
# A consumer's answers to usage slips and failures, as a command's: an
# unknown mode (read by the library, stavemoor_mode_from_name) or a
# malformed range exits 2, a failure 1; either is one line on stderr (no
# stack trace) and writes no file.
# Usage: refusals.sh WORLDGEN CONSUMER [ARGS...]
#   the consumer is run as: CONSUMER [ARGS...] DAT_DIR MODE OUT_DIR 0xLO..0xHI
set -uo pipefail
worldgen=$1
shift
consumer=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
range=0xA8B3..0xAAB5

"$worldgen" --size tiny --seed 5 --out "$work/world" --quiet 2>/dev/null || exit 1
mkdir "$work/out"
failures=0

# check STATUS TEXT ARGS...: the consumer exits STATUS with TEXT on its one line of stderr.
check() {
  local expected=$1 text=$2
  shift 2
  "${consumer[@]}" "$@" >"$work/stdout" 2>"$work/stderr"
  local status=$? lines
  lines=$(wc -l <"$work/stderr")
  if [[ $status != "$expected" || $lines != 1 ]] || ! grep -qF -- "$text" "$work/stderr" ||
    [[ -n $(ls -A "$work/out") ]]; then
    echo "refusals: [$*]: exit $status (expected $expected), $lines lines on stderr, wanted \`$text\`:" >&2
    cat "$work/stderr" >&2
    failures=$((failures + 1))
  fi
}

for mode in Strict bogus 7 "" "ace compat"; do
  check 2 "unknown mode \`$mode\` (expected \`ace-compat\` or \`strict\`)" "$work/world" "$mode" "$work/out" "$range"
done
check 2 "0xA8B3-0xAAB5" "$work/world" strict "$work/out" 0xA8B3-0xAAB5
touch "$work/file"
check 1 "$work/file/out" "$work/world" strict "$work/file/out" "$range"
check 1 "$work/no-archives\` is not a directory" "$work/no-archives" strict "$work/out" "$range"
check 2 "dat_dir \`\` is not a directory" "" strict "$work/out" "$range"

if ((failures > 0)); then
  echo "refusals: ${consumer[*]##*/}: $failures cases answered otherwise" >&2
  exit 1
fi
echo "refusals: ${consumer[*]##*/}: every slip and failure answered with its status and one line"
