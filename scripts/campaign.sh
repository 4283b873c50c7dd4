#!/usr/bin/env bash
# A campaign against every stavemoor subcommand: copies of a baked tiny world
# (archives and bake directory) damaged one random way each round, each
# subcommand run on the copy under `timeout`. A finding is a hang, a crash or
# signal, an exit status other than 0, 1 or 2, a sanitizer report, a clean
# verdict on a directory a stricter reader refuses or whose files changed,
# or a refusal that does not name the damaged file.
#
#   scripts/campaign.sh BUILD_DIR SECONDS [SEED]
#
# BUILD_DIR holds tools/stavemoor, tools/scenery-bake and
# tools/worldgen/scenery-worldgen (a sanitizer build works too). Prints runs
# per subcommand and the findings; exits 1 when there is any. Reproducers
# (the damaged copies and the command) are kept under $CAMPAIGN_KEEP if set.
set -uo pipefail

build=${1:?usage: campaign.sh BUILD_DIR SECONDS [SEED]}
budget=${2:?usage: campaign.sh BUILD_DIR SECONDS [SEED]}
RANDOM=${3:-$$}
build=$(cd "$build" && pwd)
S=$build/tools/stavemoor
keep=${CAMPAIGN_KEEP:-}
step_timeout=${CAMPAIGN_TIMEOUT:-20}

work=$(mktemp -d "${TMPDIR:-/tmp}/stavemoor-campaign-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/tools/worldgen/scenery-worldgen" --size tiny --seed 7 --out "$work/dats" >/dev/null 2>&1 || exit 1
for mode in ace-compat strict; do
  "$build/tools/scenery-bake" --dat-dir "$work/dats" --landblocks 0xA8B3..0xAAB5 --mode "$mode" \
    --out "$work/bake-$mode" >/dev/null 2>&1 || exit 1
done
mkdir -p "$work/outside"
cp "$work/dats/client_portal.dat" "$work/outside/portal-copy.dat"
cp "$work/bake-ace-compat/0xA9B4.scenery.jsonl" "$work/outside/placements-copy.jsonl"

declare -A runs=()
findings=0
rounds=0

finding() {  # what, command...
  local what=$1
  shift
  findings=$((findings + 1))
  echo "FINDING: $what"
  echo "  round $rounds, damage: $damage"
  echo "  command: $*"
  if [[ -n $keep ]]; then
    local dir="$keep/finding-$findings"
    mkdir -p "$dir" && cp -a "$round_dir/." "$dir/" 2>/dev/null
    printf '%s\n' "$what" "$damage" "$*" >"$dir/README"
  fi
}

# Runs one subcommand; sets $rc, $out and $err.
run() {  # label, args...
  local label=$1
  shift
  runs[$label]=$(( ${runs[$label]:-0} + 1 ))
  last_args="$*"
  timeout -k 5 "$step_timeout" "$S" "$@" >"$round_dir/stdout" 2>"$round_dir/stderr"
  rc=$?
  out=$(head -c 100000 "$round_dir/stdout")
  err=$(head -c 100000 "$round_dir/stderr")
  if [[ $rc == 124 || $rc == 137 ]]; then finding "$label hangs (timeout ${step_timeout}s)" "$S" "$@"
  elif (( rc > 2 )); then finding "$label exits $rc" "$S" "$@"
  elif grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$round_dir/stderr"; then
    finding "$label sanitizer report" "$S" "$@"
  fi
}

rand_below() { echo $(( (RANDOM * 32768 + RANDOM) % $1 )); }

# Damage to one file, in place; sets $shape to "kind" when the file is no
# longer a regular file, "content" when its bytes changed, "same" otherwise.
damage_file() {  # path
  local f=$1 size choice
  size=$(stat -c %s "$f" 2>/dev/null || echo 0)
  choice=$(rand_below 16)
  shape=content
  case $choice in
    0) rm -f "$f"; mkfifo "$f"; shape=kind; damage+=" FIFO" ;;
    1) rm -f "$f"; ln -s /dev/zero "$f"; shape=kind; damage+=" link to /dev/zero" ;;
    2) rm -f "$f"; ln -s "$work/nothing-here" "$f"; shape=kind; damage+=" dangling link" ;;
    3) rm -f "$f"; ln -s "$work/outside/$(ls "$work/outside" | shuf -n1 --random-source=<(yes $RANDOM))" "$f"
       shape=kind; damage+=" link out of the directory" ;;
    4) rm -f "$f"; mkdir "$f"; shape=kind; damage+=" directory" ;;
    5) truncate -s 1T "$f"; damage+=" sparse 1 TiB" ;;
    6) local at=$(( size > 0 ? $(rand_below "$size") : 0 ))
       truncate -s "$at" "$f"; damage+=" cut to $at bytes" ;;
    7) printf 'hello world\n' >>"$f"; damage+=" junk line" ;;
    8) (( size > 0 )) || { shape=same; return; }
       local at=$(rand_below "$size")
       printf '\x00' | dd of="$f" bs=1 seek="$at" conv=notrunc status=none; damage+=" NUL at $at" ;;
    9) sed -i 's/$/\r/' "$f"; damage+=" CRLF" ;;
    10) (( size > 0 )) || { shape=same; return; }
        local at=$(rand_below "$size")
        printf '\xff\xfe' | dd of="$f" bs=1 seek="$at" conv=notrunc status=none; damage+=" invalid UTF-8 at $at" ;;
    11) local n=$(wc -l <"$f"); (( n > 1 )) || { shape=same; return; }
        sed -i "$(( $(rand_below "$n") + 1 ))d" "$f"; damage+=" line deleted" ;;
    12) local n=$(wc -l <"$f"); (( n > 0 )) || { shape=same; return; }
        sed -i "$(( $(rand_below "$n") + 1 ))p" "$f"; damage+=" line doubled" ;;
    13) sed -i "0,/[0-9]\.[0-9]/s//$(( RANDOM % 10 )).$(( RANDOM % 10 ))/" "$f"; damage+=" digits changed" ;;
    14) sed -i '0,/"x":[-0-9.]*/s//"x":1e400/' "$f"; damage+=" out-of-range number" ;;
    15) head -c $(( $(rand_below 4096) + 1 )) /dev/urandom >>"$f"; damage+=" random bytes appended" ;;
  esac
}

refresh_sidecar() {  # placement file: make its sidecar agree, so only the reader can tell
  local f=$1
  [[ -f $f && ! -L $f ]] || return 0
  (( $(stat -c %s "$f") < 1048576 )) || return 0
  sha256sum "$f" | cut -c1-64 >"$f.sha256"
}

start=$SECONDS
while (( SECONDS - start < budget )); do
  rounds=$((rounds + 1))
  round_dir="$work/round"
  rm -rf "$round_dir"
  mkdir -p "$round_dir"
  cp -a "$work/dats" "$round_dir/dats"
  cp -a "$work/bake-ace-compat" "$round_dir/bake"
  lbs=(0xA8B3 0xA8B4 0xA8B5 0xA9B3 0xA9B4 0xA9B5 0xAAB3 0xAAB4 0xAAB5)
  lb=${lbs[$(rand_below 9)]}
  damage=""
  target=$(rand_below 4)
  case $target in
    0|1)  # a placement file, its sidecar refreshed half the time
      damage="bake/$lb.scenery.jsonl:"
      damage_file "$round_dir/bake/$lb.scenery.jsonl"
      if (( RANDOM % 2 )); then refresh_sidecar "$round_dir/bake/$lb.scenery.jsonl"; damage+=" (sidecar agrees)"; fi
      named="$lb.scenery.jsonl"
      if [[ $shape == content && -f $round_dir/bake/$named && ! -L $round_dir/bake/$named ]] &&
        cmp -s "$round_dir/bake/$named" "$work/bake-ace-compat/$named"; then shape=same; fi
      ;;
    2)  # a sidecar or the manifest
      if (( RANDOM % 2 )); then named="$lb.scenery.jsonl.sha256"; else named="bake-source.sha256"; fi
      damage="bake/$named:"
      damage_file "$round_dir/bake/$named"
      ;;
    3)  # an archive
      archives=(client_portal.dat client_cell_1.dat client_local_English.dat)
      named=${archives[$(rand_below 3)]}
      damage="dats/$named:"
      damage_file "$round_dir/dats/$named"
      ;;
  esac
  D=$round_dir/dats B=$round_dir/bake R=$work/bake-ace-compat

  run verify verify "$B"; v_rc=$rc; v_out=$out
  run "verify --replay" verify "$B" --dat-dir "$D" --replay --jobs 2; vr_rc=$rc; vr_out=$out
  run diff diff "$R" "$B"; d_rc=$rc; d_err=$err
  run "map --bake" map "$D" --bake "$B" --landblocks 0xA8B3..0xAAB5 --out "$round_dir/m.png"; m_rc=$rc; m_err=$err
  fmt=png; (( RANDOM % 2 )) && fmt=html
  run "preview --bake" preview "$D" "$lb" --bake "$B" --out "$round_dir/p.$fmt"; p_rc=$rc; p_err=$err

  if (( target <= 1 )); then
    # A file the readers refuse is never clean to verify; a changed file
    # never passes a replay; a refusal of its shape names it.
    refused=0
    for e in "$d_err" "$m_err" "$p_err"; do
      [[ $e == *"$named"* ]] && refused=1
    done
    if (( refused && v_rc == 0 )); then finding "verify clean on a file diff, map or preview refuse" "$S" verify "$B"; fi
    if [[ $shape != same ]] && (( vr_rc == 0 )); then finding "verify --replay clean on a changed file" "$S" verify "$B" --replay; fi
    if [[ $shape == kind ]]; then
      [[ $v_out == *"$named: "* ]] || finding "verify does not name the odd file" "$S" verify "$B"
      [[ $d_rc == 1 && $d_err == *"$named"* ]] || finding "diff does not refuse the odd file by name" "$S" diff "$R" "$B"
      [[ $m_rc == 1 && $m_err == *"$named"* ]] || finding "map --bake does not refuse the odd file by name" "$S" map --bake "$B"
      # preview reads only its own landblock's file.
      if [[ $named == "$lb.scenery.jsonl" ]] && ! [[ $p_rc == 1 && $p_err == *"$named"* ]]; then
        finding "preview --bake does not refuse the odd file by name" "$S" preview --bake "$B"
      fi
    fi
  fi

  if (( target == 3 )); then
    run inspect inspect "$D" 0x13000000 --compact
    run "inspect --list" inspect "$D" --list
    run explain explain "$D" "$lb"
    run preview preview "$D" "$lb" --out "$round_dir/e.png"
    run map map "$D" --landblocks 0xA8B3..0xAAB5 --out "$round_dir/w.png"
    run "verify --dat-dir" verify "$R" --dat-dir "$D"; vd_rc=$rc
    if [[ $shape == kind && ! $damage == *"link out of the directory"* ]] && (( vd_rc == 0 )); then
      finding "verify --dat-dir clean over an archive that is not a file" "$S" verify "$R" --dat-dir "$D"
    fi
  fi

  # Odd command lines: every option checked before any output.
  pick() { local all=("$@"); echo "${all[$(rand_below ${#all[@]})]}"; }
  case $(rand_below 6) in
    0) run "map (options)" map "$D" --landblocks "$(pick zzz '' 0x10000 0xAAB5..0xA8B3 0x1..0x0)" --out "$round_dir/x.png" ;;
    1) run "explain (options)" explain "$D" "$lb" --near "$(pick nan,nan inf,1 1e400,0 1,2,3 , 5 ' 1,2')" ;;
    2) run "explain (options)" explain "$D" "$lb" --near 1,1 --radius "$(pick -5 nan inf 1e400 x -0.5)" ;;
    3) run "explain (options)" explain "$D" "$lb" --radius 5 ;;
    4) run "diff (options)" diff "$R" "$work/bake-strict" --out "$round_dir/x.png" --dat-dir "$D" --region-did zz ;;
    5) run "preview (options)" preview "$D" "$lb" --out "$round_dir/x.gif" ;;
  esac
  if [[ $rc != 2 ]]; then finding "a malformed option is not a usage error (exit $rc)" "$S" "$last_args"; fi
  if [[ -n $out ]]; then finding "output before a usage error" "$S" "$last_args"; fi
done

echo "campaign: $rounds rounds in $((SECONDS - start)) s"
for label in "${!runs[@]}"; do printf '  %-20s %6d runs\n' "$label" "${runs[$label]}"; done | sort
echo "findings: $findings"
(( findings == 0 ))
