#!/usr/bin/env bash
# Checks the include graph of the library against its layers: a file may
# include headers of its own folder, of folders in lower layers, and the
# public headers; never of a folder in a higher layer or of the same layer.
# Test files (*_test.cpp and the test fixtures *_fixture.h, *_test_util.h)
# are exempt: they may drive any unit through any layer.
#
#   scripts/check-layers.sh        prints each violation; exit 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest layer first; folders on one line form one layer and may not
# include each other.
layers=(
  "platform"
  "core"
  "dictionary text info"
  "extensions"
  "records"
  "cases"
  "session"
  "modern"
  "api kova_api"
  "tools"
  "python"
)
declare -A rank
for i in "${!layers[@]}"; do
  for d in ${layers[$i]}; do rank[$d]=$i; done
done

bad=0
while IFS= read -r file; do
  case "$file" in
    *_test.cpp|*_fixture.h|*_test_util.h|*_test_support.h) continue ;;
  esac
  from=${file%%/*}
  [ -n "${rank[$from]+x}" ] || continue
  while IFS= read -r inc; do
    to=${inc%%/*}
    [ "$to" = "$from" ] && continue
    [ -n "${rank[$to]+x}" ] || continue
    if [ "${rank[$to]}" -ge "${rank[$from]}" ]; then
      echo "$file includes $inc: ${from} (layer ${rank[$from]}) may not include ${to} (layer ${rank[$to]})"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
if [ $bad -ne 0 ]; then
  exit 1
fi
echo "layers: no include from a lower layer to a higher one"
