#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds and runs a
# C99 client against the installed files twice: through pkg-config and
# through find_package(kovaio16).
# Usage: run.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
here=$(cd "$(dirname "$0")" && pwd)
cc=${CC:-cc}
work=$(mktemp -d "${TMPDIR:-/tmp}/kova-install-XXXXXX")
trap 'rm -rf "$work"' EXIT

extra=()
if [ "${KOVA_SANITIZE:-OFF}" = "ON" ]; then
  # A sanitized library needs the sanitizer runtime in the client too.
  extra=(-fsanitize=address,undefined -fno-sanitize-recover=all)
fi

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix
libdir=$(dirname "$(find "$prefix" -name kovaio16.pc | head -n1)")/..
for f in include/kovaio16.h include/kova.h; do
  [ -f "$prefix/$f" ] || { echo "missing $f" >&2; exit 1; }
done
for f in libkovaio16.so libkovaio16.a pkgconfig/kovaio16.pc cmake/kovaio16/kovaio16Config.cmake; do
  [ -e "$libdir/$f" ] || { echo "missing $libdir/$f" >&2; exit 1; }
done

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
mkdir "$work/pc"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic "${extra[@]}" -o "$work/pc/client" \
  "$here/client/client.c" $(pkg-config --cflags --libs kovaio16) -Wl,-rpath,"$(cd "$libdir" && pwd)"
(cd "$work/pc" && ./client "$work/pc/client.kova")

echo "== find_package"
"$cmake" -S "$here/client" -B "$work/fp" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${extra[*]}" >/dev/null
"$cmake" --build "$work/fp" >/dev/null
(cd "$work/fp" && ./client "$work/fp/client.kova" && ./client_static "$work/fp/static.kova")
