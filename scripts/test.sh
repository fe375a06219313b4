#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite:
#   1. fuzz targets, a short run of each (clang + libFuzzer);
#   2. the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the unit tests and the end-to-end tests (the real program under Xvfb, with its
#      maker origin pointed at a loopback server), warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test
jobs=$(nproc)
fuzz_seconds=${SELVARINE_FUZZ_SECONDS:-15}

echo "== fuzz targets (${fuzz_seconds}s each)"
CC=clang-19 CXX=clang++-19 cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSELVARINE_BUILD_SHELL=OFF -DSELVARINE_BUILD_TESTS=OFF -DSELVARINE_BUILD_FUZZ=ON >/dev/null
cmake --build "$root/build/fuzz" -j "$jobs"
for target in "$root"/build/fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$root/build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  echo "-- $name"
  "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -n 2
done

echo "== unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSELVARINE_SANITIZE=ON \
  -DSELVARINE_BUILD_SHELL=OFF -DSELVARINE_WERROR=ON >/dev/null
cmake --build "$root/build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

echo "== unit and end-to-end tests"
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVARINE_WERROR=ON \
  -DSELVARINE_MAKER_ORIGIN=http://127.0.0.1:47811 >/dev/null
cmake --build "$root/build/test" -j "$jobs"
ctest --test-dir "$root/build/test" --output-on-failure -j "$jobs"
