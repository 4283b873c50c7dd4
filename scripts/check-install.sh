#!/usr/bin/env bash
# Uses an installed build as a consumer would, with no source tree but the
# examples: installs BUILD_DIR into a temporary prefix; compiles every
# installed header on its own; builds examples/consumer with find_package
# and with one pkg-config compiler call, each against the static libraries
# and against libstavemoor.so.0; and checks that all four print, for every
# landblock of a tiny generated world and in both modes, the bytes of the
# installed scenery-bake's placement file; then the same of a C99 program,
# the C# example and the Python module over the installed library.
# Usage: scripts/check-install.sh [BUILD_DIR]    (default: build/ci)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name stavemoor.pc)
export PKG_CONFIG_PATH=${pc%/*}
read -ra cflags <<<"$(pkg-config --cflags stavemoor)"
read -ra libs <<<"$(pkg-config --libs --static stavemoor)"
read -ra shared_libs <<<"$(pkg-config --libs stavemoor-shared)"
libdir=$(pkg-config --variable=libdir stavemoor-shared)

headers=$(cd "$prefix/include" && find stavemoor -name '*.h' | sort)
printf '%s\n' $headers | xargs -P "$(nproc)" -I{} \
  sh -c 'echo "#include <{}>" | g++ -x c++ -fsyntax-only "$@" -' sh "${cflags[@]}"
echo "check-install: $(wc -w <<<"$headers") public headers compile on their own"

cmake -S examples/consumer -B "$work/consumer" -G Ninja -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null
g++ -O2 examples/consumer/bake_one.cc -o "$work/bake_one_pc" "${cflags[@]}" "${libs[@]}"
g++ -O2 examples/consumer/bake_one.cc -o "$work/bake_one_pc_shared" "${cflags[@]}" \
  "${shared_libs[@]}" -Wl,-rpath,"$libdir"
consumers=("$work/consumer/bake_one" "$work/bake_one_pc" "$work/consumer/bake_one_shared"
  "$work/bake_one_pc_shared")

# The static consumers carry the library, the shared ones load the installed one.
for consumer in "${consumers[@]}"; do
  needed=$(readelf -d "$consumer" | grep -c 'NEEDED.*\[libstavemoor\.so\.0\]' || true)
  want=1
  [[ $consumer == *shared ]] || want=0
  if [[ $needed != "$want" ]]; then
    echo "check-install: ${consumer##*/} needs libstavemoor.so.0 $needed times, not $want" >&2
    exit 1
  fi
done
# Captured before matching: with pipefail, a grep -q that quits early can
# fail the pipeline when the loader is still writing (SIGPIPE).
loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$work/consumer/bake_one_shared")
if [[ $loaded != *"=> $libdir/libstavemoor.so.0 "* ]]; then
  echo "check-install: bake_one_shared does not load $libdir/libstavemoor.so.0" >&2
  echo "$loaded" >&2
  exit 1
fi
soname=$(readelf -d "$libdir/libstavemoor.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
if [[ $soname != libstavemoor.so.0 ]]; then
  echo "check-install: libstavemoor.so has SONAME '$soname'" >&2
  exit 1
fi
# Only the project's namespace is exported (and, once there, C functions named stavemoor_*).
exported=$(nm -D --defined-only "$libdir/libstavemoor.so.0" | awk '{print $3}' | sed 's/@.*//')
foreign=$(grep -v -E -e '^_ZN[KRO]*9stavemoor' -e '^_ZT[ISV]N9stavemoor' -e '^stavemoor_' \
  -e '^STAVEMOOR_[0-9]+$' <<<"$exported" || true)
if [[ -n $foreign ]]; then
  echo "check-install: libstavemoor.so.0 exports symbols outside the API:" >&2
  c++filt <<<"$foreign" | head -20 >&2
  exit 1
fi
echo "check-install: libstavemoor.so.0 exports $(wc -l <<<"$exported") symbols, all the project's"

world=$work/world
"$prefix/bin/scenery-worldgen" --size tiny --seed 3 --out "$world" --quiet 2>/dev/null
compared=0
for mode in ace-compat strict; do
  out=$work/baked-$mode
  "$prefix/bin/scenery-bake" --dat-dir "$world" --landblocks 0xA8B3..0xAAB5 --mode "$mode" \
    --out "$out" 2>/dev/null
  for file in "$out"/*.scenery.jsonl; do
    landblock=${file##*/}
    landblock=${landblock%%.*}
    for consumer in "${consumers[@]}"; do
      if ! "$consumer" "$world" "$landblock" "$mode" | cmp -s - "$file"; then
        echo "check-install: ${consumer##*/} $landblock $mode differs from ${file##*/}" >&2
        exit 1
      fi
      compared=$((compared + 1))
    done
  done
done
# A landblock the world does not have: the command skips it, the consumer says so.
for consumer in "${consumers[0]}" "${consumers[2]}"; do
  if "$consumer" "$world" 0x0101 >/dev/null 2>&1; then
    echo "check-install: ${consumer##*/} baked a landblock without terrain" >&2
    exit 1
  fi
done

# The other languages over the installed library, each writing scenery-bake's
# bake byte for byte, which verify --replay accepts: a C99 program built with
# stavemoor-c.pc, the C# example under mono, and the Python module from the
# prefix's dist-packages.
matches=tests/other_languages/matches_bake.sh
read -ra c_flags <<<"$(pkg-config --cflags --libs stavemoor-c)"
cc -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror examples/c/bake_world.c -o "$work/bake_world" \
  "${c_flags[@]}" -Wl,-rpath,"$libdir"
"$matches" "$prefix/bin/scenery-worldgen" "$prefix/bin/scenery-bake" "$prefix/bin/stavemoor" \
  "$work/bake_world"
mcs -nologo -warnaserror -out:"$work/BakeWorld.exe" examples/csharp/Stavemoor.cs \
  examples/csharp/BakeWorld.cs
LD_LIBRARY_PATH=$libdir "$matches" "$prefix/bin/scenery-worldgen" "$prefix/bin/scenery-bake" \
  "$prefix/bin/stavemoor" mono "$work/BakeWorld.exe"
python_dir=$prefix/lib/python3/dist-packages
if [[ ! -f $python_dir/stavemoor/__init__.py ]]; then
  echo "check-install: the Python package is not under $python_dir" >&2
  exit 1
fi
PYTHONPATH=$python_dir "$matches" "$prefix/bin/scenery-worldgen" "$prefix/bin/scenery-bake" \
  "$prefix/bin/stavemoor" /usr/bin/python3 examples/python/bake_world.py

lines=$(cat "$work"/baked-*/*.scenery.jsonl | wc -l)
echo "check-install: find_package and pkg-config consumers, static and shared," \
  "match scenery-bake byte for byte" \
  "($compared comparisons, $lines lines)"
