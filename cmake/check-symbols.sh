#!/usr/bin/env bash
# Holds libstavemoor.so.0 to its Debian symbols file with dpkg-gensymbols:
# a C function or C++ symbol that disappeared, or appeared without a line
# in the file, fails (both are listed one by one). The file's versions are those of the releases that brought each
# symbol, so the check runs as a version above every one of them (dpkg only
# calls a symbol missing when it was released before the version built).
# Usage: check-symbols.sh LIBRARY SYMBOLS_FILE
set -euo pipefail
library=$1 symbols=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v dpkg-gensymbols >/dev/null; then
  echo "check-symbols: dpkg-gensymbols is missing: install dpkg-dev (scripts/install-deps.sh)" >&2
  exit 1
fi
# dpkg-gensymbols reads the package's control data from debian/ under its
# working directory; a minimal one does.
mkdir -p "$work/debian"
printf 'Source: stavemoor-tools\n\nPackage: libstavemoor0\nArchitecture: any\n' >"$work/debian/control"
cp "$library" "$work/$(basename "$library")"
if ! (cd "$work" && dpkg-gensymbols -plibstavemoor0 -v999:0 -e"$(basename "$library")" \
  -I"$symbols" -c4 -O"$work/generated.symbols" >"$work/diff" 2>&1); then
  echo "check-symbols: $(basename "$library") no longer matches ${symbols##*/}:" >&2
  cat "$work/diff" >&2
  echo "check-symbols: a removed or changed symbol breaks the ABI; a new one needs its" \
    "line in ${symbols##*/} (cmake/abi/abi_lists.py update writes it)." >&2
  exit 1
fi
echo "check-symbols: $(basename "$library") exports what ${symbols##*/} lists" \
  "($(grep -c '^ stavemoor_' "$symbols") C functions, $(grep -c '^ _Z' "$symbols") C++ symbols)"
