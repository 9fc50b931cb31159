#!/usr/bin/env bash
# Installs the Debian packages the build, the tool and the tests need, and only
# those that are missing. Safe to run again: with everything present it only
# checks. Runs as root, or through sudo when not root.
#
#   scripts/install-deps.sh            build, tool and tests
#   scripts/install-deps.sh --check    only list what is missing (exit 1 if any)
set -euo pipefail

packages=(
  cmake g++ make pkg-config            # the build
  zlib1g-dev libdeflate-dev            # zlib-compressed case data
  libgtest-dev libgmock-dev            # unit tests
  libbenchmark-dev                     # benchmarks
  clang valgrind                       # fuzzing, sanitizers, memcheck
  libcli11-dev nlohmann-json3-dev libfast-float-dev   # the kova tool
  libcsv-dev                           # the kova tool's tests: the reference CSV reading
  pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest python3-venv python3-pip  # the Python package
  python3-dask python3-distributed     # the Python package's Dask tests
)

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "${1:-}" = "--check" ]; then
  echo "missing: ${missing[*]}"
  exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "install-deps: not root and no sudo; install these packages: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
