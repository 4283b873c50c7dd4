#!/usr/bin/env bash
# Installs the Debian 12 packages of one set. Idempotent; run as root on a
# fresh machine.
#   scripts/install-deps.sh build   what configuring and building any preset
#                                   but fuzz needs (the commands, libraries,
#                                   Python module, man pages, the tests' and
#                                   benchmarks' code): enough for a bake
#   scripts/install-deps.sh test    build, and what running the tests, the
#                                   fuzzers and the packaging checks needs
#                                   (browsers, mono, GDAL, clang, lintian...)
#   scripts/install-deps.sh         the same as `test`, everything, as CI has
#                                   always installed it
# A package goes in the smallest set whose job needs it.
set -euo pipefail

usage="usage: scripts/install-deps.sh [build|test]"
set_name=${1:-test}
if (($# > 1)); then
  echo "$usage" >&2
  exit 2
fi

build_packages=(
  g++ cmake ninja-build pkg-config
  libfmt-dev libcli11-dev libssl-dev libpng-dev
  nlohmann-json3-dev
  libgtest-dev libgmock-dev libvalijson-dev  # the tests' code, built by default (BUILD_TESTING)
  libbenchmark-dev  # the benchmarks, built by default (STAVEMOOR_BUILD_BENCHMARKS)
  pandoc  # the man pages (STAVEMOOR_MAN_PAGES)
  libmicrohttpd-dev libjs-leaflet libjs-three  # stavemoor serve: its web server, map library and 3D view (built in)
  libcpp-httplib-dev  # the HTTP client of the serve tests and benchmarks
  python3 python3-dev pybind11-dev python3-pybind11 python3-numpy  # the Python module
  libsqlite3-dev  # stavemoor export: the GeoPackage is an SQLite file
)

test_packages=(
  openssl time
  dpkg-dev file  # the symbols check, and dpkg-shlibdeps for the .deb packages
  lintian  # checks the .deb packages
  clang-16 libclang-rt-16-dev  # the fuzz preset
  chromium  # the browser tests of the HTML preview and the local map
  python3-pytest  # the Python module's tests
  mono-devel  # the C# example over the C interface
  gdal-bin python3-gdal sqlite3 python3-pandas  # the export tests: real readers of its formats
  nodejs  # the glb export's validator runs under Node (three.js, built into serve, is in the build set)
  clang-format-16 clang-tidy-16  # scripts/check-style.sh: the format and the static analysis
)

case $set_name in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "install-deps: unknown set \`$set_name\` (expected \`build\` or \`test\`)" >&2
    echo "$usage" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages (${missing[*]}); run as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Khronos' glTF validator (the tests' reader of the glb export), from the npm
# registry at the version scripts/node/package-lock.json pins (with its
# hash), outside the tree.
if [[ $set_name == test ]]; then
  node_dir=/opt/stavemoor-node
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  if ! cmp -s "$here/node/package-lock.json" "$node_dir/package-lock.json" ||
     [[ ! -d $node_dir/node_modules/gltf-validator ]]; then
    if [[ $(id -u) -ne 0 ]]; then
      echo "install-deps: $node_dir lacks the glTF validator; run as root" >&2
      exit 1
    fi
    if ! command -v npm >/dev/null; then
      export DEBIAN_FRONTEND=noninteractive
      apt-get install -y -qq --no-install-recommends npm
    fi
    mkdir -p "$node_dir"
    cp "$here/node/package.json" "$here/node/package-lock.json" "$node_dir/"
    npm ci --prefix "$node_dir" --no-audit --no-fund --loglevel=error
  fi
fi
