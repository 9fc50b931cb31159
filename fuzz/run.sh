#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), writes the seed corpus and fuzzes each target
# for a bounded time. Fails on any finding: a crash, a sanitizer report, a
# broken promise (the targets abort), a leak, a timeout or running out of
# memory. Findings are left in build-fuzz/artifacts/.
#
#   fuzz/run.sh [seconds per target]      (default 180, or $FUZZ_SECONDS)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-180}}
out=build-fuzz
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_BUILD_FUZZ=ON \
  -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_TOOLS=OFF -DKOVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" -j"$jobs" --target fuzz_read fuzz_append fuzz_decode fuzz_modern_append make_corpus

rm -rf "$out/seeds" "$out/artifacts"
mkdir -p "$out/seeds" "$out/artifacts"
"$out/fuzz/make_corpus" "$out/seeds"
cp fuzz/regressions/* "$out/seeds/" 2>/dev/null || true

status=0
for target in fuzz_read fuzz_append fuzz_decode fuzz_modern_append; do
  corpus="$out/corpus-$target"
  mkdir -p "$corpus"
  log="$out/$target.log"
  echo "== $target: $seconds s"
  set +e
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$out/fuzz/$target" "$corpus" "$out/seeds" -dict=fuzz/kova.dict -max_len=8192 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target-" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  echo "$target: exit $rc, $execs executions"
  if [ $rc -ne 0 ] || [ -n "$(ls -A "$out/artifacts")" ]; then
    echo "$target found a fault:" >&2
    tail -40 "$log" >&2
    status=1
  fi
done
exit $status
