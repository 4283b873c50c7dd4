#!/usr/bin/env bash
# Makes the .deb packages from an already built tree (no build of its own)
# and holds them to Debian's rules: lintian must report no error and no
# warning. Prints each package's control fields.
# Usage: scripts/check-package.sh [BUILD_DIR]    (default: build/ci; a tree
# configured with CMAKE_INSTALL_PREFIX=/usr, as the ci and package presets are)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
out=$build/deb

rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
debs=("$out"/*.deb)
for deb in "${debs[@]}"; do
  dpkg-deb --field "$deb" Package Version Depends Recommends | sed 's/^/  /'
done
lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}"
echo "check-package: ${#debs[@]} packages, lintian reports no error or warning"
