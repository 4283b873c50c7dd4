#!/usr/bin/env bash
# Installs, builds and runs the whole test suite: the release build with
# -Werror, the format and static analysis of the sources, a consumer of its installed libraries and its .deb packages
# checked by lintian, then the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, a short campaign of damaged
# inputs against stavemoor in both builds, then a short budget of every fuzz
# target.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test  # everything: the build, and the tests' browsers, mono, GDAL, clang, lintian
jobs=$(nproc)
# Chromium is installed now: a browser test that would skip fails instead.
export STAVEMOOR_REQUIRE_BROWSER=1

cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
# The format of every source, and clang-tidy over the sources the last
# commit changed (STYLE_BASE=REV widens it), with the build's compile commands.
scripts/check-style.sh build/ci
ctest --preset ci -j "$jobs"
# The installed libraries (static and shared), CMake package and pkg-config
# files, used from outside the tree; then the .deb packages of the same
# build, checked by lintian.
scripts/check-install.sh build/ci
scripts/check-package.sh build/ci
# Damaged archives and bake directories against every stavemoor subcommand.
scripts/campaign.sh build/ci "${CAMPAIGN_SECONDS:-30}"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
scripts/campaign.sh build/asan "${CAMPAIGN_SECONDS:-30}"

if [[ -x scripts/fuzz.sh ]]; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
