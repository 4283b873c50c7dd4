#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests, the benchmarks, the
# fuzzers, the man pages (pandoc), the packages, the Python module, the C#
# example and the local map server need. Idempotent; run as
# root on a fresh machine.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libfmt-dev libcli11-dev libssl-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libvalijson-dev
  clang-16 libclang-rt-16-dev
  openssl time
  pandoc dpkg-dev file
  chromium  # the browser tests of the HTML preview and the local map
  libcpp-httplib-dev libjs-leaflet  # stavemoor serve: its web server and map library (its 3D view: libjs-three below)
  python3 python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest  # the Python module
  mono-devel  # the C# example over the C interface
  lintian  # checks the .deb packages
  libsqlite3-dev  # stavemoor export: the GeoPackage is an SQLite file
  gdal-bin python3-gdal sqlite3 python3-pandas  # the export tests: real readers of its formats
  libjs-three nodejs  # the glb export's readers: three.js's loader in the browser, the validator under Node
)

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

# Khronos' glTF validator, from the npm registry at the version
# scripts/node/package-lock.json pins (with its hash), outside the tree.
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
