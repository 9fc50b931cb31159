#!/usr/bin/env bash
# Installs the package from the source tree with pip, offline, in the three
# forms the README gives (a venv that sees the system's numpy and pandas,
# --target, and --user inside a throw-away user base), and round-trips a
# frame through each install.
#
#   python/check_install.sh SOURCE_DIR PYTHON
set -euo pipefail
src=$1
python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # so that no package in the caller's directory is imported
export PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 PIP_ROOT_USER_ACTION=ignore
export KOVA_BUILD_JOBS=${KOVA_BUILD_JOBS:-2}
# One CMake build directory for the three installs: the module is compiled once.
export KOVA_BUILD_DIR="$work/build"

check='
import sys, kovaio16 as kv, pandas as pd
assert kv.__file__.startswith(sys.argv[1]), kv.__file__
df = pd.DataFrame({"A": [1.5, 2.0], "S": ["x", "yz"]})
kv.write(df, sys.argv[2])
pd.testing.assert_frame_equal(kv.read(sys.argv[2]), df)
print("installed and working:", kv.__file__)
'

"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q "$src"
"$work/venv/bin/python" -c "$check" "$work/venv" "$work/a.sys"

"$python" -m pip install -q --target "$work/target" "$src"
PYTHONPATH="$work/target" "$python" -c "$check" "$work/target" "$work/b.sys"

PYTHONUSERBASE="$work/user" "$python" -m pip install -q --user --break-system-packages "$src"
PYTHONUSERBASE="$work/user" "$python" -c "$check" "$work/user" "$work/c.sys"
