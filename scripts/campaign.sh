#!/usr/bin/env bash
# A campaign against every stavemoor subcommand: copies of a baked tiny world
# (archives and bake directory) damaged one random way each round, each
# subcommand run on the copy under `timeout`, and `serve --bake` started on
# it and asked for a few answers over HTTP. A finding is a hang, a crash or
# signal, an exit status other than 0, 1 or 2, a sanitizer report, or a
# verdict against the reading policy:
# - a damaged placement file (its sidecar left as it was), sidecar or
#   manifest is refused, naming it, by verify (with and without --dat-dir,
#   exit 1), diff (exit 2), map --bake and preview --bake (exit 1); serve
#   --bake answers the landblock of a damaged placement file or sidecar with
#   an error naming it and goes on answering the others, and does not start
#   on a damaged manifest;
# - a placement file changed with its sidecar made to agree is refused by
#   every reader exactly when verify refuses it, and a replay never passes it;
# - a damaged archive is refused, naming it or its recorded digest, by
#   verify --dat-dir, map --bake, preview --bake and serve --bake (which does
#   not start), while verify and diff, which do not read archives, pass;
# - anything left byte for byte as it was (a link out of the DAT directory
#   to an identical archive, say) passes every reader;
# - a malformed option is a usage error (exit 2) with nothing on stdout.
#
#   scripts/campaign.sh BUILD_DIR SECONDS [SEED]
#
# BUILD_DIR holds tools/stavemoor, tools/scenery-bake and
# tools/worldgen/scenery-worldgen (a sanitizer build works too); python3
# fetches the server's answers. Prints runs per subcommand and the findings;
# exits 1 when there is any. Reproducers (the damaged copies and the
# command) are kept under $CAMPAIGN_KEEP if set.
set -uo pipefail

build=${1:?usage: campaign.sh BUILD_DIR SECONDS [SEED]}
budget=${2:?usage: campaign.sh BUILD_DIR SECONDS [SEED]}
RANDOM=${3:-$$}
build=$(cd "$build" && pwd)
S=$build/tools/stavemoor
keep=${CAMPAIGN_KEEP:-}
step_timeout=${CAMPAIGN_TIMEOUT:-20}
# Debian's python3 (scripts/install-deps.sh installs it) before any other on
# PATH: a version manager's shim can take seconds to start.
python=/usr/bin/python3
[[ -x $python ]] || python=python3

work=$(mktemp -d "${TMPDIR:-/tmp}/stavemoor-campaign-XXXXXX")
serve_pid=""
trap '[[ -n $serve_pid ]] && kill -KILL "$serve_pid" 2>/dev/null; rm -rf "$work"' EXIT
"$build/tools/worldgen/scenery-worldgen" --size tiny --seed 7 --out "$work/dats" >/dev/null 2>&1 || exit 1
for mode in ace-compat strict; do
  "$build/tools/scenery-bake" --dat-dir "$work/dats" --landblocks 0xA8B3..0xAAB5 --mode "$mode" \
    --out "$work/bake-$mode" >/dev/null 2>&1 || exit 1
done
mkdir -p "$work/outside"
cp "$work/dats/client_portal.dat" "$work/outside/portal-copy.dat"
cp "$work/bake-ace-compat/0xA9B4.scenery.jsonl" "$work/outside/placements-copy.jsonl"

declare -A runs=() rc_of=() out_of=() err_of=() cmd_of=()
findings=0
rounds=0

finding() {  # what, command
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

sanitizer_report() { grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$1"; }

# Runs one subcommand; sets $rc, $out and $err, and keeps them by label.
run() {  # label, args...
  local label=$1
  shift
  runs[$label]=$(( ${runs[$label]:-0} + 1 ))
  last_args="$*"
  timeout -k 5 "$step_timeout" "$S" "$@" >"$round_dir/stdout" 2>"$round_dir/stderr"
  rc=$?
  out=$(head -c 100000 "$round_dir/stdout")
  err=$(head -c 100000 "$round_dir/stderr")
  rc_of[$label]=$rc out_of[$label]=$out err_of[$label]=$err cmd_of[$label]="$S $*"
  if [[ $rc == 124 || $rc == 137 ]]; then finding "$label hangs (timeout ${step_timeout}s)" "$S" "$@"
  elif (( rc > 2 )); then finding "$label exits $rc" "$S" "$@"
  elif sanitizer_report "$round_dir/stderr"; then finding "$label sanitizer report" "$S" "$@"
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

# Whether the damaged file still reads as the original's bytes (a link is
# followed: a link to an identical copy is the same archive to a reader).
same_bytes() {  # damaged, original
  [[ -f $1 ]] && cmp -s "$1" "$2"
}

refresh_sidecar() {  # placement file: make its sidecar agree, so only the reader can tell
  local f=$1
  [[ -f $f && ! -L $f ]] || return 1
  (( $(stat -c %s "$f") < 1048576 )) || return 1
  sha256sum "$f" | cut -c1-64 >"$f.sha256"
}

# Whether a refusal names what was damaged: the file, or for an archive the
# digest the manifest records for it.
names_damage() {  # text
  [[ $1 == *"$named"* ]] || [[ -n $recorded && $1 == *"$recorded"* ]]
}

# Verdicts on one reader's run; a run that already hung or crashed is not judged again.
want_refused() {  # label, exit status of a refusal
  local label=$1 want=$2 rc=${rc_of[$1]}
  (( rc > 2 )) && return
  if [[ $rc != "$want" ]]; then
    finding "$label: exit $rc where a refusal naming $named (exit $want) is due" "${cmd_of[$label]}"
  elif ! names_damage "${out_of[$label]}${err_of[$label]}"; then
    finding "$label refuses without naming $named" "${cmd_of[$label]}"
  fi
}
want_passed() {  # label, exit statuses allowed
  local label=$1 rc=${rc_of[$1]}
  shift
  (( rc > 2 )) && return
  [[ " $* " == *" $rc "* ]] || finding "$label: exit $rc on what it must accept" "${cmd_of[$label]}"
}

# The answers of a server for one round: status and body file of each path.
fetch() {  # base URL, paths...
  local base=$1
  shift
  rm -rf "$round_dir/fetch" && mkdir "$round_dir/fetch"
  "$python" - "$base" "$round_dir/fetch" "$step_timeout" "$@" <<'PY'
import sys, urllib.error, urllib.request
base, out, timeout = sys.argv[1].rstrip("/"), sys.argv[2], float(sys.argv[3])
for i, path in enumerate(sys.argv[4:]):
    try:
        with urllib.request.urlopen(base + path, timeout=timeout) as r:
            status, body = r.status, r.read()
    except urllib.error.HTTPError as e:
        status, body = e.code, e.read()
    except Exception as e:  # no answer: a hang, a dropped connection
        status, body = 0, repr(e).encode()
    with open(f"{out}/{i}.status", "w") as f:
        f.write(str(status))
    with open(f"{out}/{i}.body", "wb") as f:
        f.write(body)
PY
}

# `serve --bake` on the damaged copy: started on a free port, asked for the
# info, the damaged landblock (its answer, its placement file and the tile
# that draws it) and then another landblock, and ended by SIGTERM. Sets
# $served (whether it printed its URL), and the exit status and stderr by
# the label "serve --bake"; the answers are in $round_dir/fetch.
serve_paths=()
serve_round() {
  local label="serve --bake" url="" waited
  runs[$label]=$(( ${runs[$label]:-0} + 1 ))
  cmd_of[$label]="$S serve $D --bake $B --listen 127.0.0.1:0"
  "$S" serve "$D" --bake "$B" --listen 127.0.0.1:0 </dev/null >"$round_dir/serve.out" 2>"$round_dir/serve.err" &
  serve_pid=$!
  for (( waited = 0; waited < step_timeout * 20; ++waited )); do
    url=$(head -n1 "$round_dir/serve.out")
    [[ $url == http://*/ ]] && break
    kill -0 "$serve_pid" 2>/dev/null || break
    sleep 0.05
  done
  served=0
  if [[ $url == http://*/ ]]; then
    served=1
    local x=$(( lb >> 8 )) y=$(( 255 - (lb & 0xFF) ))
    serve_paths=(/api/info "/api/landblock/$lb" "/landblock/$lb/placements.jsonl" "/tiles/8/$x/$y.png"
                 "/api/landblock/$other" "/landblock/$other/placements.jsonl")
    fetch "$url" "${serve_paths[@]}"
    kill -0 "$serve_pid" 2>/dev/null || finding "serve --bake ended while answering" "${cmd_of[$label]}"
    kill -TERM "$serve_pid" 2>/dev/null
    for (( waited = 0; waited < 200; ++waited )); do
      kill -0 "$serve_pid" 2>/dev/null || break
      sleep 0.05
    done
  fi
  if kill -0 "$serve_pid" 2>/dev/null; then
    if (( served )); then finding "serve --bake does not end on SIGTERM within 10 s" "${cmd_of[$label]}"
    else finding "serve --bake neither prints its URL nor ends (${step_timeout}s)" "${cmd_of[$label]}"; fi
    kill -KILL "$serve_pid" 2>/dev/null
  fi
  wait "$serve_pid"
  rc_of[$label]=$?
  serve_pid=""
  out_of[$label]=$(head -c 100000 "$round_dir/serve.out")
  err_of[$label]=$(head -c 100000 "$round_dir/serve.err")
  if (( rc_of[$label] > 2 )); then finding "serve --bake exits ${rc_of[$label]}" "${cmd_of[$label]}"
  elif sanitizer_report "$round_dir/serve.err"; then finding "serve --bake sanitizer report" "${cmd_of[$label]}"
  fi
}

answer() {  # index of the path: sets $status and $body_file
  status=$(cat "$round_dir/fetch/$1.status" 2>/dev/null || echo 0)
  body_file=$round_dir/fetch/$1.body
}

# A served bake that must answer everything as the files on disk say.
serve_passed() {
  local label="serve --bake" i
  (( served )) || { finding "serve --bake does not start on what it must accept" "${cmd_of[$label]}"; return; }
  for i in "${!serve_paths[@]}"; do
    answer "$i"
    [[ $status == 200 ]] || finding "serve --bake answers $status to ${serve_paths[$i]}" "${cmd_of[$label]}"
  done
  answer 2
  if [[ $status == 200 && -f $B/$lb.scenery.jsonl ]] && ! cmp -s "$body_file" "$B/$lb.scenery.jsonl"; then
    finding "serve --bake answers ${serve_paths[2]} with other bytes than the file's" "${cmd_of[$label]}"
  fi
}

# A served bake with one damaged landblock: an error naming the file for
# that landblock, its tile drawn with the landblock marked (a PNG, not an
# error), and the others answered as before.
serve_refused_landblock() {
  local label="serve --bake" i
  (( served )) || { finding "serve --bake does not start over one damaged landblock" "${cmd_of[$label]}"; return; }
  answer 3
  if [[ $status != 200 ]] || [[ $(head -c 4 "$body_file" | od -An -tx1 | tr -d ' ') != 89504e47 ]]; then
    finding "serve --bake answers $status to ${serve_paths[3]} over a damaged $named, not its tile" "${cmd_of[$label]}"
  fi
  for i in 1 2; do
    answer "$i"
    if (( status < 400 )); then
      finding "serve --bake answers $status to ${serve_paths[$i]} over a damaged $named" "${cmd_of[$label]}"
    elif ! grep -qF "$named" "$body_file"; then
      finding "serve --bake answers ${serve_paths[$i]} with an error not naming $named" "${cmd_of[$label]}"
    fi
  done
  for i in 0 4 5; do
    answer "$i"
    [[ $status == 200 ]] || finding "serve --bake answers $status to ${serve_paths[$i]} after a refusal" "${cmd_of[$label]}"
  done
  answer 5
  if [[ $status == 200 ]] && ! cmp -s "$body_file" "$B/$other.scenery.jsonl"; then
    finding "serve --bake answers ${serve_paths[5]} with other bytes than the file's" "${cmd_of[$label]}"
  fi
}

# A server that must not start: exit 1 naming the damage, no URL.
serve_refused_start() {
  local label="serve --bake"
  if (( served )); then
    finding "serve --bake starts over a damaged $named" "${cmd_of[$label]}"
  else
    want_refused "$label" 1
  fi
}

lbs=(0xA8B3 0xA8B4 0xA8B5 0xA9B3 0xA9B4 0xA9B5 0xAAB3 0xAAB4 0xAAB5)
archives=(client_portal.dat client_cell_1.dat client_local_English.dat)
R=$work/bake-ace-compat
start=$SECONDS
while (( SECONDS - start < budget )); do
  rounds=$((rounds + 1))
  round_dir="$work/round"
  rm -rf "$round_dir"
  mkdir -p "$round_dir"
  cp -a "$work/dats" "$round_dir/dats"
  cp -a "$R" "$round_dir/bake"
  D=$round_dir/dats B=$round_dir/bake
  lb=${lbs[$(rand_below 9)]}
  other=$lb
  while [[ $other == "$lb" ]]; do other=${lbs[$(rand_below 9)]}; done
  damage=""
  recorded=""
  # What the readers must do with the damage: refuse it, pass it, or agree
  # with verify (a changed file whose sidecar agrees: only the strict
  # reading of its lines can tell).
  target=$(rand_below 4)
  case $target in
    0|1)  # a placement file, its sidecar refreshed half the time
      named="$lb.scenery.jsonl"
      damage="bake/$named:"
      damage_file "$B/$named"
      if [[ $shape == content ]] && same_bytes "$B/$named" "$R/$named" && [[ ! -L $B/$named ]]; then shape=same; fi
      if [[ $shape == same ]]; then policy=pass
      elif (( RANDOM % 2 )) && refresh_sidecar "$B/$named"; then damage+=" (sidecar agrees)"; policy=agree
      else policy=refuse; fi
      ;;
    2)  # a sidecar or the manifest
      if (( RANDOM % 2 )); then named="$lb.scenery.jsonl.sha256"; else named="bake-source.sha256"; fi
      damage="bake/$named:"
      damage_file "$B/$named"
      if [[ $shape != kind ]] && same_bytes "$B/$named" "$R/$named"; then policy=pass
      # Another tool version in a manifest that is still well formed: only
      # a reader that cannot parse it has cause to refuse it.
      elif [[ $named == bake-source.sha256 && $damage == *"digits changed" ]]; then policy=agree
      else policy=refuse; fi
      ;;
    3)  # an archive
      i=$(rand_below 3)
      named=${archives[$i]}
      recorded=$(sed -n "$((i + 1))p" "$R/bake-source.sha256" | cut -f2)
      damage="dats/$named:"
      damage_file "$D/$named"
      if same_bytes "$D/$named" "$work/dats/$named"; then policy=pass; else policy=refuse; fi
      ;;
  esac

  run verify verify "$B"
  run "verify --dat-dir" verify "$B" --dat-dir "$D"
  run "verify --replay" verify "$B" --dat-dir "$D" --replay --jobs 2
  run diff diff "$R" "$B"
  run "map --bake" map "$D" --bake "$B" --landblocks 0xA8B3..0xAAB5 --out "$round_dir/m.png"
  fmt=png; (( RANDOM % 2 )) && fmt=html
  run "preview --bake" preview "$D" "$lb" --bake "$B" --out "$round_dir/p.$fmt"
  serve_round

  if [[ $policy == agree ]]; then
    if [[ ${rc_of[verify]} == 1 && ${out_of[verify]} == *"$named: "* ]]; then policy=refuse; else policy=pass; fi
  fi
  bake_readers=("verify --dat-dir" "map --bake" "preview --bake")
  if (( target == 3 )); then
    # verify and diff read no archive: they pass whatever became of one.
    want_passed verify 0
    want_passed diff 0
    if [[ $policy == refuse ]]; then
      for label in "${bake_readers[@]}" "verify --replay"; do want_refused "$label" 1; done
      serve_refused_start
    else
      for label in "${bake_readers[@]}" "verify --replay"; do want_passed "$label" 0; done
      serve_passed
    fi
  elif [[ $policy == refuse ]]; then
    for label in verify "${bake_readers[@]}" "verify --replay"; do want_refused "$label" 1; done
    want_refused diff 2
    if [[ $named == bake-source.sha256 ]]; then serve_refused_start; else serve_refused_landblock; fi
  else
    for label in verify "${bake_readers[@]}"; do want_passed "$label" 0; done
    want_passed diff 0 1
    serve_passed
    # A replay compares bytes: it passes no changed placement file.
    if (( target <= 1 )) && [[ $shape != same ]]; then want_refused "verify --replay" 1
    else want_passed "verify --replay" 0; fi
  fi

  if (( target == 3 )); then
    run inspect inspect "$D" 0x13000000 --compact
    run "inspect --list" inspect "$D" --list
    run explain explain "$D" "$lb"
    run preview preview "$D" "$lb" --out "$round_dir/e.png"
    run map map "$D" --landblocks 0xA8B3..0xAAB5 --out "$round_dir/w.png"
  fi

  # Odd command lines: every option checked before any output.
  pick() { local all=("$@"); echo "${all[$(rand_below ${#all[@]})]}"; }
  case $(rand_below 7) in
    0) run "map (options)" map "$D" --landblocks "$(pick zzz '' 0x10000 0xAAB5..0xA8B3 0x1..0x0)" --out "$round_dir/x.png" ;;
    1) run "explain (options)" explain "$D" "$lb" --near "$(pick nan,nan inf,1 1e400,0 1,2,3 , 5 ' 1,2')" ;;
    2) run "explain (options)" explain "$D" "$lb" --near 1,1 --radius "$(pick -5 nan inf 1e400 x -0.5)" ;;
    3) run "explain (options)" explain "$D" "$lb" --radius 5 ;;
    4) run "diff (options)" diff "$R" "$work/bake-strict" --out "$round_dir/x.png" --dat-dir "$D" --region-did zz ;;
    5) run "preview (options)" preview "$D" "$lb" --out "$round_dir/x.gif" ;;
    6) read -ra odd <<<"$(pick "--listen nowhere" "--listen 127.0.0.1:65536" "--listen [::1" \
         "--renderers 65" "--cache-mib 0" "--compare $B")"
       run "serve (options)" serve "$D" "${odd[@]}" ;;
  esac
  if [[ $rc != 2 ]]; then finding "a malformed option is not a usage error (exit $rc)" "$S" "$last_args"; fi
  if [[ -n $out ]]; then finding "output before a usage error" "$S" "$last_args"; fi
done

echo "campaign: $rounds rounds in $((SECONDS - start)) s"
for label in "${!runs[@]}"; do printf '  %-20s %6d runs\n' "$label" "${runs[$label]}"; done | sort
echo "findings: $findings"
(( findings == 0 ))
